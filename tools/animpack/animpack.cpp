// animpack: makes skeleton templates and packed animations from a text description (the
// language is described in animlib.h).
//   animpack [-o dir] description.txt      writes <dir>/<skeleton>.skl and <dir>/<anim>.ani
//   animpack -H skeleton description.txt   prints the header that names the skeleton's groups

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "animlib.h"

// Turns the command line into one of two runs over a single description: writing a file for each
// skeleton and then each animation, or printing one skeleton's header to stdout. An empty `header`
// is what selects writing, so it steers the checks as well as the work. Parsing and the folder
// check come before the engine layers start; from there on, results are gathered in `status` so
// that every path reaches the shutdown. Status 2 goes with the usage text, status 1 with a reason
// alone.
static const char* const USAGE =
    "usage: animpack [-o dir] description.txt\n"
    "       animpack -H skeleton description.txt\n"
    "  Writes every skeleton of the description as <dir>/<name>.skl and every animation as\n"
    "  <dir>/<name>.ani (dir defaults to the current directory); -H prints the header that\n"
    "  declares one named pointer per group of the skeleton instead.\n";

// A command line that cannot be taken: the usage, status 2.
static int Bad_Usage(const std::string& why)
{
    fprintf(stderr, "animpack : %s\n%s", why.c_str(), USAGE);
    return 2;
}

// A run that cannot be done: the reason alone, status 1.
static int Refuse(const std::string& why)
{
    fprintf(stderr, "animpack : %s\n", why.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    std::string dir = ".", header, input;
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        // Help wins as soon as it is reached, but a bad argument before it has already ended the
        // run.
        if (a == "-h" || a == "--help")
        {
            fputs(USAGE, stdout);
            return 0;
        }
        if (a == "-o" || a == "-H")
        {
            // An empty value is refused too: an empty `header` would silently mean writing files,
            // and an empty `dir` would put them in the root folder.
            if (i + 1 >= argc || !*argv[i + 1])
                return Bad_Usage(a + " needs a value");
            (a == "-o" ? dir : header) = argv[++i];
        }
        else if (a.size() > 1 && a[0] == '-')
            return Bad_Usage("unknown option " + a);
        else if (!input.empty())
            return Bad_Usage("one description only, not also " + a);
        else
            input = a;
    }
    if (input.empty())
        return Bad_Usage("no description given");
    animpack::Description d;
    std::string why;
    if (!animpack::Parse_File(input, &d, &why))
        return Refuse(why);
    if (header.empty() && d.skeletons.empty() && d.anims.empty())
    {
        fprintf(stderr, "animpack : %s describes no skeleton and no animation\n", input.c_str());
        return 1;
    }
    std::error_code err;
    // With `err` passed, a failed query counts as no folder instead of throwing. -H writes no
    // files, so `dir` goes unchecked there.
    if (header.empty() && !std::filesystem::is_directory(dir, err))
        return Refuse("the output folder " + dir + " does not exist");
    animpack::Startup();
    int status = 0;
    if (!header.empty())
    {
        const animpack::SkeletonDesc* s = d.Find_Skeleton(header);
        if (s)
        {
            // Caught here so that a name unfit for the header still leads to Shutdown.
            try
            {
                fputs(animpack::Header(*s).c_str(), stdout);
            }
            catch (const animpack::Error& e)
            {
                status = Refuse(input + ": " + e.what());
            }
        }
        else
            status = Bad_Usage("-H : no skeleton " + header + " in " + input);
    }
    else
    {
        for (const animpack::SkeletonDesc& s : d.skeletons)
        {
            std::string path = dir + "/" + s.name + ".skl", why;
            if (!animpack::Save_Skeleton(s, path, &why))
            {
                fprintf(stderr, "animpack : %s\n", why.c_str());
                status = 1;
                // Skeletons written before the failure stay on disk; the nonzero status also keeps
                // the animation loop from starting.
                break;
            }
            printf("animpack : skeleton %s, %zu body parts, written to %s\n", s.name.c_str(),
                   s.parts.size(), path.c_str());
        }
        for (size_t i = 0; i < d.anims.size() && status == 0; i++)
        {
            const animpack::AnimDesc& a = d.anims[i];
            std::string path = dir + "/" + a.name + ".ani", why;
            if (!animpack::Save_Anim(*d.Find_Skeleton(a.skeleton), a, path, &why))
            {
                fprintf(stderr, "animpack : %s\n", why.c_str());
                status = 1;
                break;
            }
            printf("animpack : animation %s, %d frames, written to %s\n", a.name.c_str(),
                   a.numFrames, path.c_str());
        }
    }
    animpack::Shutdown();
    return status;
}
