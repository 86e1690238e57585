// The accelerator library's two colour buffers on OpenGL: the monitor shows the buffer last
// swapped, untouched by what is drawn into the other until the next swap, and clears cover
// exactly their rectangle whether it is the whole buffer or a part of it; single pixels take
// their place among the streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/cgl/cgl.h"
#include "platform/pc/host.h"

namespace {

constexpr int W = 320, H = 200;
constexpr uint32_t RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu, YELLOW = 0xFFFFFF00u;

CGL_COLOR Colour(uint32_t argb)
{
    return {(uint8_t)argb, (uint8_t)(argb >> 8), (uint8_t)(argb >> 16), 255};
}

void Put(int x, int y, uint32_t argb)
{
    CGL_COLOR c = Colour(argb);
    ASSERT_EQ(cglPutPixel((CGL_TYPE)(x << 16), (CGL_TYPE)(y << 16), &c), CGL_OK);
}

void Clear(uint32_t argb, const CGL_RECT* rect = nullptr)
{
    CGL_COLOR c = Colour(argb);
    ASSERT_EQ(cglSetConstant(&c, 0, 0), CGL_OK);
    ASSERT_EQ(rect ? cglClearBuffer(CGL_BUFFER_COLOUR, rect) : cglClearScreen(), CGL_OK);
}

// The library loaded and its 320 x 200 screen started, unpaced.
void Start_Screen()
{
    Host_Set_Paced(false);
    ASSERT_EQ(cglLoad(".", 0, 0), CGL_OK) << "libcgl.so or its EGL context is missing";
    CGL_SCREEN screen = {};
    screen.mode = CGL_MODE_320X200;
    ASSERT_EQ(cglInitScreen(&screen), CGL_OK);
}

void Stop_Screen()
{
    EXPECT_EQ(cglCloseScreen(), CGL_OK);
    EXPECT_EQ(cglUnload(), CGL_OK);
}

// The monitor's picture, with the first pixel that differs from `want`.
::testing::AssertionResult Shows(uint32_t (*want)(int x, int y))
{
    std::vector<uint32_t> picture((size_t)W * H);
    int w = 0, h = 0;
    if (!Host_Picture(picture.data(), (uint32_t)picture.size(), &w, &h) || w != W || h != H)
        return ::testing::AssertionFailure() << "no " << W << "x" << H << " picture";
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (picture[(size_t)y * W + x] != want(x, y))
            {
                char text[80];
                snprintf(text, sizeof text, "pixel (%d, %d) is %08X, not %08X", x, y,
                         picture[(size_t)y * W + x], want(x, y));
                return ::testing::AssertionFailure() << text;
            }
    return ::testing::AssertionSuccess();
}

TEST(CglOnOpenGL, TheShownBufferStaysWhileTheOtherIsDrawnAndClearsCoverTheirRectangle)
{
    ASSERT_NO_FATAL_FAILURE(Start_Screen());

    Clear(RED);
    Put(5, 7, GREEN);
    ASSERT_EQ(cglSwapBuffer(), CGL_OK);
    auto first = [](int x, int y) { return x == 5 && y == 7 ? GREEN : RED; };
    EXPECT_TRUE(Shows(first));

    // The next frame, drawn and flushed (the clears send what was queued) but not swapped;
    // the part cleared touches the left edge, as the demonstration's view does.
    Clear(BLUE);
    Put(0, 0, GREEN);
    CGL_RECT part = {0, 20, 29, 39}; // inclusive right column and bottom row
    Clear(YELLOW, &part);
    Put(W - 1, H - 1, GREEN);
    EXPECT_TRUE(Shows(first));

    ASSERT_EQ(cglSwapBuffer(), CGL_OK);
    EXPECT_TRUE(Shows([](int x, int y) {
        if ((x == 0 && y == 0) || (x == W - 1 && y == H - 1))
            return GREEN;
        return x <= 29 && y >= 20 && y <= 39 ? YELLOW : BLUE;
    }));

    Stop_Screen();
}

// Pixels are drawn in their place in the order of drawing: under a rectangle sent after them,
// over one sent before; one off the screen is left out.
TEST(CglOnOpenGL, PutPixelsKeepTheirPlaceAmongTheStreams)
{
    ASSERT_NO_FATAL_FAILURE(Start_Screen());

    Clear(BLUE);
    Put(10, 10, GREEN);
    Put(-1, 5, GREEN);
    Put(W, 5, GREEN);
    Put(3, H, GREEN);
    const CGL_VERTEX2D corners[2] = {{8 << 16, 8 << 16}, {12 << 16, 12 << 16}};
    const CGL_COLOR red[2] = {Colour(RED), Colour(RED)};
    CGL_RENDERFIX rect = {};
    rect.operation = 1;
    rect.vertexCount = 2;
    rect.primitive = CGL_RECTS;
    rect.vertices = corners;
    rect.colours = red;
    CGL_RENDERFIX* records[] = {&rect};
    ASSERT_EQ(cglSendStream(records, 1), CGL_OK);
    Put(11, 11, YELLOW);
    Put(30, 40, YELLOW);
    ASSERT_EQ(cglSwapBuffer(), CGL_OK);
    EXPECT_TRUE(Shows([](int x, int y) {
        if ((x == 11 && y == 11) || (x == 30 && y == 40))
            return YELLOW;
        return x >= 8 && x <= 12 && y >= 8 && y <= 12 ? RED : BLUE;
    }));

    Stop_Screen();
}

// A textured quad of the 32 x 32 map at texture address 0, wrapping or not, blended or not.
struct Quad
{
    CGL_TEXTUREENV env = {};
    CGL_VERTEX2D corners[2];
    CGL_TEXTURE2D texels[2];
    CGL_COLOR colours[2];
    CGL_RENDERFIX record = {};

    Quad(int x, int y, uint32_t wrap, uint32_t property)
    {
        env.bufferWidth = 32;
        env.width = env.height = wrap ? 8 : 32;
        env.sWrap = env.tWrap = wrap;
        corners[0] = {x << 16, y << 16};
        corners[1] = {(x + 15) << 16, (y + 15) << 16};
        texels[0] = {0, 0};
        texels[1] = {15 << 16, 15 << 16};
        colours[0] = colours[1] = {255, 255, 255, 0};
        record.operation = 1;
        record.vertexCount = 2;
        record.primitive = CGL_RECTS;
        record.property = CGL_PROP_TEXTURE | property;
        static const CGL_ALPHABLEND half = {128, {0, 0, 0}};
        record.blend = &half;
        record.texture = &env;
        record.vertices = corners;
        record.texture2d = texels;
        record.colours = colours;
    }
};

// One frame of the work a view makes: textured quads on two environments, one blended, an
// untextured rectangle, and a few pixels of text between the streams.
void Draw_Work()
{
    Quad a(0, 0, 0, 0), b(20, 0, 1, 0), glass(40, 0, 0, CGL_PROP_BLEND);
    CGL_RENDERFIX* records[] = {&a.record, &b.record, &glass.record};
    ASSERT_EQ(cglSendStream(records, 3), CGL_OK);
    for (int x = 0; x < 6; x++)
        Put(60 + x, 4, GREEN);
    ASSERT_EQ(cglSendStream(records, 1), CGL_OK);
}

TEST(CglOnOpenGL, AFrameAsksOfTheBoardNoMoreThanItsWorkNeeds)
{
    ASSERT_NO_FATAL_FAILURE(Start_Screen());
    std::vector<uint16_t> map(32 * 32);
    for (size_t i = 0; i < map.size(); i++)
        map[i] = (uint16_t)(0x8000 | (i * 37));
    CGL_TEXTURELD load = {0, 32, 32, 32, CGL_FORMAT_1555, map.data(), 0, 0};

    struct Case
    {
        const char* name;
        bool loads;   // the frame loads a page
        bool picture; // the monitor's picture is asked for after it
    };
    const Case cases[] = {
        {"a frame that loads a page", true, false},
        {"a frame of the same work without a load", false, false},
        {"a frame whose picture is taken", false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Clear(BLUE);
        if (c.loads)
        {
            ASSERT_EQ(cglLoadTextureMap(&load), CGL_OK);
        }
        ASSERT_NO_FATAL_FAILURE(Draw_Work());
        ASSERT_EQ(cglSwapBuffer(), CGL_OK);
        if (c.picture)
        {
            std::vector<uint32_t> picture((size_t)W * H);
            int w = 0, h = 0;
            ASSERT_TRUE(Host_Picture(picture.data(), (uint32_t)picture.size(), &w, &h));
        }
        CGL_COUNTERS f = {};
        ASSERT_EQ(cglGetCounters(&f, nullptr), CGL_OK);
        EXPECT_EQ(f.frames, 1u);
        EXPECT_EQ(f.pageLoads, c.loads ? 1u : 0u);
        EXPECT_EQ(f.textureUploads, f.pageLoads) << "texels go over only when a page loads";
        EXPECT_EQ(f.textureSwitches, 0u);
        EXPECT_EQ(f.bufferUploads, 1u) << "the text pixels and the clear join the one upload";
        // Textured, blended, points, textured again: both environments share a draw.
        EXPECT_EQ(f.drawCalls, 4u);
        EXPECT_LE(f.drawCalls, f.programSwitches + f.textureSwitches + f.blendChanges + 2);
        EXPECT_EQ(f.readBacks, c.picture ? 1u : 0u);
        EXPECT_EQ(f.waits, 0u);
        EXPECT_GT(f.bytesUploaded, c.loads ? 32u * 32 * 2 : 0u);
    }
    CGL_COUNTERS total = {};
    ASSERT_EQ(cglGetCounters(nullptr, &total), CGL_OK);
    EXPECT_EQ(total.pageLoads, 1u);
    EXPECT_EQ(total.readBacks, 1u);
    Stop_Screen();
}

// A page loaded over texels that a draw of the frame reads must wait for that draw, which
// keeps the texels as they were; one loaded where no draw reads goes over without a wait.
TEST(CglOnOpenGL, ALoadWaitsOnlyForDrawsThatReadItsTexels)
{
    ASSERT_NO_FATAL_FAILURE(Start_Screen());
    std::vector<uint16_t> red(32 * 32, 0xFC00), green(32 * 32, 0x83E0);
    CGL_TEXTURELD load = {0, 32, 32, 32, CGL_FORMAT_1555, red.data(), 0, 0};
    ASSERT_EQ(cglLoadTextureMap(&load), CGL_OK);
    Clear(BLUE);
    Quad a(0, 0, 0, 0);
    CGL_RENDERFIX* records[] = {&a.record};
    ASSERT_EQ(cglSendStream(records, 1), CGL_OK);
    // Elsewhere in memory: nothing drawn reads it.
    CGL_TEXTURELD elsewhere = {1 << 20, 32, 32, 32, CGL_FORMAT_1555, green.data(), 0, 0};
    ASSERT_EQ(cglLoadTextureMap(&elsewhere), CGL_OK);
    CGL_COUNTERS before = {};
    ASSERT_EQ(cglGetCounters(nullptr, &before), CGL_OK);
    EXPECT_EQ(before.waits, 0u);
    // Over the quad's texels: the quad keeps red; the one drawn after is green.
    CGL_TEXTURELD over = {0, 32, 32, 32, CGL_FORMAT_1555, green.data(), 0, 0};
    ASSERT_EQ(cglLoadTextureMap(&over), CGL_OK);
    Quad b(20, 0, 0, 0);
    records[0] = &b.record;
    ASSERT_EQ(cglSendStream(records, 1), CGL_OK);
    ASSERT_EQ(cglSwapBuffer(), CGL_OK);
    EXPECT_TRUE(Shows([](int x, int y) {
        if (y <= 15 && x <= 15)
            return RED;
        return y <= 15 && x >= 20 && x <= 35 ? GREEN : BLUE;
    }));
    CGL_COUNTERS f = {};
    ASSERT_EQ(cglGetCounters(&f, nullptr), CGL_OK);
    EXPECT_EQ(f.waits, 1u);
    EXPECT_EQ(f.pageLoads, 3u);
    Stop_Screen();
}

// A clear made while primitives wait is drawn in its place among them: over what came
// before, under what comes after.
TEST(CglOnOpenGL, AClearBetweenPrimitivesKeepsItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(Start_Screen());
    Clear(BLUE);
    Put(3, 3, GREEN);
    Put(50, 50, GREEN);
    CGL_RECT part = {0, 0, 9, 9};
    Clear(YELLOW, &part);
    Put(4, 4, RED);
    ASSERT_EQ(cglSwapBuffer(), CGL_OK);
    EXPECT_TRUE(Shows([](int x, int y) {
        if (x == 4 && y == 4)
            return RED;
        if (x == 50 && y == 50)
            return GREEN;
        return x <= 9 && y <= 9 ? YELLOW : BLUE;
    }));
    CGL_COUNTERS f = {};
    ASSERT_EQ(cglGetCounters(&f, nullptr), CGL_OK);
    EXPECT_EQ(f.bufferUploads, 1u);
    Stop_Screen();
}

} // namespace
