// worldbuild: makes the sample world, every resource the demonstration loads, from the
// readable sources in the data folder (palette, font, map, figures) and the generators of
// this folder, and writes the table "sample.res", the resources under "world/" and the box
// "sample.box" into the output folder.
//   worldbuild [-data=DIR] OUTDIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "world.h"

namespace {

// Turns the command line into the folders for World_Build and its result into an exit code: 0 for
// success or help, 1 for a failed build, 2 for bad arguments or a missing output folder. Arguments
// are read from left to right, so a bad one before -h is reported instead of the help. The output
// and optional assets folders are checked before any building starts. Help goes to stdout, while
// usage after a mistake goes to stderr with the message.
void Usage(FILE* to)
{
    fprintf(to,
            "usage: worldbuild [-data=DIR] [-assets=DIR] [-assets-optional] OUTDIR\n"
            "  -data=DIR  the world's sources (palette.txt, font.txt, sample.cells, figures.txt);\n"
            "             default data/world\n"
            "  -assets=DIR the public models and motion the imported figures are made from;\n"
            "             default %s\n"
            "  -assets-optional  without that folder, make the world without the imported\n"
            "             figures (and say so) instead of refusing\n"
            "  OUTDIR     where sample.res, sample.box and world/ are written\n",
            World_Assets_Dir().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::string data = "data/world", out, assets = World_Assets_Dir();
    bool assetsOptional = false;
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0)
        {
            Usage(stdout);
            return 0;
        }
        // The test of the character after "=" rejects an empty value, so "-data=" ends as a bad
        // argument. A second output folder does too, because out is then no longer empty.
        if (strncmp(a, "-data=", 6) == 0 && a[6])
            data = a + 6;
        else if (strncmp(a, "-assets=", 8) == 0 && a[8])
            assets = a + 8;
        else if (strcmp(a, "-assets-optional") == 0)
            assetsOptional = true;
        else if (a[0] != '-' && out.empty())
            out = a;
        else
        {
            fprintf(stderr, "worldbuild : bad argument \"%s\"\n", a);
            Usage(stderr);
            return 2;
        }
    }
    if (out.empty())
    {
        fprintf(stderr, "worldbuild : no output folder given\n");
        Usage(stderr);
        return 2;
    }
    std::error_code ec;
    // The output folder must exist already, so a mistyped name is refused rather than created.
    if (!std::filesystem::is_directory(out, ec))
    {
        fprintf(stderr, "worldbuild : the output folder \"%s\" does not exist\n", out.c_str());
        Usage(stderr);
        return 2;
    }
    // Without -assets-optional a missing folder is passed on unchanged. With it, the name is
    // cleared, and the empty name tells the build to leave the imported figures out.
    if (assetsOptional && !std::filesystem::is_directory(assets, ec))
    {
        printf("worldbuild : no assets folder %s: the world is made without the imported "
               "figures\n",
               assets.c_str());
        assets.clear();
    }
    std::string error;
    if (!World_Build(data, out, &error, assets))
    {
        fprintf(stderr, "worldbuild : %s\n", error.c_str());
        return 1;
    }
    printf("worldbuild : wrote %s/sample.res, %s/sample.box and %s/world/\n", out.c_str(),
           out.c_str(), out.c_str());
    return 0;
}
