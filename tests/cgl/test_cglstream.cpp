// The hardware driver's render stream: records, their sharing, and each item's vertices.
#include "cgl/cgl_fixture.h"
#include "drivers/cgl/cglliner.h"
#include "drivers/cgl/cglpolyr.h"
#include "drivers/cgl/cglsprit.h"
#include "drivers/cgl/cgltextr.h"
#include "support/fatal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Adds a texture page and a log folder to the running driver. Items drawn by a test collect in the
// stream until Sent flushes it; tests that loop over cases clear the recorder and reset the stream
// in between, so that one case's records do not count in the next.
class CglStream : public CglDriver
{
  protected:
    void* page = nullptr;
    std::filesystem::path old;
    // Each test logs to "debug.txt" in a folder of its own, so tests run side by side never
    // read each other's lines.
    void SetUp() override
    {
        // The folder changes before the driver starts, so that anything logged during startup
        // would land in the test's own folder too.
        old = std::filesystem::current_path();
        std::filesystem::current_path(Test_Temp_Dir());
        CglDriver::SetUp();
        ASSERT_TRUE(CGL_Texture_Init(8));
        page = Page([](int s, int t) { return (s ^ t) & 0xFF; });
        // Drops the memory probes and the page download, so a test begins with an empty call list.
        g_cglRecorder.calls.clear();
    }
    void TearDown() override
    {
        CglDriver::TearDown();
        std::filesystem::current_path(old);
    }
    // The first line the stream logged in "debug.txt".
    static std::string Debug_First_Line()
    {
        // A missing file gives a marker text, so a failed comparison tells it apart from an empty
        // log. fgets keeps the line end, which is why the expected texts finish with a newline.
        FILE* fp = fopen("debug.txt", "r");
        if (!fp)
            return "<no debug.txt>";
        char line[64] = "";
        if (!fgets(line, sizeof line, fp))
            line[0] = 0;
        fclose(fp);
        return line;
    }
    // Flushes what is pending and returns the records of every send since the recorder was last
    // cleared, including sends the driver made early by itself.
    std::vector<RecordCopy> Sent()
    {
        CGL_Stream_Flush();
        return g_cglRecorder.Records();
    }
};

// Draws two triangles in a row and counts the records. Flat and unshaded differ in flags but give
// the same property bits, so they share; opaque and masked have equal properties but different
// environments, so they split.
TEST_F(CglStream, ItemsShareARecordOnlyWhenKindEnvironmentAndPropertiesAgree)
{
    const udword T = POLY_TEXTURED;
    struct Case
    {
        const char* what;
        udword first, second;
        bool samePage;
        size_t records;
    };
    const Case cases[] = {
        {"flat and unshaded", T, T | POLY_FLAT, true, 1},
        {"opaque and translucent", T | POLY_FLAT, T | POLY_FLAT | POLY_TRANSLUCENT, true, 2},
        {"opaque and masked", T, T | POLY_MASKED, true, 2},
        {"flat and Gouraud", T | POLY_FLAT, T | POLY_GOURAUD, true, 2},
        {"untextured alike", POLY_FLAT, 0, true, 1},
        {"another page", T, T, false, 2},
    };
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        void* other = c.samePage ? page : Page([](int, int) { return 5; });
        g_cglRecorder.calls.clear();
        TestPoly a(c.first, Triangle(10), 7, 0x4000, page);
        TestPoly b(c.second, Triangle(40), 7, 0x4000, other);
        CGL_Poly2_Render(&a.poly);
        CGL_Poly2_Render(&b.poly);
        auto sent = Sent();
        EXPECT_EQ(sent.size(), c.records) << c.what;
        // Two triangles make six vertices however they are divided, so a vertex lost or doubled at
        // a record change shows here.
        size_t verts = 0;
        for (const RecordCopy& r : sent)
            verts += r.fix.vertexCount;
        EXPECT_EQ(verts, 6u) << c.what;
        CGL_Stream_Reset();
    }
}

TEST_F(CglStream, RecordFieldsFollowTheRenderFlags)
{
    struct Case
    {
        udword flags;
        uint32_t property;
    };
    const Case cases[] = {
        {0, 0},
        {POLY_GOURAUD, CGL_PROP_SHADE},
        {POLY_TRANSLUCENT | POLY_FLAT, CGL_PROP_BLEND},
        {POLY_FOG | POLY_GOURAUD, CGL_PROP_LOGICOPS | CGL_PROP_SHADE},
        {POLY_TEXTURED | POLY_PERSPECTIVE, CGL_PROP_TEXTURE | CGL_PROP_PERSPECTIVE},
        {POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG,
         CGL_PROP_TEXTURE | CGL_PROP_BLEND | CGL_PROP_LOGICOPS},
        {POLY_TEXTURED | POLY_FOG, CGL_PROP_TEXTURE | CGL_PROP_LOGICOPS},
        // POLY_FOG without a fog filler in software: drawn as without it, opaque or glass.
        {POLY_FOG | POLY_FLAT, 0},
        {POLY_TRANSLUCENT | POLY_FOG, CGL_PROP_BLEND},
        {POLY_TEXTURED | POLY_MASKED | POLY_FOG, CGL_PROP_TEXTURE},
    };
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        TestPoly a(c.flags, Triangle(), 7, 0x4000, page);
        CGL_Poly2_Render(&a.poly);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        const CGL_RENDERFIX& f = sent[0].fix;
        EXPECT_EQ(f.operation, 1u);
        EXPECT_EQ(f.primitive, CGL_TRIANGLES);
        EXPECT_EQ(f.property, c.property) << "flags " << c.flags;
        EXPECT_EQ(f.depth, nullptr);
        EXPECT_EQ(f.stencil, nullptr);
        EXPECT_EQ(f.depthCue, nullptr);
        EXPECT_EQ(sent[0].blend.sourceAlpha, 128);
        EXPECT_EQ(f.vertices, &Vertex2d[0]);
        EXPECT_EQ(f.colours, &vColour[0]);
        bool perspective = c.flags & POLY_PERSPECTIVE;
        EXPECT_EQ(f.texture3d, perspective ? &Texture3d[0] : nullptr);
        EXPECT_EQ(f.texture2d, perspective ? nullptr : &Texture2d[0]);
        EXPECT_EQ(sent[0].hasEnv, (c.flags & POLY_TEXTURED) != 0);
        CGL_Stream_Reset();
    }
}

TEST_F(CglStream, APentagonIsAFanOfThreeTriangles)
{
    std::vector<Vert2> v;
    const dword xs[] = {100, 120, 130, 110, 90}, ys[] = {100, 105, 120, 135, 120};
    for (int i = 0; i < 5; i++)
        v.push_back({xs[i], ys[i], 50, 0, 0, 0, nullptr, 0});
    TestPoly p(0, v);
    CGL_Poly2_Render(&p.poly);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].fix.vertexCount, 9u);
    // The fan from corner 0. Corners between two right edges move a sliver (1/64) right,
    // the one between two left edges nearly a pixel (63/64) left; the top and the bottom go
    // where their moved edges cross, less than a row up or down.
    const int order[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (int i = 0; i < 9; i++)
    {
        int k = order[i];
        dword dx = sent[0].vertices[i].x - (xs[k] << 16),
              dy = sent[0].vertices[i].y - (ys[k] << 16);
        if (k == 1 || k == 2)
        {
            EXPECT_TRUE(dx == 1024 && dy == 0) << i;
        }
        else if (k == 4)
        {
            EXPECT_TRUE(dx == -64512 && dy == 0) << i;
        }
        else
        {
            EXPECT_TRUE(dx > -65536 && dx < 65536) << i << ": " << dx;
            EXPECT_TRUE(k == 0 ? dy < 0 && dy > -65536 : dy > 0 && dy < 65536) << i << ": " << dy;
        }
    }
}

// The left edge moves nearly a pixel (63/64) left and the top edge a sliver (1/64) up, as
// the software starts a span at the left edge's x rounded down and draws the top row; the
// right and bottom edges move a sliver out where the software draws the last column and row,
// and in to the one before where it leaves them out (translucent and fog spans; their
// perspective spans keep the last column).
TEST_F(CglStream, EdgesMoveToTakeTheSoftwareFillersPixels)
{
    constexpr dword OUT = 1024, IN = -64512;
    struct Case
    {
        udword flags;
        dword right, bottom;
    };
    const Case cases[] = {
        {0, OUT, OUT},
        {POLY_TEXTURED | POLY_GOURAUD, OUT, OUT},
        {POLY_TRANSLUCENT | POLY_FLAT, IN, -OUT},
        {POLY_TEXTURED | POLY_PERSPECTIVE | POLY_TRANSLUCENT, OUT, -OUT},
        {POLY_FOG | POLY_GOURAUD, IN, -OUT},
        // Not a fog class: the software fills it opaque.
        {POLY_FOG | POLY_FLAT, OUT, OUT},
    };
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        CGL_Stream_Reset();
        TestPoly a(c.flags,
                   {{10, 10, 50, 0, 0, 0, nullptr, 0},
                    {20, 10, 50, 0, 0, 0, nullptr, 0},
                    {20, 30, 50, 0, 0, 0, nullptr, 0},
                    {10, 30, 50, 0, 0, 0, nullptr, 0}},
                   7, 0x4000, page);
        CGL_Poly2_Render(&a.poly);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << "flags " << c.flags;
        ASSERT_EQ(sent[0].fix.vertexCount, 6u);
        EXPECT_EQ(sent[0].vertices[0].x, (10 << 16) + IN) << "flags " << c.flags;
        EXPECT_EQ(sent[0].vertices[0].y, (10 << 16) - OUT) << "flags " << c.flags;
        EXPECT_EQ(sent[0].vertices[2].x, (20 << 16) + c.right) << "flags " << c.flags;
        EXPECT_EQ(sent[0].vertices[2].y, (30 << 16) + c.bottom) << "flags " << c.flags;
    }
}

// A moved corner takes the texel coordinates and shade of the place it moves to, so the
// texture and the shading stay where the software draws them: here 1 texel a pixel both ways
// and a shade rising 12.8 levels a pixel to the right.
TEST_F(CglStream, TexelsAndShadesFollowTheMovedCorners)
{
    TestPoly a(POLY_TEXTURED | POLY_GOURAUD,
               {{10, 10, 50, 0, 0, 0x2000, nullptr, 0},
                {20, 10, 50, 10 << 14, 0, 0x6000, nullptr, 0},
                {20, 30, 50, 10 << 14, 20 << 14, 0x6000, nullptr, 0},
                {10, 30, 50, 0, 20 << 14, 0x2000, nullptr, 0}},
               7, 0, page);
    CGL_Poly2_Render(&a.poly);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The top left corner went 63/64 left and 1/64 up; the bottom right 1/64 right and down.
    EXPECT_EQ(sent[0].tex2[0].s, -64512);
    EXPECT_EQ(sent[0].tex2[0].t, -1024);
    EXPECT_EQ(sent[0].colours[0].red, 51); // 64 - 12.8 x 63/64
    EXPECT_EQ(sent[0].tex2[2].s, (10 << 16) + 1024);
    EXPECT_EQ(sent[0].tex2[2].t, (20 << 16) + 1024);
    EXPECT_EQ(sent[0].colours[2].red, 192); // 192.2
}

// Rings of any shape the queue may hold (sharp, flat, with repeated and lined-up corners,
// clockwise or not) move no corner further than a row up or down, nor sideways further than
// the crossing's bound, and keep q positive.
TEST_F(CglStream, CornersOfAnyRingStayNearWhereTheyWere)
{
    uint32_t seed = 12345;
    auto Next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    const udword kinds[] = {0, POLY_TRANSLUCENT | POLY_FLAT, POLY_TEXTURED | POLY_GOURAUD,
                            POLY_TEXTURED | POLY_PERSPECTIVE, POLY_FOG | POLY_GOURAUD};
    for (int round = 0; round < 400; round++)
    {
        g_cglRecorder.calls.clear();
        CGL_Stream_Reset();
        dword n = 3 + Next(6);
        std::vector<Vert2> v;
        for (dword i = 0; i < n; i++)
        {
            // Now and then a corner repeats the one before or lies on a line through two.
            dword x = 100 + Next(200), y = 100 + Next(200);
            if (i > 0 && Next(5) == 0)
                x = v.back().x, y = v.back().y;
            v.push_back({x, y, 50 + (dword)Next(4000), (dword)Next(256) << 14,
                         (dword)Next(256) << 14, (dword)Next(0x8000), nullptr, 0});
        }
        udword flags = kinds[round % 5];
        TestPoly p(flags, v, 7, 0x4000, page);
        CGL_Poly2_Render(&p.poly);
        for (const RecordCopy& r : Sent())
            for (size_t i = 0; i < r.vertices.size(); i++)
            {
                bool near = false;
                for (const Vert2& c : v)
                {
                    int64_t dx = r.vertices[i].x - ((int64_t)c.x << 16);
                    int64_t dy = r.vertices[i].y - ((int64_t)c.y << 16);
                    near = near ||
                           (dy > -65536 && dy < 65536 && dx >= -64 * 65536 && dx <= 64 * 65536);
                }
                ASSERT_TRUE(near) << "round " << round << ", vertex " << i;
                if (!r.tex3.empty())
                {
                    ASSERT_GT(r.tex3[i].q, 0) << "round " << round;
                }
            }
    }
}

// A polygon of two corners still leaves a record in the stream, but with a vertex count of 0, so
// indexing the first record is valid here.
TEST_F(CglStream, TooFewVerticesAreLoggedAndNotSent)
{
    std::vector<Vert2> two = Triangle();
    two.pop_back();
    TestPoly p(0, two);
    CGL_Poly2_Render(&p.poly);
    EXPECT_EQ(Sent()[0].fix.vertexCount, 0u);
    EXPECT_EQ(Debug_First_Line(), "Less than 3 verts so exit\n");
}

// The status returned by the table call appears as a number in the log line.
TEST_F(CglStream, AFailedSendIsLoggedAndTheFrameGoesOn)
{
    g_cglRecorder.failCall = "sendStream";
    g_cglRecorder.failStatus = 6;
    TestPoly p(0, Triangle());
    CGL_Poly2_Render(&p.poly);
    CGL_Stream_Flush();
    EXPECT_EQ(Debug_First_Line(), "Error sending stream return 6\n");
    // The two indices meet after the flush, so the records of the failed send are not left pending
    // for another try.
    EXPECT_EQ(NextStreamRFix, CurentRFix);
}

// Checks which input sets the vertex colour: g for Gouraud, the polygon's shade for flat, the
// palette entry alone for unshaded. Untextured shading scales the palette colour, while textured
// shading gives a grey for the texels to be multiplied by.
TEST_F(CglStream, VertexColoursByShadingAndTexture)
{
    const CGL_COLOR pal = g_CGLPallet[7];
    // Shade is a fraction of 0x8000, so 0x4000 halves a component: 200 x 0x4000 >> 15 = 100. The
    // initialiser goes in the order blue, green, red, alpha.
    auto scaled = [&](udword shade) {
        return CGL_COLOR{(uint8_t)(pal.blue * shade >> 15), (uint8_t)(pal.green * shade >> 15),
                         (uint8_t)(pal.red * shade >> 15), 0};
    };
    struct Case
    {
        const char* what;
        udword flags;
        dword g;
        uword shade;
        CGL_COLOR want;
    };
    // Shades are capped at 0x7F00 and lose their low byte: 0x8000 becomes 0x7F00 and 0x4080
    // becomes 0x4000. For textured items the grey is the shade >> 7, so 0x4000 gives 128 and the
    // capped 0xC000 gives 0x7F00 >> 7 = 254.
    const Case cases[] = {
        {"Gouraud g 0x8000 untextured", POLY_GOURAUD, 0x8000, 0, scaled(0x7F00)},
        {"Gouraud g 0x4080 untextured", POLY_GOURAUD, 0x4080, 0, scaled(0x4000)},
        {"flat untextured", POLY_FLAT, 0x8000, 0x2000, scaled(0x2000)},
        {"unshaded untextured", 0, 0x8000, 0x2000, pal},
        {"textured Gouraud", POLY_TEXTURED | POLY_GOURAUD, 0x4000, 0, {128, 128, 128, 128}},
        {"textured flat, bright", POLY_TEXTURED | POLY_FLAT, 0, 0xC000, {254, 254, 254, 128}},
        {"textured unshaded", POLY_TEXTURED, 0x4000, 0x4000, pal},
    };
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        std::vector<Vert2> v = Triangle();
        // With the same g at each corner, a single expected colour fits every vertex of the
        // record.
        for (Vert2& k : v)
            k.g = c.g;
        TestPoly p(c.flags, v, 7, c.shade, page);
        CGL_Poly2_Render(&p.poly);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        for (const CGL_COLOR& k : sent[0].colours)
        {
            EXPECT_EQ(k.red, c.want.red) << c.what;
            EXPECT_EQ(k.green, c.want.green) << c.what;
            EXPECT_EQ(k.blue, c.want.blue) << c.what;
            EXPECT_EQ(k.alpha, c.want.alpha) << c.what;
        }
        CGL_Stream_Reset();
    }
}

TEST_F(CglStream, TexelCoordinatesLinearPerspectiveAndTiled)
{
    // s 200.5 and t 255 in 18.14 at three depths: q = minz / z.
    std::vector<Vert2> v = {{10, 10, 1000, 200 << 14 | 0x2000, 255 << 14, 0, nullptr, 0},
                            {50, 10, 2000, 200 << 14 | 0x2000, 255 << 14, 0, nullptr, 0},
                            {50, 50, 4000, 200 << 14 | 0x2000, 255 << 14, 0, nullptr, 0}};
    TestPoly lin(POLY_TEXTURED, v, 7, 0, page);
    CGL_Poly2_Render(&lin.poly);
    TestPoly per(POLY_TEXTURED | POLY_PERSPECTIVE, v, 7, 0, page);
    CGL_Poly2_Render(&per.poly);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].tex2[0].s, 200 << 16 | 0x8000);
    EXPECT_EQ(sent[0].tex2[0].t, 255 << 16);
    // q follows the corner's move along its plane (under a pixel: 2 % here at most); the
    // texel s q / q stays 200.5 and t 255 (s q and t q at 8 fraction bits; 255 x 1.0 runs past
    // 32 bits in the product).
    const CGL_TYPE qs[3] = {65536, 32768, 16384};
    for (int i = 0; i < 3; i++)
    {
        const CGL_TEXTURE3D& e = sent[1].tex3[i];
        EXPECT_NEAR(e.q, qs[i], qs[0] / 50) << i;
        EXPECT_NEAR((double)e.s / e.q, 200.5, 1.0 / 128) << i;
        EXPECT_NEAR((double)e.t / e.q, 255.0, 1.0 / 128) << i;
    }

    // A tile of 32 x 32 at (64, 96): linear s is relative to its origin; perspective s is
    // also taken from the polygon's least s rounded down to a tile.
    g_cglRecorder.calls.clear();
    CGL_Stream_Reset();
    const udword tiling = 0x6040u << 16 | 0x1F1F;
    std::vector<Vert2> w = {{10, 10, 1000, 100 << 14, 70 << 14, 0, nullptr, 0},
                            {50, 10, 1000, 100 << 14, 70 << 14, 0, nullptr, 0},
                            {50, 50, 2000, 100 << 14, 70 << 14, 0, nullptr, 0}};
    TestPoly tl(POLY_TEXTURED | POLY_TILED, w, 7, 0, page, tiling);
    CGL_Poly2_Render(&tl.poly);
    TestPoly tp(POLY_TEXTURED | POLY_TILED | POLY_PERSPECTIVE, w, 7, 0, page, tiling);
    CGL_Poly2_Render(&tp.poly);
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].tex2[0].s, (100 - 64) << 16);
    EXPECT_EQ(sent[0].tex2[0].t, (70 - 96) << 16);
    EXPECT_EQ(sshift, 96 << 14);
    EXPECT_EQ(tshift, 64 << 14);
    const CGL_TEXTURE3D& e = sent[1].tex3[2];
    EXPECT_NEAR(e.q, 32768, 32768 / 40); // q's change over a pixel
    EXPECT_NEAR((double)e.s / e.q, (100 - 96) - 64, 1.0 / 128);
    EXPECT_NEAR((double)e.t / e.q, (70 - 64) - 96, 1.0 / 128);
}

TEST_F(CglStream, ItemsOffTheScreenOrWithoutAPageAreSkipped)
{
    std::vector<Vert2> v = Triangle();
    v[1].x = 640;
    TestPoly off(0, v);
    CGL_Poly2_Render(&off.poly);
    TestPoly nopage(POLY_TEXTURED, Triangle(), 7, 0, nullptr);
    CGL_Poly2_Render(&nopage.poly);
    // Anticlockwise on the screen, or with every corner on one line: the software draws
    // nothing of either.
    std::vector<Vert2> back = Triangle();
    std::swap(back[1], back[2]);
    TestPoly anticlockwise(0, back);
    CGL_Poly2_Render(&anticlockwise.poly);
    std::vector<Vert2> flat = Triangle();
    flat[2].x = 50;
    flat[2].y = 10;
    TestPoly line(0, flat);
    CGL_Poly2_Render(&line.poly);
    EXPECT_TRUE(Sent().empty());
}

// Lines of different colours share a record because the colour goes with each vertex. Their ends
// stay on whole pixels, without the 1/64 shift that opaque polygons get.
TEST_F(CglStream, LinesGoInPairsOfVerticesOfOneRecord)
{
    Line2 a = {0x100, 9, 1, 2, 3, 4}, b = {0x100, 200, 639, 479, 0, 0};
    CGL_Line2_Render(&a);
    CGL_Line2_Render(&b);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const RecordCopy& r = sent[0];
    EXPECT_EQ(r.fix.primitive, CGL_LINES);
    EXPECT_EQ(r.fix.property, 0u);
    EXPECT_FALSE(r.hasEnv);
    EXPECT_EQ(r.fix.blend, nullptr);
    EXPECT_EQ(r.fix.texture2d, nullptr);
    ASSERT_EQ(r.fix.vertexCount, 4u);
    const int want[4][2] = {{1, 2}, {3, 4}, {639, 479}, {0, 0}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(r.vertices[i].x, want[i][0] << 16);
        EXPECT_EQ(r.vertices[i].y, want[i][1] << 16);
        EXPECT_EQ(r.colours[i].red, g_CGLPallet[i < 2 ? 9 : 200].red);
    }
}

// A sprite is sent as two opposite corners, so two sprites in one record make four vertices. The
// masked environment is used for each of these flag words, and bit 0x08 adds blending.
TEST_F(CglStream, SpritesAreTexturedMaskedCornerPairsIn16Dot16)
{
    struct Case
    {
        udword flags;
        uint32_t property;
    };
    // Part rendering's sprites come without the texture flag; 0x02 and 0x04 do not split.
    const Case cases[] = {{0x300, CGL_PROP_TEXTURE},
                          {0x301, CGL_PROP_TEXTURE},
                          {0x308, CGL_PROP_TEXTURE | CGL_PROP_BLEND}};
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        Sprite2 a = {c.flags, (ubyte*)page, 10, 20, 41, 52, 0x1080, 0x2000, 0x3000, 0x4000};
        Sprite2 b = a;
        b.flags |= 0x06;
        CGL_Sprite_Render(&a);
        CGL_Sprite_Render(&b);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u);
        const RecordCopy& r = sent[0];
        EXPECT_EQ(r.fix.primitive, CGL_RECTS);
        EXPECT_EQ(r.fix.property, c.property);
        ASSERT_TRUE(r.hasEnv);
        EXPECT_EQ(r.env.overlay, 1u);
        ASSERT_EQ(r.fix.vertexCount, 4u);
        EXPECT_EQ(r.vertices[0].x, 10 << 16);
        EXPECT_EQ(r.vertices[1].y, 52 << 16);
        // Sprite texels come in 8.8 and are shifted up by 8: 0x1080 is 16.5, which is 0x108000 in
        // 16.16.
        EXPECT_EQ(r.tex2[0].s, 0x10 << 16 | 0x8000);
        EXPECT_EQ(r.tex2[0].t, 0x20 << 16);
        EXPECT_EQ(r.tex2[1].s, 0x30 << 16);
        EXPECT_EQ(r.tex2[1].t, 0x40 << 16);
        EXPECT_EQ(r.colours[0].alpha, 255);
        CGL_Stream_Reset();
    }
}

// Text writes its pixels straight to the screen, so the pending polygon must go out first; sent
// later, it would be drawn over the text.
TEST_F(CglStream, TextSendsTheStreamFirstThenItsPixels)
{
    // A font of one 2 x 2 glyph for the character '!' (code 33, record 2).
    std::vector<ubyte> font(8 * 3 + 4, 0);
    FontChar* chars = (FontChar*)font.data();
    // The glyph is drawn 1 pixel right of the pen and moves it on by 3, so the two characters at x
    // = 100 begin at 101 and 104. The 24 is the offset of its four bytes, just after three records
    // of 8 bytes.
    chars[2] = {2, 2, 1, 0, 3, 0, 24};
    const ubyte glyph[4] = {5, 0, 0, 6};
    memcpy(&font[24], glyph, 4);
    std::vector<ubyte> item(sizeof(Text2) + 8, 0);
    Text2* t = (Text2*)item.data();
    t->flags = 0x200 | TEXT_MASKED;
    t->x = 100;
    t->y = 200;
    t->font = font.data();
    strcpy(Text2_String(t), "!!");

    TestPoly p(0, Triangle());
    CGL_Poly2_Render(&p.poly);
    CGL_Text2_Render(t);
    EXPECT_EQ(g_cglRecorder.Names(), "sendStream putPixel putPixel putPixel putPixel");
    auto px = g_cglRecorder.Named("putPixel");
    const int want[4][3] = {{101, 200, 5}, {102, 201, 6}, {104, 200, 5}, {105, 201, 6}};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(px[i]->args[0], want[i][0] << 16);
        EXPECT_EQ(px[i]->args[1], want[i][1] << 16);
        EXPECT_EQ(px[i]->colour.red, g_CGLPallet[want[i][2]].red);
    }
    // Unmasked, the zero pixels are drawn too.
    g_cglRecorder.calls.clear();
    t->flags = 0x200;
    CGL_Text2_Render(t);
    // Two glyphs of 2 x 2 make 8 pixels, against 4 when zeros are left out.
    EXPECT_EQ(g_cglRecorder.Named("putPixel").size(), 8u);
}

// Draws more than one frame's storage holds, so the driver has to send in the middle. The early
// sends and the last flush are added up, and the total must equal what was drawn.
TEST_F(CglStream, AFullFrameIsSentEarlyAndNothingIsLost)
{
    // 1200 items alternating two kinds need 1200 records; 2000 pentagons need 18000 vertices.
    struct Case
    {
        int items;
        bool alternate;
        size_t vertices;
    };
    const Case cases[] = {{1200, true, 1200 * 3}, {2000, false, 2000 * 9}};
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        CGL_Stream_Reset();
        std::vector<Vert2> pent;
        const dword xs[] = {100, 120, 130, 110, 90}, ys[] = {100, 105, 120, 135, 120};
        for (int i = 0; i < 5; i++)
            pent.push_back({xs[i], ys[i], 50, 0, 0, 0, nullptr, 0});
        TestPoly a(0, c.alternate ? Triangle() : pent);
        TestPoly b(POLY_TRANSLUCENT, Triangle());
        for (int i = 0; i < c.items; i++)
        {
            CGL_Poly2_Render(c.alternate && (i & 1) ? &b.poly : &a.poly);
            // FreeVertex may equal the limit, as a full array has its next free slot there.
            // CurentRFix is the index of a record in use, so it must stay below its limit.
            ASSERT_LE(FreeVertex, (int)CGL_MAX_VERTS);
            ASSERT_LT(CurentRFix, (int)CGL_MAX_RFIX);
        }
        auto sent = Sent();
        size_t verts = 0;
        for (const RecordCopy& r : sent)
        {
            verts += r.fix.vertexCount;
            // An early send must fall between triangles; a count not divisible by 3 would mean
            // that one was cut in two.
            EXPECT_EQ(r.fix.vertexCount % 3, 0u);
        }
        EXPECT_EQ(verts, c.vertices);
        for (const CglCall* s : g_cglRecorder.Named("sendStream"))
            EXPECT_LE(s->args[0], (int64_t)CGL_MAX_RFIX);
    }
}

} // namespace

namespace {

// The pick is made during the render call, so nothing needs to be flushed. The two ints serve as
// distinct addresses for sourcePoly, which is the value handed back.
TEST_F(CglStream, ThePolygonUnderTheSelectionPointIsPickedAsInSoftware)
{
    // Two overlapping squares (10..30 and 20..40): the later one drawn wins where both are.
    int a = 1, b = 2;
    auto square = [](dword x0, dword y0, dword x1, dword y1) {
        return std::vector<Vert2>{{x0, y0, 50, 0, 0, 0, nullptr, 0},
                                  {x1, y0, 50, 0, 0, 0, nullptr, 0},
                                  {x1, y1, 50, 0, 0, 0, nullptr, 0},
                                  {x0, y1, 50, 0, 0, 0, nullptr, 0}};
    };
    TestPoly first(0, square(10, 10, 30, 30)), second(0, square(20, 20, 40, 40));
    first.poly.sourcePoly = &a;
    second.poly.sourcePoly = &b;
    struct Case
    {
        dword x, y;
        void* want;
    };
    // The point (40, 40) still hits the second square, so the right and bottom edges belong to it,
    // while 41 is outside. The point (35, 12) lies right of the first square and above the second.
    const Case cases[] = {{15, 15, &a},      {25, 25, &b},      {30, 30, &b},    {40, 40, &b},
                          {35, 12, nullptr}, {41, 30, nullptr}, {25, 9, nullptr}};
    for (const Case& c : cases)
    {
        // The x of the point is in 18.14 but y is in whole pixels.
        g_selectX = c.x << 14;
        g_selectY = c.y;
        // A miss leaves the variable as it was, so it is cleared to keep an earlier hit from
        // showing.
        g_selectedPoly = nullptr;
        CGL_Poly2_Render(&first.poly);
        CGL_Poly2_Render(&second.poly);
        EXPECT_EQ(g_selectedPoly, c.want) << c.x << "," << c.y;
    }
    // These globals outlive the test, so the point is put back off the screen for the tests that
    // follow.
    g_selectX = g_selectY = -1;
}

} // namespace
