// Which pixels a polygon covers on the accelerator: the software filler draws both end pixels
// of every span and both end rows, so an opaque polygon on the hardware must cover the same
// pixels, a full-screen one the last row and column too. Lines cover the pixels of the
// software's Bresenham run, whose first minor step comes late.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/cgl/cglliner.h"
#include "drivers/cgl/cglpolyr.h"
#include "drivers/cgl/cglvideo.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "platform/pc/host.h"
#include "render2d/renderq.h"
#include "support/fatal.h"
#include "tools/cglcompare/frames.h"

namespace {

using cglcompare::HEIGHT;
using cglcompare::WIDTH;

struct Shape
{
    const char* name;
    std::vector<std::pair<dword, dword>> corners; // clockwise on the screen
    // Pixels only the hardware covers: the software leaves out a row whose span has no width,
    // as at a point of a triangle.
    std::vector<std::pair<int, int>> tips;
    udword flags = 0; // translucent spans leave out the right column and the bottom row
    // Pixels only the software covers: a left edge's step, truncated, leaves it a hair (under
    // 1/256 pixel) short of a whole x its exact line reaches, a pixel further left.
    std::vector<std::pair<int, int>> hairs = {};
};

const Shape SHAPES[] = {
    {"the whole screen", {{0, 0}, {WIDTH - 1, 0}, {WIDTH - 1, HEIGHT - 1}, {0, HEIGHT - 1}}, {}},
    {"a 4 x 5 rectangle", {{10, 20}, {13, 20}, {13, 24}, {10, 24}}, {}},
    {"a rectangle on the right and bottom edges",
     {{600, 400}, {WIDTH - 1, 400}, {WIDTH - 1, HEIGHT - 1}, {600, HEIGHT - 1}},
     {}},
    {"a triangle with a vertical left edge",
     {{100, 100}, {140, 120}, {100, 140}},
     {{100, 100}, {100, 140}}},
    {"a triangle with a slanted left edge", {{120, 100}, {140, 140}, {100, 140}}, {{120, 100}}},
    {"a quadrangle slanted every way",
     {{200, 200}, {263, 217}, {250, 270}, {190, 241}},
     {{200, 200}, {250, 270}},
     0,
     {{249, 270}}},
    {"a translucent rectangle", {{300, 20}, {340, 20}, {340, 50}, {300, 50}}, {}, POLY_TRANSLUCENT},
    {"a translucent quadrangle slanted every way",
     {{400, 200}, {463, 217}, {450, 270}, {390, 241}},
     {},
     POLY_TRANSLUCENT},
};

// One flat opaque polygon of colour `colour` on a cleared screen, as a coverage mask.
using Draw = void (*)(Poly2*);

std::vector<bool> Covered(const Shape& s, ubyte colour, Draw draw, std::vector<bool> (*picture)())
{
    std::vector<Vert2> v;
    for (auto [x, y] : s.corners)
        v.push_back({x, y, 0, 0, 0, 0, nullptr, 0});
    for (size_t i = 0; i < v.size(); i++)
        v[i].next = &v[(i + 1) % v.size()];
    Poly2 p{};
    p.verts = v.data();
    p.numVerts = (dword)v.size();
    p.colour = colour;
    p.flags = s.flags;
    p.shade = 0x8000;
    draw(&p);
    return picture();
}

ubyte g_colour;
std::vector<ubyte> g_soft;

// The brightest entry, so that half of it over black is not black either.
ubyte Bright_Colour()
{
    int best = 1;
    for (int i = 1; i < 256; i++)
        if (g_palette[i * 3] + g_palette[i * 3 + 1] + g_palette[i * 3 + 2] >
            g_palette[best * 3] + g_palette[best * 3 + 1] + g_palette[best * 3 + 2])
            best = i;
    return (ubyte)best;
}

std::vector<bool> Hardware_Picture()
{
    Video_Page_Flip();
    std::vector<uint32_t> argb((size_t)WIDTH * HEIGHT);
    int w = 0, h = 0;
    std::vector<bool> mask;
    if (!Host_Picture(argb.data(), (uint32_t)argb.size(), &w, &h) || w != WIDTH || h != HEIGHT)
        return mask;
    for (uint32_t c : argb)
        mask.push_back((c & 0xFFFFFF) != 0);
    return mask;
}

std::vector<bool> Software_Picture()
{
    std::vector<bool> mask;
    for (ubyte c : g_soft)
        mask.push_back(c != 0);
    return mask;
}

void Clear_And_Draw_Hardware(Poly2* p)
{
    CGL_Video_Clear_Buffer(0);
    CGL_Poly2_Render(p);
}

void Clear_And_Draw_Software(Poly2* p)
{
    g_soft.assign((size_t)WIDTH * HEIGHT, 0);
    g_videoBuffer = g_soft.data();
    Native_Poly2_Render(p);
}

// The first pixel where the two masks differ, with how many do.
::testing::AssertionResult Same(const std::vector<bool>& soft, const std::vector<bool>& hard)
{
    if (hard.size() != soft.size())
        return ::testing::AssertionFailure() << "no picture from the hardware";
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < soft.size(); i++)
        if (soft[i] != hard[i] && differ++ == 0)
            first = i;
    if (differ == 0)
        return ::testing::AssertionSuccess();
    char text[120];
    snprintf(text, sizeof text, "%zu pixels differ; first (%zu, %zu) is %s on the hardware", differ,
             first % WIDTH, first / WIDTH, hard[first] ? "covered" : "not covered");
    return ::testing::AssertionFailure() << text;
}

TEST(CglOnOpenGL, OpaquePolygonsCoverTheSoftwareFillersPixels)
{
    std::string dir = Test_Temp_Dir();
    ASSERT_TRUE(cglcompare::Setup(dir + "/scene"));
    // A colour that shows on the black of entry 0.
    g_colour = Bright_Colour();
    g_palette[0] = g_palette[1] = g_palette[2] = 0;

    std::vector<std::vector<bool>> hard, soft;
    ASSERT_TRUE(cglcompare::Hardware_Start()) << "libcgl.so or its EGL context is missing";
    for (const Shape& s : SHAPES)
        hard.push_back(Covered(s, g_colour, Clear_And_Draw_Hardware, Hardware_Picture));
    cglcompare::Hardware_Stop();
    cglcompare::Software_Start();
    for (const Shape& s : SHAPES)
        soft.push_back(Covered(s, g_colour, Clear_And_Draw_Software, Software_Picture));
    cglcompare::Software_Stop();
    cglcompare::Teardown();

    for (size_t i = 0; i < std::size(SHAPES); i++)
    {
        for (auto [x, y] : SHAPES[i].tips)
            soft[i][(size_t)y * WIDTH + x] = true;
        for (auto [x, y] : SHAPES[i].hairs)
            soft[i][(size_t)y * WIDTH + x] = false;
        EXPECT_TRUE(Same(soft[i], hard[i])) << SHAPES[i].name;
    }
    ASSERT_FALSE(hard[0].empty());
    EXPECT_TRUE(hard[0][(size_t)WIDTH * HEIGHT - 1]) << "the bottom right pixel";
}

// Lines of every kind of slope, each from the centre of its own 160 x 120 cell of the screen:
// flat and steep, both ways along each axis, diagonal, a point, long and short runs.
const int LINES[][2] = {{70, 0},    {70, 1},  {70, 9},  {70, 17},  {-70, 23},  {70, 35},
                        {-50, -50}, {0, 50},  {-9, 50}, {23, -50}, {-35, -50}, {0, 0},
                        {75, 53},   {-75, 2}, {3, -55}, {-74, -55}};

void Draw_Lines(RenderFunc render)
{
    for (size_t i = 0; i < std::size(LINES); i++)
    {
        dword cx = (dword)(i % 4) * 160 + 80, cy = (dword)(i / 4) * 120 + 60;
        Line2 line = {0x100, g_colour, cx, cy, cx + LINES[i][0], cy + LINES[i][1]};
        render(&line);
    }
}

TEST(CglOnOpenGL, LinesCoverTheSoftwareRunsPixels)
{
    std::string dir = Test_Temp_Dir();
    ASSERT_TRUE(cglcompare::Setup(dir + "/scene"));
    g_colour = Bright_Colour();
    g_palette[0] = g_palette[1] = g_palette[2] = 0;

    ASSERT_TRUE(cglcompare::Hardware_Start()) << "libcgl.so or its EGL context is missing";
    CGL_Video_Clear_Buffer(0);
    Draw_Lines(CGL_Line2_Render);
    std::vector<bool> hard = Hardware_Picture();
    cglcompare::Hardware_Stop();
    cglcompare::Software_Start();
    g_soft.assign((size_t)WIDTH * HEIGHT, 0);
    g_videoBuffer = g_soft.data();
    Draw_Lines(Native_Line2_Render);
    std::vector<bool> soft = Software_Picture();
    cglcompare::Software_Stop();
    cglcompare::Teardown();
    EXPECT_TRUE(Same(soft, hard));
}

} // namespace
