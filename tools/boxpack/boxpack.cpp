// boxpack: packs the resources of a ".res" table into one ".box" file for delivery.
//   boxpack table.res [out.box]
// Every resource is stored as its ready image: typed ones with their references already
// holding the table's numbers and without their link block. The box gets the table's name
// with the extension "box" unless another is given.

#include <cstdio>
#include <cstring>

#include "services/path.h"
#include "services/resource.h"
#include "services/services.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || strlen(argv[1]) >= PATH_SIZE - 4 ||
        (argc == 3 && strlen(argv[2]) >= PATH_SIZE))
    {
        fprintf(stderr, "usage: boxpack table.res [out.box]\n");
        return 1;
    }
    char box[PATH_SIZE];
    strcpy(box, argc == 3 ? argv[2] : argv[1]);
    if (argc == 2)
        Path_Set_Ext(box, "box");

    Services_Startup();
    Resource_Init_Text(argv[1]);
    bool ok = Resource_Save_Box(box);
    dword count = g_numResources;
    Services_Shutdown();
    if (!ok)
    {
        fprintf(stderr, "boxpack : could not write %s\n", box);
        return 1;
    }
    printf("boxpack : %d resources of %s packed into %s\n", count - 1, argv[1], box);
    return 0;
}
