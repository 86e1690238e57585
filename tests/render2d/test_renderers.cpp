// The software text, line and sprite renderers.
#include <algorithm>

#include "raster_fixture.h"

namespace {

// Draws lines, sprites and text with the software renderers into the fixture's screen buffer and
// compares the pixels they leave. A test fills the screen with a background, runs one renderer,
// then reads single pixels or counts those that differ from the background. The count catches
// stray writes that spot checks would miss, so the screen is filled again before the next drawing
// is judged.
class Renderers : public RasterTest
{
  protected:
    // Scans row by row, so pairs come out ordered by y, then x; sort them before comparing with a
    // list in another order.
    std::vector<std::pair<int, int>> Set(ubyte background = 0)
    {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < g_videoHeight; y++)
            for (int x = 0; x < g_videoWidth; x++)
                if (At(x, y) != background)
                    out.push_back({x, y});
        return out;
    }
    typedef std::vector<std::pair<int, int>> Pixels;
};

TEST_F(Renderers, LineEndpointsAndTheQuarterStartingError)
{
    struct Case
    {
        dword x0, y0, x1, y1;
        Pixels want;
    };
    Pixels horizontal;
    for (int x = 10; x <= 20; x++)
        horizontal.push_back({x, 5});
    // e starts at 10 - 2/4 = 10: the minor steps come after the fifth and the tenth pixel.
    Pixels shallow = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 1},
                      {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 2}};
    Pixels steep = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5},
                    {1, 6}, {1, 7}, {1, 8}, {1, 9}, {2, 10}};
    // The horizontal line given from its right end must cover the same pixels as from its left;
    // equal endpoints still draw one pixel.
    const Case cases[] = {
        {0, 0, 0, 0, {{0, 0}}},     {10, 5, 20, 5, horizontal},
        {20, 5, 10, 5, horizontal}, {0, 0, 10, 2, shallow},
        {0, 0, 2, 10, steep},       {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        screen.assign(screen.size(), 0);
        Native_Line2_Draw(5, c.x0, c.y0, c.x1, c.y1);
        std::vector<std::pair<int, int>> got = Set();
        std::sort(got.begin(), got.end());
        Pixels want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    // A queued line off the screen is skipped.
    screen.assign(screen.size(), 0);
    // The end at x = W is one column past the last. The line is dropped whole, not clipped, so
    // columns 0 to W - 1 stay blank too.
    Line2 off = {0x100, 5, 0, 0, W, 0};
    Native_Line2_Render(&off);
    EXPECT_EQ(Count_Not(0), 0);
}

TEST_F(Renderers, SpriteCoversItsRectangleAndCarriesTheFractions)
{
    // Texel row t, column s holds 1 + s + 10 * t (never 0 here).
    for (int t = 0; t < 8; t++)
        for (int s = 0; s < 16; s++)
            page[t * 256 + s] = (ubyte)(1 + s + 10 * t);
    // Screen ends are inclusive and texture coordinates carry 8 fraction bits: s runs from 0 to
    // 0x200 over 6 - 4 = 2 steps, so each pixel advances 0x100, one texel.
    Sprite2 sp = {0x300, page, 4, 4, 6, 5, 0, 0, 0x200, 0x100};
    sprite2_render(&sp, screen.data(), W);
    // 3 x 2 pixels: columns 0, 1, 2 of texel rows 0 and 1.
    EXPECT_EQ(At(4, 4), 1);
    EXPECT_EQ(At(5, 4), 2);
    EXPECT_EQ(At(6, 4), 3);
    EXPECT_EQ(At(4, 5), 11);
    EXPECT_EQ(At(6, 5), 13);
    EXPECT_EQ(Count_Not(0), 6);

    // ds = 0x300 / 4 = 0xC0: columns 0, 0.75, 1.5, 2.25, 3 -> texels 0, 0, 1, 2, 3.
    screen.assign(screen.size(), 0);
    sp = {0x300, page, 0, 0, 4, 1, 0, 0, 0x300, 0};
    sprite2_render(&sp, screen.data(), W);
    EXPECT_EQ(At(0, 0), 1);
    EXPECT_EQ(At(1, 0), 1);
    EXPECT_EQ(At(2, 0), 2);
    EXPECT_EQ(At(3, 0), 3);
    EXPECT_EQ(At(4, 0), 4);

    // No width or no height: nothing. Texel 0: transparent.
    screen.assign(screen.size(), 0);
    // Although the ends are inclusive, equal ends mean no width, not one pixel; the step formula
    // above would divide by 0.
    sp = {0x300, page, 3, 3, 3, 9, 0, 0, 0x100, 0x100};
    sprite2_render(&sp, screen.data(), W);
    sp = {0x300, page, 3, 3, 9, 3, 0, 0, 0x100, 0x100};
    sprite2_render(&sp, screen.data(), W);
    EXPECT_EQ(Count_Not(0), 0);
    page[0] = 0;
    screen.assign(screen.size(), 7);
    sp = {0x300, page, 0, 0, 1, 1, 0, 0, 0x100, 0x100};
    sprite2_render(&sp, screen.data(), W);
    EXPECT_EQ(At(0, 0), 7);
    EXPECT_EQ(At(1, 0), 2);
}

// One 3 x 2 glyph for 'A' (0 1 2 / 3 0 4) at offset (1, 2) from the pen, advance 5.
struct GlyphFont
{
    std::vector<ubyte> bytes;
    GlyphFont()
    {
        const int records = 128 - 31;
        bytes.assign(records * 8 + 6, 0);
        FontChar* c = (FontChar*)bytes.data();
        // Records start at code 31, so 'A' (65) is record 34. The last field is the glyph's offset
        // from the start of the block, 97 * 8 = 776, just behind the records.
        c['A' - 31] = {3, 2, 1, 2, 5, 0, (uword)(records * 8)};
        c[' ' - 31].xo = 4;
        ubyte glyph[6] = {0, 1, 2, 3, 0, 4};
        memcpy(bytes.data() + records * 8, glyph, 6);
    }
};

TEST_F(Renderers, TextMaskKeepsTheBackgroundAndOverCopiesEverything)
{
    GlyphFont f;
    screen.assign(screen.size(), 50);
    // The space also ends the hex escape; an A directly after \x01 would be read as another hex
    // digit.
    ubyte s[] = "A\x01 A";
    Native_Text2_Print_Mask(screen.data(), W, 10, 10, s, f.bytes.data());
    // Glyphs at x 11 and 11 + 5 + 4 = 20, rows 12 and 13; code 1 does not move the pen.
    EXPECT_EQ(At(11, 12), 50);
    EXPECT_EQ(At(12, 12), 1);
    EXPECT_EQ(At(13, 13), 4);
    EXPECT_EQ(At(21, 13), 50);
    EXPECT_EQ(At(20, 13), 3);
    // Two glyphs with four non-zero texels each; the copying printer below writes 2 * 6 = 12
    // pixels, zeros included.
    EXPECT_EQ(Count_Not(50), 8);

    screen.assign(screen.size(), 50);
    Native_Text2_Print_Over(screen.data(), W, 10, 10, s, f.bytes.data());
    EXPECT_EQ(At(11, 12), 0);
    EXPECT_EQ(Count_Not(50), 12);

    screen.assign(screen.size(), 50);
    ubyte empty[] = "";
    Native_Text2_Print_Over(screen.data(), W, 10, 10, empty, f.bytes.data());
    EXPECT_EQ(Count_Not(50), 0);
}

TEST_F(Renderers, TextIsClippedToTheScreen)
{
    // Glyphs over every edge write only their pixels inside the frame; ASan checks the rest.
    GlyphFont f;
    struct Case
    {
        dword x, y;
        int inside;
    };
    // At x = -2 the glyph starts at column -1 and loses its first column (0 and 3), leaving 1, 2
    // and 4. At y = -3 it starts at row -1 and keeps its second row, 3 0 4, so two non-zero
    // pixels.
    const Case cases[] = {{-2, 0, 3},    {W - 3, 0, 2},   {W - 1, 0, 0},    {0, -3, 2},
                          {0, H - 3, 2}, {-100, -100, 0}, {W + 5, H + 5, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        screen.assign(screen.size(), 0);
        ubyte s[] = "A";
        Native_Text2_Print_Over(screen.data(), W, c.x, c.y, s, f.bytes.data());
        int written = 0;
        for (ubyte p : screen)
            written += p != 0;
        EXPECT_EQ(written, c.inside);
    }
}

} // namespace
