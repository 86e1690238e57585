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
// The stream is a parameter because -h prints to stdout and ends with status 0, while a bad
// argument prints to stderr and ends with status 2. The text is a printf format, so a literal
// percent sign has to be doubled.
void Usage(FILE* out)
{
    fprintf(out, "usage: cglcompare [-o DIR] [-t THRESHOLD] [YAW PITCH PHASE]\n"
                 "       cglcompare [-o DIR] [-t THRESHOLD] -files A.png B.png\n"
                 "  writes DIR/software.png, DIR/hardware.png and DIR/side.png (default .)\n"
                 "  and counts pixels whose colours differ by more than THRESHOLD (0 to 255,\n"
                 "  default 48); YAW 0 to 1023, PITCH 10 to 220 (default 70), PHASE a frame\n"
                 "  count from 0\n"
                 "  -files compares two true-colour pictures of one size (screenshots) and\n"
                 "  writes DIR/side.png\n"
                 "  Both ways the status is 0 when the pictures agree, 3 when more than 2.5%%\n"
                 "  of the pixels differ by more than THRESHOLD or the mean greatest component\n"
                 "  difference is over 8, 1 when a picture cannot be read or written, 2 for a\n"
                 "  bad argument\n");
}

// Returns the program's exit status for the -files mode; main passes it on unchanged.
int Compare_Files(const std::string& dir, const char* a, const char* b, int threshold)
{
    RgbFrame fa, fb;
    // Pairing each path with its frame lets one read and one message serve both pictures; the
    // first that fails ends the run.
    for (auto [path, f] : {std::pair{a, &fa}, std::pair{b, &fb}})
        if (!Rgb_Read(path, f))
        {
            fprintf(stderr, "cglcompare: cannot read %s as a true-colour PNG\n", path);
            return 1;
        }
    // Checked here because Frame_Diff would report unequal sizes as the greatest possible
    // difference, which ends as status 3 rather than as an error, and Side_By_Side reads both
    // pictures at the same offsets.
    if (fa.width != fb.width || fa.height != fb.height)
    {
        fprintf(stderr, "cglcompare: %s is %dx%d, %s %dx%d\n", a, fa.width, fa.height, b, fb.width,
                fb.height);
        return 1;
    }
    FrameDiff d = Frame_Diff(fa, fb, threshold);
    printf("cglcompare: greatest difference %d, mean %.2f, %.3f%% of pixels over %d\n", d.worst,
           d.mean, d.share * 100, d.threshold);
    std::string side = dir + "/side.png";
    // The picture is written before the verdict is returned, so a failed write gives 1 even when
    // the two agree.
    if (!Rgb_Write(side, Side_By_Side(fa, fb)))
    {
        fprintf(stderr, "cglcompare: cannot write %s\n", side.c_str());
        return 1;
    }
    printf("cglcompare: wrote %s\n", side.c_str());
    return Frames_Agree(d) ? 0 : 3;
}

// The view in the part viewer's units: a turn of 1024, its pitch range, a frame count.
constexpr long VIEW_MIN[3] = {0, 10, 0}, VIEW_MAX[3] = {1023, 220, 1000000000};
} // namespace

int main(int argc, char** argv)
{
    std::string dir = ".";
    long threshold = 48, view[3] = {0, 70, 0};
    int n = 0;
    const char* files[2] = {};
    // Options and view numbers may be mixed, as n advances only when a view number is accepted and
    // picks the range for the next one. With "512 300", 512 passes as yaw (0 to 1023), then 300
    // fails the pitch range of 10 to 220 and is a bad argument, as is a fourth number.
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "-h"))
        {
            Usage(stdout);
            return 0;
        }
        // An option without its value, or -t with a number outside 0 to 255, matches no option
        // branch and falls through to the later tests.
        if (!strcmp(argv[i], "-o") && i + 1 < argc)
            dir = argv[++i];
        else if (!strcmp(argv[i], "-t") && i + 1 < argc &&
                 Option_Number(argv[i + 1], 0, 255, &threshold))
            i++;
        else if (!strcmp(argv[i], "-files") && i + 2 < argc && n == 0)
        {
            // The two modes exclude each other: -files is taken only while n is 0, and a view
            // number only while files[0] is unset. Both paths are set together, so testing
            // files[0] is enough later on.
            files[0] = argv[++i];
            files[1] = argv[++i];
        }
        else if (n < 3 && !files[0] && Option_Number(argv[i], VIEW_MIN[n], VIEW_MAX[n], &view[n]))
            n++;
        else
        {
            fprintf(stderr, "cglcompare: bad argument '%s'\n", argv[i]);
            Usage(stderr);
            return 2;
        }
    }
    if (files[0])
        return Compare_Files(dir, files[0], files[1], (int)threshold);
    std::string work = (std::filesystem::temp_directory_path() / "cglcompare_scene").string();
    // Must come before either driver starts, since both load the scene from the files written
    // here.
    if (!cglcompare::Setup(work))
    {
        fprintf(stderr, "cglcompare: cannot write the scene under %s\n", work.c_str());
        return 1;
    }
    // The software driver is stopped before the hardware one starts because both use the same
    // scene, screen buffer and video globals. The frame is returned as a picture of its own, so sw
    // stays valid after the stop.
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
    // The first failed write skips the rest, but the failure is reported only after the figures
    // are printed, so the measurements are not lost.
    bool ok = Rgb_Write(dir + "/software.png", sw) && Rgb_Write(dir + "/hardware.png", hw) &&
              Rgb_Write(dir + "/side.png", Side_By_Side(sw, hw));
    printf("cglcompare: greatest difference %d, mean %.2f, %.3f%% of pixels over %d\n", d.worst,
           d.mean, d.share * 100, d.threshold);
    // Where the palette has no entry near the blend, apart from the rest.
    std::vector<PixelRect> swatches;
    // Each swatch is measured alone, with true selecting the pixels inside its rectangle; its
    // figures are printed but decide nothing.
    for (const cglcompare::Swatch& s : {cglcompare::FOG_GLOW, cglcompare::RED_GLASS})
    {
        FrameDiff r = Frame_Diff_Regions(sw, hw, (int)threshold, {s.rect}, true);
        printf("cglcompare: %s swatch (no palette entry near its blend): mean %.2f, %.3f%% of "
               "its pixels over %d\n",
               s.name, r.mean, r.share * 100, r.threshold);
        swatches.push_back(s.rect);
    }
    // With false and both rectangles, this measures the pixels that lie in neither swatch.
    FrameDiff rest = Frame_Diff_Regions(sw, hw, (int)threshold, swatches, false);
    printf(
        "cglcompare: the rest: greatest difference %d, mean %.2f, %.3f%% of its pixels over %d\n",
        rest.worst, rest.mean, rest.share * 100, rest.threshold);
    if (!ok)
    {
        fprintf(stderr, "cglcompare: cannot write the pictures to %s\n", dir.c_str());
        return 1;
    }
    printf("cglcompare: wrote %s/software.png, hardware.png and side.png\n", dir.c_str());
    // The verdict uses the whole frame, swatches included. Their corners are inclusive, so they
    // cover 101 x 81 + 101 x 41 = 12322 of 307200 pixels, about 4 %; if all of those went over the
    // threshold, that alone would exceed the 2.5 % limit.
    return Frames_Agree(d) ? 0 : 3;
}
