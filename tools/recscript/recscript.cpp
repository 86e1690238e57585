// recscript: compiles an input script into a record file that the engine plays back
// ("demo3d -p" plays "record.rec"), so a fly-through is written and changed as text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "script.h"

namespace {

// Drives the script compiler from the command line. main takes two file names, reads the whole
// script, compiles it in memory and only then writes the output, so a script with an error leaves
// the output path untouched. The exit code is 0 for success or help, 1 when reading, compiling or
// writing fails, and 2 for wrong arguments.
void Usage(FILE* to)
{
    fprintf(to,
            "usage: recscript SCRIPT OUTPUT.rec [-h]\n"
            "  turns the input script SCRIPT into the record file OUTPUT.rec\n%s",
            recscript::SCRIPT_HELP);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help"))
        {
            Usage(stdout);
            return 0;
        }
        // Any other word with a leading dash is refused, even if meant as a file name, and so is a
        // third name.
        if (argv[i][0] == '-' || files.size() == 2)
        {
            fprintf(stderr, "recscript: bad argument %s\n", argv[i]);
            Usage(stderr);
            return 2;
        }
        files.push_back(argv[i]);
    }
    if (files.size() != 2)
    {
        fprintf(stderr, "recscript: wants a script and an output file\n");
        Usage(stderr);
        return 2;
    }
    std::ifstream in(files[0], std::ios::binary);
    if (!in)
    {
        fprintf(stderr, "recscript: cannot read %s\n", files[0].c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<PlaybackRecord> frames;
    std::string error;
    if (!recscript::Compile(text.str(), &frames, &error))
    {
        // The compiler's message starts with the line number, so this reads as SCRIPT:LINE:
        // message.
        fprintf(stderr, "recscript: %s:%s\n", files[0].c_str(), error.c_str());
        return 1;
    }
    std::string why;
    if (!recscript::Write(files[1], frames, &why))
    {
        fprintf(stderr, "recscript: %s\n", why.c_str());
        return 1;
    }
    printf("recscript: wrote %zu frames to %s\n", frames.size(), files[1].c_str());
    return 0;
}
