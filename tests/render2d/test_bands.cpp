// Banded drawing of the queue: on any number of threads the frame and the pick are the ones a
// single pass gives.
#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/native/bands.h"
#include "platform/pc/workers.h"
#include "raster_fixture.h"
#include "services/args.h"
#include "support/fatal.h"
#include "test_font.h"

namespace {

// Every filler class: flat, Gouraud, linear and perspective textures, tiled, masked,
// translucent and fog.
const udword FLAG_CASES[] = {
    0,
    POLY_FLAT,
    POLY_GOURAUD,
    POLY_TEXTURED,
    POLY_TEXTURED | POLY_GOURAUD,
    POLY_TEXTURED | POLY_PERSPECTIVE,
    POLY_TEXTURED | POLY_PERSPECTIVE | POLY_GOURAUD | POLY_MASKED,
    POLY_TEXTURED | POLY_TILED | POLY_FLAT,
    POLY_TEXTURED | POLY_PERSPECTIVE | POLY_TILED,
    POLY_TRANSLUCENT | POLY_FLAT,
    POLY_TEXTURED | POLY_TRANSLUCENT | POLY_GOURAUD,
    POLY_TEXTURED | POLY_PERSPECTIVE | POLY_TRANSLUCENT | POLY_MASKED,
    POLY_FOG | POLY_GOURAUD,
};

class Bands : public RasterTest
{
  protected:
    std::vector<ubyte> font = Test_Font_Build(251);
    udword seed = 12345;

    void SetUp() override
    {
        RasterTest::SetUp();
        g_font = font.data();
        // Small frames in bands too, so every band edge is crossed.
        g_bandWorkPerThread = 1;
    }

    void TearDown() override
    {
        g_bandWorkPerThread = BAND_WORK_PER_THREAD;
        Native_Set_Render_Threads(1);
        RasterTest::TearDown();
    }

    // Returns 0 to n - 1; n must be above 0. The seed starts at 12345 in each new fixture, which
    // makes a failing scene repeatable. The low bits of a generator of this kind repeat after a
    // short period, hence the shift by 8.
    dword Rand(dword n)
    {
        seed = seed * 1103515245u + 12345u;
        return (dword)((seed >> 8) % (udword)n);
    }

    // Convex polygons of every class (many reaching past the screen and across every band
    // edge), lines, scaled sprites and text, sorted as a frame is.
    void Build_Scene(int polys, int lines, int sprites, int texts)
    {
        dword w = g_videoWidth, h = g_videoHeight;
        RenderQ_Reset();
        for (int i = 0; i < polys; i++)
        {
            udword flags = FLAG_CASES[i % (sizeof FLAG_CASES / sizeof FLAG_CASES[0])];
            dword cx = Rand(w + 40) - 20, cy = Rand(h + 40) - 20, r = 3 + Rand(h / 2 + 1);
            int n = 3 + Rand(3);
            double a0 = Rand(360) * M_PI / 180;
            Poly2_Begin(flags, (uword)(20 + Rand(200)), (uword)(Rand(256) << 8), page, 0x40803F3F,
                        (void*)(uintptr_t)(8 * (i + 1)), (void*)(uintptr_t)(8 * (i / 4 + 1)));
            for (int k = 0; k < n; k++)
            {
                double a = a0 + k * 2 * M_PI / n;
                Poly2_Add_Vert(cx + (dword)lround(r * cos(a)), cy + (dword)lround(r * sin(a)),
                               50 + Rand(3000), Rand(256) << 14, Rand(256) << 14, Rand(0xFF00));
            }
            Poly2_End();
        }
        Rect clip = {0, 0, w - 1, h - 1};
        g_clipRect = &clip;
        for (int i = 0; i < lines; i++)
        {
            Line2* l = (Line2*)RenderQ_Alloc(sizeof(Line2));
            *l = {0x100,
                  (ubyte)(100 + Rand(150)),
                  Rand(w + 60) - 30,
                  Rand(h + 60) - 30,
                  Rand(w + 60) - 30,
                  Rand(h + 60) - 30};
            if (Clip2_Clip_Line(l))
                RenderQ_Commit(Rand(4000));
            else
                g_rqCurrent = g_rqAdr;
        }
        for (int i = 0; i < sprites; i++)
        {
            dword x0 = Rand(w + 20) - 20, y0 = Rand(h + 20) - 20;
            Sprite2* sp = (Sprite2*)RenderQ_Alloc(sizeof(Sprite2));
            *sp = {0x300,
                   page,
                   (word)x0,
                   (word)y0,
                   (word)(x0 + 4 + Rand(40)),
                   (word)(y0 + 4 + Rand(40)),
                   (uword)(Rand(128) << 8),
                   (uword)(Rand(128) << 8),
                   (uword)((128 + Rand(128)) << 8),
                   (uword)((128 + Rand(128)) << 8)};
            if (Clip2_Clip_Sprite(sp))
                RenderQ_Commit(Rand(4000));
            else
                g_rqCurrent = g_rqAdr;
        }
        for (int i = 0; i < texts; i++)
            Text2_Add(i & 1 ? TEXT_MASKED : 0, Rand(w + 10) - 10, Rand(h + 4) - 4, Rand(4000),
                      "band %d", i);
        // Items of a type no renderer takes, skipped by every band as by one pass.
        for (int i = 0; i < 3; i++)
        {
            udword* item = (udword*)RenderQ_Alloc(8);
            *item = 0x20 << 8;
            RenderQ_Commit(Rand(4000));
        }
        renderq_sort_bin(g_rqCount);
    }

    struct Frame
    {
        std::vector<ubyte> pixels;
        std::vector<void*> polys, groups; // the pick at every select point
    };

    // The queue drawn on `threads` threads over the same background, once for every select
    // point.
    Frame Draw(dword threads, const std::vector<std::pair<dword, dword>>& points)
    {
        Native_Set_Render_Threads(threads);
        Frame f;
        for (auto [x, y] : points)
        {
            // Repainted for each point because translucent and fog fills mix with what is already
            // there; a second pass over a finished frame would give other pixels.
            for (size_t i = 0; i < screen.size(); i++)
                screen[i] = (ubyte)(i * 7 >> 3);
            // The column is fixed point with 14 fraction bits, so x = 3 becomes 49152, while the
            // row stays a whole number.
            g_selectX = Shl32(x, 14);
            g_selectY = y;
            g_selectedPoly = g_selectedGroup = nullptr;
            RenderQ_Render();
            f.polys.push_back(g_selectedPoly);
            f.groups.push_back(g_selectedGroup);
        }
        // Picks are kept for each point, but the pixels are those of the last pass.
        f.pixels = screen;
        return f;
    }

    // Turns the first differing index into a position: index 405 at width 200 gives "x 5 y 2". An
    // empty string means equal frames. Both must come from a screen of the same size.
    static std::string Differ(const Frame& a, const Frame& b, dword width)
    {
        for (size_t i = 0; i < a.pixels.size(); i++)
            if (a.pixels[i] != b.pixels[i])
                return "x " + std::to_string(i % width) + " y " + std::to_string(i / width);
        return "";
    }
};

TEST_F(Bands, EveryThreadCountDrawsTheFrameAndPickOfOnePass)
{
    Use_Screen(200, 150);
    Build_Scene(160, 40, 12, 10);
    ASSERT_GT(g_rqCount, 150);
    // Points on the first and last rows, and on both sides of the band edges of 2, 3 and 8
    // bands, where a band that is not the select row's could record the pick.
    std::vector<std::pair<dword, dword>> points;
    for (dword y : {0, 18, 19, 49, 50, 74, 75, 99, 100, 149})
        for (dword x : {3, 61, 140})
            points.push_back({x, y});
    Frame one = Draw(1, points);
    int drawn = 0;
    for (size_t i = 0; i < one.pixels.size(); i++)
        drawn += one.pixels[i] != (ubyte)(i * 7 >> 3);
    EXPECT_GT(drawn, (int)one.pixels.size() / 2) << "the scene covers most of the frame";
    int picked = 0;
    for (void* p : one.polys)
        picked += p != nullptr;
    EXPECT_GT(picked, (int)points.size() / 2);

    for (dword threads : {2, 3, 4, 7, 8, 15, 64})
    {
        SCOPED_TRACE("threads " + std::to_string(threads));
        Frame f = Draw(threads, points);
        EXPECT_EQ(Native_Last_Threads(), threads);
        EXPECT_EQ(Differ(one, f, g_videoWidth), "") << "first pixel that differs";
        EXPECT_EQ(f.polys, one.polys);
        EXPECT_EQ(f.groups, one.groups);
    }
}

// Each frame takes the threads its work pays for: the overlay's few text items and a small
// queue are drawn on the caller, a screen of layers on as many threads as it has.
TEST_F(Bands, AFrameTakesTheThreadsItsWorkPaysFor)
{
    g_bandWorkPerThread = BAND_WORK_PER_THREAD;
    struct Case
    {
        const char* what;
        int polys, texts;
        dword threads, expected; // expected 0: more than one, fewer than the threads
    };
    const Case cases[] = {
        {"an overlay of text", 0, 6, 15, 1},
        {"a few small polygons", 0, 0, 15, 1},
        {"layers over the whole screen", 400, 0, 8, 8},
        {"layers on one thread", 400, 0, 1, 1},
        {"a few layers", 60, 0, 64, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The clip rectangle of the screen (a scene leaves its own behind).
        Use_Screen(640, 480);
        if (c.polys == 0 && c.texts == 0)
        {
            RenderQ_Reset();
            for (int i = 0; i < 4; i++)
            {
                Poly2_Begin(POLY_TEXTURED, 30, 0, page, 0, nullptr, nullptr);
                Poly2_Add_Vert(10 + 30 * i, 10, 100, 0, 0, 0);
                Poly2_Add_Vert(30 + 30 * i, 10, 100, 0, 0, 0);
                Poly2_Add_Vert(30 + 30 * i, 30, 100, 0, 0, 0);
                Poly2_End();
            }
            renderq_sort_bin(g_rqCount);
        }
        else
            Build_Scene(c.polys, 0, 0, c.texts);
        Native_Set_Render_Threads(c.threads);
        RenderQ_Render();
        if (c.expected)
            EXPECT_EQ(Native_Last_Threads(), c.expected);
        else
        {
            EXPECT_GT(Native_Last_Threads(), 1);
            EXPECT_LT(Native_Last_Threads(), c.threads);
        }
    }
}

TEST_F(Bands, MoreBandsThanRowsDrawOneRowEach)
{
    // The seed runs on through the loop, so each height gets a scene of its own, built once and
    // shared by the three draws.
    for (dword h : {1, 2, 5})
    {
        SCOPED_TRACE("rows " + std::to_string(h));
        Use_Screen(64, h);
        Build_Scene(30, 10, 4, 3);
        std::vector<std::pair<dword, dword>> points;
        for (dword y = 0; y < h; y++)
            points.push_back({20, y});
        Frame one = Draw(1, points);
        for (dword threads : {8, 64})
        {
            Frame f = Draw(threads, points);
            EXPECT_EQ(Differ(one, f, g_videoWidth), "") << threads << " threads";
            EXPECT_EQ(f.polys, one.polys) << threads << " threads";
        }
    }
}

// A renderer that is not the driver's own may not clip to a band: such a queue is drawn once,
// in order, on the caller.
std::vector<void*> foreignItems;
// Appends without a lock, which relies on the whole queue being drawn by one thread.
void Foreign_Render(void* item) { foreignItems.push_back(item); }

TEST_F(Bands, AQueueWithAForeignRendererIsDrawnInOnePass)
{
    Use_Screen(200, 150);
    Build_Scene(40, 0, 0, 0);
    constexpr udword FOREIGN = 7;
    RenderQ_Set_Render(FOREIGN, Foreign_Render);
    for (int i = 0; i < 5; i++)
    {
        // Bits 8 to 15 of an item's first word select its renderer, as in the 0x100 of lines and
        // 0x300 of sprites; here the word is 0x700.
        udword* item = (udword*)RenderQ_Alloc(8);
        *item = FOREIGN << 8;
        // Depths 0 to 2000 mix these items with the polygons, whose vertices lie between 50 and
        // 3049.
        RenderQ_Commit(i * 500);
    }
    renderq_sort_bin(g_rqCount);
    std::vector<void*> order;
    // The sorted list is drawn from its last entry to its first, so the expected calls are
    // gathered in that direction.
    for (dword i = g_rqCount - 1; i >= 0; i--)
        if (((*(udword*)g_sortItems[i] >> 8) & 0xFF) == FOREIGN)
            order.push_back(g_sortItems[i]);
    Frame one = Draw(1, {{0, 0}});
    // The single-threaded draw has already called Foreign_Render for the five items. Without the
    // clear they would be listed twice.
    foreignItems.clear();
    Frame f = Draw(8, {{0, 0}});
    EXPECT_EQ(foreignItems, order);
    EXPECT_EQ(Differ(one, f, g_videoWidth), "");
}

TEST_F(Bands, RenderThreadsSetting)
{
    // Set to 0 so that a forced count cannot stand in for the setting under test, and restored at
    // the end.
    dword forced = g_renderThreadsForced;
    g_renderThreadsForced = 0;
    std::string path = Test_Temp_Dir() + "/engine.set";
    // A failed ASSERT_TRUE leaves just this lambda; the test body carries on.
    auto load = [&](const char* text) {
        FILE* fp = fopen(path.c_str(), "w");
        ASSERT_TRUE(fp);
        fputs(text, fp);
        fclose(fp);
        Args_Load_Settings(path.c_str());
    };
    load("");
    Native_Poly2_Startup();
    dword cores = Workers_Cores() < WORKERS_MAX ? Workers_Cores() : WORKERS_MAX;
    EXPECT_EQ(Native_Render_Threads(), cores) << "the machine's cores by default";
    struct Case
    {
        const char* text;
        dword threads; // 0: refused
    };
    // Both ends of the range, 1 and 64, are accepted, and their neighbours 0 and 65 are refused.
    const Case cases[] = {
        {"-renderThreads 1\n", 1}, {"-renderThreads 6\n", 6},  {"-renderThreads 64\n", 64},
        {"-renderThreads 0\n", 0}, {"-renderThreads -2\n", 0}, {"-renderThreads 65\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        load(c.text);
        if (c.threads)
        {
            Native_Poly2_Startup();
            EXPECT_EQ(Native_Render_Threads(), c.threads);
        }
        else
        {
            // The refused number is read back from the case text because the expected message
            // quotes it: "-renderThreads 65" gives n = 65.
            dword n = 0;
            sscanf(c.text, "-renderThreads %d", &n);
            EXPECT_EQ(Fatal_Text([] { Native_Poly2_Startup(); }),
                      Engine_Error_Text("Native_Bands_Startup : -renderThreads " +
                                        std::to_string(n) +
                                        " is not a number of threads from 1 to 64\n"));
        }
        Args_Free_Memory();
    }
    g_renderThreadsForced = forced;
}

} // namespace
