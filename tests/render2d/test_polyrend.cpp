// Coverage rules and per-pixel values of the polygon rasterizer.
#include "raster_fixture.h"

namespace {

class PolyRend : public RasterTest
{
};

// Spans actually covered, row by row: first and last column of every row with a pixel.
struct RowSpan
{
    int y, x0, x1;
    bool operator==(const RowSpan&) const = default;
};

std::vector<RowSpan> Spans(const std::vector<ubyte>& screen, int w, int h)
{
    std::vector<RowSpan> out;
    for (int y = 0; y < h; y++)
    {
        int x0 = -1, x1 = -1;
        for (int x = 0; x < w; x++)
            if (screen[(size_t)y * w + x])
            {
                if (x0 < 0)
                    x0 = x;
                x1 = x;
            }
        if (x0 >= 0)
            out.push_back({y, x0, x1});
    }
    return out;
}

TEST_F(PolyRend, ClockwiseTriangleFillsToTheRightEdgeAndReversedDrawsNothing)
{
    Draw(Make_Poly(0, {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}}));
    std::vector<RowSpan> want;
    for (int i = 0; i < 10; i++)
        want.push_back({i, i, 10});
    EXPECT_EQ(Spans(screen, W, H), want);

    screen.assign(screen.size(), 0);
    Draw(Make_Poly(0, {{10, 10, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(Count_Not(0), 0);
}

TEST_F(PolyRend, OpaqueSquaresCoverBothEndsAndTranslucentOnesNeither)
{
    memset(page, 200, 65536);
    struct Case
    {
        const char* what;
        udword flags;
        int lastX, lastY; // last column and row covered
    };
    const Case cases[] = {
        {"opaque", 0, 20, 20},
        {"translucent", POLY_TRANSLUCENT, 19, 19},
        {"flat", POLY_FLAT, 20, 20},
        {"flat translucent", POLY_FLAT | POLY_TRANSLUCENT, 19, 19},
        {"textured translucent", POLY_TEXTURED | POLY_TRANSLUCENT, 19, 19},
        {"fog", POLY_GOURAUD | POLY_FOG, 19, 19},
        {"perspective", POLY_TEXTURED | POLY_PERSPECTIVE, 20, 20},
        // Perspective translucent spans keep both end columns but not the bottom row.
        {"perspective translucent", POLY_TEXTURED | POLY_PERSPECTIVE | POLY_TRANSLUCENT, 20, 19},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        screen.assign(screen.size(), 0);
        Draw(Make_Poly(c.flags, {{10, 10, 100, 0, 0, 0x8000},
                                 {20, 10, 100, 10 << 14, 0, 0x8000},
                                 {20, 20, 100, 10 << 14, 10 << 14, 0x8000},
                                 {10, 20, 100, 0, 10 << 14, 0x8000}}));
        std::vector<RowSpan> want;
        for (int y = 10; y <= c.lastY; y++)
            want.push_back({y, 10, c.lastX});
        EXPECT_EQ(Spans(screen, W, H), want);
    }
}

TEST_F(PolyRend, TranslucentSquaresSharingAnEdgeBlendNoPixelTwice)
{
    // Over a background of 100, colour 200 blends to 150 once and to 175 twice.
    screen.assign(screen.size(), 100);
    Draw(Make_Poly(
        POLY_TRANSLUCENT,
        {{10, 10, 0, 0, 0, 0}, {20, 10, 0, 0, 0, 0}, {20, 20, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0}},
        200));
    Draw(Make_Poly(
        POLY_TRANSLUCENT,
        {{20, 10, 0, 0, 0, 0}, {30, 10, 0, 0, 0, 0}, {30, 20, 0, 0, 0, 0}, {20, 20, 0, 0, 0, 0}},
        200));
    int blended = 0;
    for (ubyte p : screen)
    {
        EXPECT_NE(p, 175);
        blended += p == 150;
    }
    EXPECT_EQ(blended, 20 * 10);
}

TEST_F(PolyRend, GuardSkipsVerticesOffTheScreenAndFlagsAbove255)
{
    struct Case
    {
        const char* what;
        udword flags;
        dword x, y; // the third vertex
    };
    const Case cases[] = {
        {"x at the width", 0, W, 10},   {"y at the height", 0, 10, H},  {"x negative", 0, -1, 10},
        {"flags 0x110", 0x110, 10, 10}, {"flags 0x100", 0x100, 10, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        screen.assign(screen.size(), 0);
        Poly2* p =
            Make_Poly(c.flags, {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {c.x, c.y, 0, 0, 0, 0}});
        Native_Poly2_Render(p);
        EXPECT_EQ(Count_Not(0), 0);
    }
    // The same triangle inside the screen does draw, so the cases above test the guard.
    Native_Poly2_Render(
        Make_Poly(0, {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}}));
    EXPECT_GT(Count_Not(0), 0);
}

TEST_F(PolyRend, PolygonOnOneRowDrawsNothing)
{
    Draw(Make_Poly(0, {{0, 5, 0, 0, 0, 0}, {10, 5, 0, 0, 0, 0}, {20, 5, 0, 0, 0, 0}}));
    EXPECT_EQ(Count_Not(0), 0);
}

TEST_F(PolyRend, RenderFlagsMaskIsAppliedByTheQueueEntry)
{
    // With every flag but translucency allowed, a translucent square draws opaque.
    g_polyRenderFlags = ~POLY_TRANSLUCENT;
    screen.assign(screen.size(), 100);
    Native_Poly2_Render(Make_Poly(
        POLY_TRANSLUCENT,
        {{10, 10, 0, 0, 0, 0}, {20, 10, 0, 0, 0, 0}, {20, 20, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0}},
        200));
    g_polyRenderFlags = 0xFFFFFFFF;
    EXPECT_EQ(At(20, 20), 200);
}

TEST_F(PolyRend, ShadingTexturingMaskingAndTilingPerPixel)
{
    // Square 0..8 by 0..8, s = x and t = y in texels, so the texel at (x, y) is x ^ y.
    auto square = [&](udword flags, dword g, uword colour, uword shade, udword tiling) {
        screen.assign(screen.size(), 50);
        Draw(Make_Poly(flags,
                       {{0, 0, 1, 0, 0, g},
                        {8, 0, 1, 8 << 14, 0, g},
                        {8, 8, 1, 8 << 14, 8 << 14, g},
                        {0, 8, 1, 0, 8 << 14, g}},
                       colour, shade, tiling));
    };
    struct Case
    {
        const char* what;
        udword flags;
        dword g;
        uword colour, shade;
        udword tiling;
        int x, y, want;
    };
    const Case cases[] = {
        {"ucol", 0, 0, 77, 0, 0, 3, 3, 77},
        {"fcol at half", POLY_FLAT, 0, 80, 0x4000, 0, 3, 3, 40},
        {"gcol at double", POLY_GOURAUD, 0xFF00, 80, 0, 0, 3, 3, 159},
        {"ucol_tx", POLY_TRANSLUCENT, 0, 150, 0, 0, 3, 3, 100},
        {"utex", POLY_TEXTURED, 0, 0, 0, 0, 5, 3, 5 ^ 3},
        {"ftex", POLY_TEXTURED | POLY_FLAT, 0, 0, 0x4000, 0, 6, 2, (6 ^ 2) / 2},
        {"gtex", POLY_TEXTURED | POLY_GOURAUD, 0x4000, 0, 0, 0, 6, 2, (6 ^ 2) / 2},
        {"utex_tx", POLY_TEXTURED | POLY_TRANSLUCENT, 0, 0, 0, 0, 6, 2, (50 + (6 ^ 2)) / 2},
        {"utex_mask keeps the screen on texel 0", POLY_TEXTURED | POLY_MASKED, 0, 0, 0, 0, 4, 4,
         50},
        {"utex_mask draws other texels", POLY_TEXTURED | POLY_MASKED, 0, 0, 0, 0, 4, 5, 1},
        // Tile 4 x 4 at s 16, t 32: texel (x & 3) + 16, (y & 3) + 32.
        {"uttex", POLY_TEXTURED | POLY_TILED, 0, 0, 0, 0x20100303, 6, 5, (2 + 16) ^ (1 + 32)},
        {"fog on a flat flag keeps the flat filler", POLY_FLAT | POLY_FOG, 0, 80, 0x4000, 0, 3, 3,
         40},
        {"gcol_fog", POLY_GOURAUD | POLY_FOG, 0x8000, 20, 0, 0, 3, 3, 70},
        {"utex_fog", POLY_TEXTURED | POLY_FOG, 0, 0, 0, 0, 6, 2, 50 + (6 ^ 2)},
        {"utex_fog_tx", POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG, 0, 0, 0, 0, 6, 2,
         50 * (6 ^ 2) / 256},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        square(c.flags, c.g, c.colour, c.shade, c.tiling);
        EXPECT_EQ(At(c.x, c.y), c.want);
    }
}

int Shade(int level, int colour) { return g_shadeTable[level * 256 + colour]; }
int Trans(int screen, int colour) { return g_transTable[screen * 256 + colour]; }

// The fixture's tables are symmetric, so they cannot tell table[screen][colour] from
// table[colour][screen]. These are not: every lookup shows which byte chose the row. The
// span is 40 pixels, so the eight-pixel runs and the single pixels after them are both seen.
TEST_F(PolyRend, TableLookupsTakeTheRowFromTheShadeLevelOrTheScreenPixel)
{
    for (int hi = 0; hi < 256; hi++)
        for (int lo = 0; lo < 256; lo++)
        {
            g_shadeTable[hi * 256 + lo] = (ubyte)(hi * 7 + lo * 3 + 1);
            g_transTable[hi * 256 + lo] = (ubyte)(hi * 5 + lo * 11 + 2);
            g_fogTable[hi * 256 + lo] = (ubyte)(hi * 13 + lo + 3);
            g_mcLightTable[hi * 256 + lo] = (ubyte)(hi + lo * 17 + 4);
        }
    // Colour 77, flat level 0x50, Gouraud level 0x40 everywhere, texel x ^ y, screen x + 100.
    struct Case
    {
        const char* what;
        udword flags;
        int (*want)(int screen, int texel);
    };
    const Case cases[] = {
        {"fcol", POLY_FLAT, [](int, int) { return Shade(0x50, 77); }},
        {"gcol", POLY_GOURAUD, [](int, int) { return Shade(0x40, 77); }},
        {"ucol_tx", POLY_TRANSLUCENT, [](int sc, int) { return Trans(sc, 77); }},
        {"gcol_tx", POLY_GOURAUD | POLY_TRANSLUCENT,
         [](int sc, int) { return Trans(sc, Shade(0x40, 77)); }},
        {"ftex", POLY_TEXTURED | POLY_FLAT, [](int, int tx) { return Shade(0x50, tx); }},
        {"gtex", POLY_TEXTURED | POLY_GOURAUD, [](int, int tx) { return Shade(0x40, tx); }},
        {"utex_tx", POLY_TEXTURED | POLY_TRANSLUCENT, [](int sc, int tx) { return Trans(sc, tx); }},
        {"gtex_tx", POLY_TEXTURED | POLY_GOURAUD | POLY_TRANSLUCENT,
         [](int sc, int tx) { return Trans(sc, Shade(0x40, tx)); }},
        {"pgtex", POLY_TEXTURED | POLY_PERSPECTIVE | POLY_GOURAUD,
         [](int, int tx) { return Shade(0x40, tx); }},
        {"pgtex_tx", POLY_TEXTURED | POLY_PERSPECTIVE | POLY_GOURAUD | POLY_TRANSLUCENT,
         [](int sc, int tx) { return Trans(sc, Shade(0x40, tx)); }},
        {"gcol_fog", POLY_GOURAUD | POLY_FOG,
         [](int sc, int) { return (int)g_fogTable[sc * 256 + Shade(0x40, 77)]; }},
        {"utex_fog", POLY_TEXTURED | POLY_FOG,
         [](int sc, int tx) { return (int)g_fogTable[sc * 256 + tx]; }},
        {"utex_fog_tx", POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG,
         [](int sc, int tx) { return (int)g_mcLightTable[sc * 256 + tx]; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                At(x, y) = (ubyte)(x + 100);
        Draw(Make_Poly(c.flags,
                       {{0, 0, 100, 0, 0, 0x4000},
                        {40, 0, 100, 40 << 14, 0, 0x4000},
                        {40, 8, 100, 40 << 14, 8 << 14, 0x4000},
                        {0, 8, 100, 0, 8 << 14, 0x4000}},
                       77, 0x5000));
        for (int x : {1, 6, 9, 17, 30, 38, 39})
            EXPECT_EQ(At(x, 3), c.want(x + 100, x ^ 3)) << "x " << x;
    }
}

TEST_F(PolyRend, MaskedTextureOfZeroTexelsChangesNothing)
{
    memset(page, 0, 65536);
    for (udword f : {POLY_MASKED, POLY_MASKED | POLY_GOURAUD, POLY_MASKED | POLY_TRANSLUCENT,
                     POLY_MASKED | POLY_PERSPECTIVE, POLY_MASKED | POLY_TILED})
    {
        screen.assign(screen.size(), 9);
        Draw(Make_Poly(POLY_TEXTURED | f, {{0, 0, 100, 0, 0, 0x8000},
                                           {40, 0, 100, 40 << 14, 0, 0x8000},
                                           {40, 20, 200, 40 << 14, 20 << 14, 0x8000},
                                           {0, 20, 200, 0, 20 << 14, 0x8000}}));
        EXPECT_EQ(Count_Not(9), 0) << f;
    }
}

TEST_F(PolyRend, GouraudSpanRunsTheShadeLevelsDownFrom255)
{
    // Colour 128 at level l gives l (the synthetic table is c * l / 128).
    Draw(Make_Poly(POLY_GOURAUD,
                   {{0, 0, 0, 0, 0, 0xFF00},
                    {16, 0, 0, 0, 0, 0},
                    {16, 2, 0, 0, 0, 0},
                    {0, 2, 0, 0, 0, 0xFF00}},
                   128));
    EXPECT_EQ(At(0, 0), 255);
    for (int x = 1; x <= 16; x++)
        EXPECT_LT(At(x, 0), At(x - 1, 0)) << x;
    EXPECT_EQ(At(16, 0), 0);
}

// Texel row 0 holds its column number, so a span's pixels show the s they were drawn with.
class Perspective : public RasterTest
{
  protected:
    void SetUp() override
    {
        RasterTest::SetUp();
        Use_Screen(160, 4);
        for (int s = 0; s < 256; s++)
            page[s] = (ubyte)s;
    }
    // One span on row 0 from x = 0 to n, s from 0 to sEnd texels, depths zL and zR.
    std::vector<int> Span(udword flags, dword n, dword sEnd, dword zL, dword zR)
    {
        screen.assign(screen.size(), 0);
        Draw(Make_Poly(POLY_TEXTURED | flags, {{0, 0, zL, 0, 0, 0x8000},
                                               {n, 0, zR, sEnd << 14, 0, 0x8000},
                                               {n, 1, zR, sEnd << 14, 0, 0x8000},
                                               {0, 1, zL, 0, 0, 0x8000}}));
        std::vector<int> row;
        for (int x = 0; x < g_videoWidth; x++)
            row.push_back(At(x, 0));
        return row;
    }
};

TEST_F(Perspective, FifteenWideSpanIsLinearAndSixteenUsesABlockAndATailPixel)
{
    // n = 15 (16 pixels) is drawn linearly however unequal the depths.
    EXPECT_EQ(Span(POLY_PERSPECTIVE, 15, 30, 100, 4000), Span(0, 15, 30, 100, 4000));
    // n = 16: one block ending on the right end, then the tail pixel there.
    std::vector<int> p = Span(POLY_PERSPECTIVE, 16, 32, 100, 400);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[16], 32);
    EXPECT_EQ(p[17], 0);
    // n = 20: the block ends at the true perspective s = 40 * 16 * 100 / (400 * 4 + 100 * 16)
    // = 20 where the linear span is at 32; inside the block it runs linearly to there.
    p = Span(POLY_PERSPECTIVE, 20, 40, 100, 400);
    std::vector<int> l = Span(0, 20, 40, 100, 400);
    EXPECT_EQ(p[16], 20);
    EXPECT_EQ(l[16], 32);
    EXPECT_EQ(p[8], 10);
    EXPECT_EQ(p[20], 40);
    EXPECT_EQ(p[21], 0);
}

TEST_F(Perspective, LongSpansMatchTrueDivisionAtBlockEnds)
{
    // At x = 16k, s = sEnd * x * zL / (zR * (n - x) + zL * x): exact at every block end.
    const dword n = 100, sEnd = 200, zL = 1000, zR = 3000;
    std::vector<int> p = Span(POLY_PERSPECTIVE, n, sEnd, zL, zR);
    for (int x = 16; x <= 96; x += 16)
    {
        int64_t want = (int64_t)sEnd * x * zL / ((int64_t)zR * (n - x) + (int64_t)zL * x);
        EXPECT_NEAR(p[x], want, 1) << x;
    }
    EXPECT_NEAR(p[n], sEnd, 1);
    EXPECT_EQ(p[n + 1], 0);
}

// A floor from 100 units above: the far edge at row 104, depth 8000, the near one at row 199,
// depth 210. The depth numerator of its side edges passes 2^31 a third of the way down.
TEST_F(Perspective, EdgeDepthsOfAFarFloorAreExact)
{
    Use_Screen(320, 200);
    const dword top = 104, bottom = 199, zFar = 8000, zNear = 210;
    Draw(Make_Poly(POLY_TEXTURED | POLY_PERSPECTIVE,
                   {{100, top, zFar, 0, 0, 0x8000},
                    {220, top, zFar, 128 << 14, 0, 0x8000},
                    {319, bottom, zNear, 128 << 14, 255 << 14, 0x8000},
                    {0, bottom, zNear, 0, 255 << 14, 0x8000}}));
    const int64_t dy = bottom - top;
    int wrong = 0;
    for (int64_t i = 0; i <= dy; i++)
    {
        int64_t d = zNear * dy + i * (zFar - zNear);
        int64_t want = zFar + i * (zNear - zFar) * zFar / d;
        wrong += g_edgeTable[top + i].left.z != want || g_edgeTable[top + i].right.z != want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(g_edgeTable[140].left.z, 532);
}

TEST_F(PolyRend, LaterOfTwoOverlappingPolygonsIsPicked)
{
    int a = 0, b = 0, groupA = 0, groupB = 0;
    g_selectX = 15 << 14;
    g_selectY = 15;
    Poly2* p = Make_Poly(
        0,
        {{10, 10, 0, 0, 0, 0}, {30, 10, 0, 0, 0, 0}, {30, 30, 0, 0, 0, 0}, {10, 30, 0, 0, 0, 0}});
    p->sourcePoly = &a;
    p->sourceGroup = &groupA;
    Draw(p);
    EXPECT_EQ(g_selectedPoly, &a);
    p = Make_Poly(
        0, {{5, 5, 0, 0, 0, 0}, {20, 5, 0, 0, 0, 0}, {20, 20, 0, 0, 0, 0}, {5, 20, 0, 0, 0, 0}});
    p->sourcePoly = &b;
    p->sourceGroup = &groupB;
    Draw(p);
    EXPECT_EQ(g_selectedPoly, &b);
    EXPECT_EQ(g_selectedGroup, &groupB);
    // A polygon away from the point leaves the choice alone.
    p = Make_Poly(0, {{40, 0, 0, 0, 0, 0}, {50, 0, 0, 0, 0, 0}, {50, 10, 0, 0, 0, 0}});
    p->sourcePoly = &a;
    Draw(p);
    EXPECT_EQ(g_selectedPoly, &b);
}

TEST(PolyFillers, TableChoosesTheFillerOfEachFlagCombination)
{
    struct Case
    {
        ubyte flags;
        const char* name;
    };
    const Case cases[] = {
        {0x00, "ucol"},     {0x02, "fcol"},         {0x06, "gcol"},     {0x1A, "fcol_tx"},
        {0x70, "ucol"},     {0x01, "utex"},         {0x03, "ftex"},     {0x05, "gtex"},
        {0x0D, "gtex_tx"},  {0x19, "utex_tx_mask"}, {0x21, "putex"},    {0x3F, "pgtex_tx_mask"},
        {0x41, "uttex"},    {0x57, "gttex_mask"},   {0x61, "puttex"},   {0x7B, "pfttex_tx_mask"},
        {0x81, "utex_fog"}, {0x84, "gcol_fog"},     {0x86, "gcol_fog"}, {0x89, "utex_fog_tx"},
        {0x80, "ucol"},     {0x85, "gtex"},         {0xA1, "putex"},    {0xFF, "pgttex_tx_mask"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Poly2_Select_Filler(c.flags)->name, c.name) << (int)c.flags;
    // Every filler is reachable from some flags.
    std::vector<bool> used(POLY2_NUM_FILLERS);
    for (int f = 0; f < 256; f++)
        used[Poly2_Select_Filler((ubyte)f) - g_spanFillers] = true;
    for (int i = 0; i < POLY2_NUM_FILLERS; i++)
    {
        EXPECT_TRUE(used[i]) << g_spanFillers[i].name;
        EXPECT_EQ(Poly2_Select_Filler(Poly2_Filler_Flags(i)), &g_spanFillers[i])
            << g_spanFillers[i].name;
    }
}

} // namespace
