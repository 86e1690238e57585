// The hardware driver on the real accelerator library (OpenGL 3.3 through surfaceless EGL,
// Mesa's llvmpipe in CI) against the software driver: the same items at 640 x 480 must give
// nearly the same picture. The two differ where the software driver's colours go through the
// palette's nearest entries (fog, translucency, shading between the ramps' levels), by a
// pixel along polygon edges, and by the board's 5-bit texel components. Two swatches of the
// hand-made row blend to colours the palette has nothing near (the fog glow and the red glass
// over the grey floor): they differ as a whole and have a bound of their own; the rest of the
// frame has a tighter one. The hardware frames are also compared with reference images under
// ref/ within the first tolerance; CGL_WRITE_REFS=1 writes them afresh (look at them before
// committing).
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fatal.h"
#include "tools/cglcompare/frames.h"

namespace {

// A pixel differs when a colour component is more than this apart.
constexpr int THRESHOLD = 64;
constexpr double MAX_SHARE = 0.025; // of the pixels
constexpr double MAX_MEAN = 8.0;    // mean greatest component difference
// Apart from the two swatches: pixels more than 48 apart in a component, and the mean (both
// views measure 0.4 % and 1.9 to 2.5: the texel a pixel takes where its coordinate falls on a
// texel's edge, the first pixel of a slanted span, which the software starts at the edge's
// texel, and the shade table's steps).
constexpr int REST_THRESHOLD = 48;
constexpr double REST_MAX_SHARE = 0.01, REST_MAX_MEAN = 3.5;
// Across either swatch: the mean (the nearest entries are 35 to 50 away on average).
constexpr double SWATCH_MAX_MEAN = 56.0;

// cglcompare's one rule for both its modes, at its edges: 2.5 % of the pixels over the
// threshold still agree, one pixel more does not; so does a mean over 8 with no pixel over.
TEST(CglCompare, OneRuleDecidesWhetherTwoPicturesAgree)
{
    struct Case
    {
        int over;       // pixels of 40 far apart
        uint32_t shade; // every other pixel's difference, in each component
        bool agree;
    } cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {0, 8, true}, {0, 9, false}};
    for (const Case& c : cases)
    {
        RgbFrame a, b;
        a.width = b.width = 40;
        a.height = b.height = 1;
        a.argb.assign(40, 0xFF000000u);
        b.argb.assign(40, 0xFF000000u | c.shade << 16 | c.shade << 8 | c.shade);
        for (int i = 0; i < c.over; i++)
            b.argb[(size_t)i] = 0xFFFFFFFFu;
        FrameDiff d = Frame_Diff(a, b, 48);
        EXPECT_EQ(Frames_Agree(d), c.agree) << c.over << " over, shade " << c.shade;
    }
}

TEST(CglOnOpenGL, HardwareFramesMatchTheSoftwareDriversWithinTheTolerance)
{
    struct Case
    {
        const char* ref;
        dword yaw, pitch, phase;
    };
    const Case cases[] = {{"cgl_front.png", 0, 70, 0}, {"cgl_left.png", 300, 70, 31}};
    std::string dir = Test_Temp_Dir();
    ASSERT_TRUE(cglcompare::Setup(dir + "/scene"));
    std::vector<RgbFrame> soft, hard;
    cglcompare::Software_Start();
    for (const Case& c : cases)
        soft.push_back(cglcompare::Software_Frame(c.yaw, c.pitch, c.phase));
    cglcompare::Software_Stop();
    ASSERT_TRUE(cglcompare::Hardware_Start()) << "libcgl.so or its EGL context is missing";
    for (const Case& c : cases)
        hard.push_back(cglcompare::Hardware_Frame(c.yaw, c.pitch, c.phase));
    cglcompare::Hardware_Stop();
    cglcompare::Teardown();

    bool write = getenv("CGL_WRITE_REFS") && *getenv("CGL_WRITE_REFS") == '1';
    for (size_t i = 0; i < std::size(cases); i++)
    {
        const Case& c = cases[i];
        ASSERT_EQ(hard[i].width, cglcompare::WIDTH);
        ASSERT_EQ(hard[i].height, cglcompare::HEIGHT);
        Rgb_Write(dir + "/side_" + c.ref, Side_By_Side(soft[i], hard[i]));
        FrameDiff d = Frame_Diff(soft[i], hard[i], THRESHOLD);
        EXPECT_LE(d.share, MAX_SHARE) << c.ref << ": mean " << d.mean;
        EXPECT_LE(d.mean, MAX_MEAN) << c.ref << ": share " << d.share;
        std::vector<PixelRect> swatches;
        for (const cglcompare::Swatch& sw : {cglcompare::FOG_GLOW, cglcompare::RED_GLASS})
        {
            FrameDiff in = Frame_Diff_Regions(soft[i], hard[i], REST_THRESHOLD, {sw.rect}, true);
            EXPECT_LE(in.mean, SWATCH_MAX_MEAN) << c.ref << ": the " << sw.name << " swatch";
            swatches.push_back(sw.rect);
        }
        FrameDiff rest = Frame_Diff_Regions(soft[i], hard[i], REST_THRESHOLD, swatches, false);
        EXPECT_LE(rest.share, REST_MAX_SHARE) << c.ref << " apart from the swatches";
        EXPECT_LE(rest.mean, REST_MAX_MEAN) << c.ref << " apart from the swatches";

        std::string ref = std::string(TEST_SOURCE_DIR) + "/cglgl/ref/" + c.ref;
        if (write)
        {
            ASSERT_TRUE(Rgb_Write(ref, hard[i]));
        }
        RgbFrame want;
        ASSERT_TRUE(Rgb_Read(ref, &want)) << ref;
        FrameDiff r = Frame_Diff(want, hard[i], THRESHOLD);
        EXPECT_LE(r.share, MAX_SHARE) << c.ref << " against its reference";
        EXPECT_LE(r.mean, MAX_MEAN) << c.ref << " against its reference";
    }
}

} // namespace
