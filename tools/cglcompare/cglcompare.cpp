// cglcompare: draws the comparison frame through the software driver and through the
// hardware driver (libcgl.so beside this program), writes both and their difference side by
// side, and prints how far apart they are.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frames.h"
#include "tools/options.h"

namespace {
void Usage(FILE* out)
{
    fprintf(out, "usage: cglcompare [-o DIR] [-t THRESHOLD] [YAW PITCH PHASE]\n"
                 "  writes DIR/software.png, DIR/hardware.png and DIR/side.png (default .)\n"
                 "  and counts pixels whose colours differ by more than THRESHOLD (0 to 255,\n"
                 "  default 48); YAW 0 to 1023, PITCH 10 to 220 (default 70), PHASE a frame\n"
                 "  count from 0\n");
}

// The view in the part viewer's units: a turn of 1024, its pitch range, a frame count.
constexpr long VIEW_MIN[3] = {0, 10, 0}, VIEW_MAX[3] = {1023, 220, 1000000000};
} // namespace

int main(int argc, char** argv)
{
    std::string dir = ".";
    long threshold = 48, view[3] = {0, 70, 0};
    int n = 0;
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "-h"))
        {
            Usage(stdout);
            return 0;
        }
        if (!strcmp(argv[i], "-o") && i + 1 < argc)
            dir = argv[++i];
        else if (!strcmp(argv[i], "-t") && i + 1 < argc &&
                 Option_Number(argv[i + 1], 0, 255, &threshold))
            i++;
        else if (n < 3 && Option_Number(argv[i], VIEW_MIN[n], VIEW_MAX[n], &view[n]))
            n++;
        else
        {
            fprintf(stderr, "cglcompare: bad argument '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    std::string work = (std::filesystem::temp_directory_path() / "cglcompare_scene").string();
    if (!cglcompare::Setup(work))
    {
        fprintf(stderr, "cglcompare: cannot write the scene under %s\n", work.c_str());
        return 1;
    }
    cglcompare::Software_Start();
    RgbFrame sw = cglcompare::Software_Frame(view[0], view[1], view[2]);
    cglcompare::Software_Stop();
    if (!cglcompare::Hardware_Start())
    {
        fprintf(stderr, "cglcompare: the hardware driver cannot start\n");
        return 1;
    }
    RgbFrame hw = cglcompare::Hardware_Frame(view[0], view[1], view[2]);
    cglcompare::Hardware_Stop();
    cglcompare::Teardown();
    FrameDiff d = Frame_Diff(sw, hw, (int)threshold);
    bool ok = Rgb_Write(dir + "/software.png", sw) && Rgb_Write(dir + "/hardware.png", hw) &&
              Rgb_Write(dir + "/side.png", Side_By_Side(sw, hw));
    printf("cglcompare: greatest difference %d, mean %.2f, %.3f%% of pixels over %d\n", d.worst,
           d.mean, d.share * 100, d.threshold);
    if (!ok)
    {
        fprintf(stderr, "cglcompare: cannot write the pictures to %s\n", dir.c_str());
        return 1;
    }
    printf("cglcompare: wrote %s/software.png, hardware.png and side.png\n", dir.c_str());
    return 0;
}
