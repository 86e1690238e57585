// The demonstration program.
#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    printf("demo3d: nothing to run yet\n");
    return 0;
}
