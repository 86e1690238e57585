// 2D text: item construction, the cursor, margins, alignment and wrapping.
#include <cstdio>
#include <string>

#include "raster_fixture.h"
#include "services/resource.h"
#include "support/fatal.h"

namespace {

// A font whose printable characters are all `advance` pixels wide, with one 2 x 2 glyph for
// 'A' (pixels 0, 9 / 9, 0) and a 200-pixel-wide 'W'.
struct TestFont
{
    std::vector<ubyte> bytes;
    TestFont(ubyte advance = 10)
    {
        const int records = 128 - 31;
        bytes.assign(records * 8 + 4, 0);
        FontChar* c = (FontChar*)bytes.data();
        for (int k = 1; k < records; k++)
            c[k].xo = advance;
        FontChar& a = c['A' - 31];
        a = {2, 2, 1, 1, advance, 0, (uword)(records * 8)};
        ubyte glyph[4] = {0, 9, 9, 0};
        memcpy(bytes.data() + records * 8, glyph, 4);
        c['W' - 31].xo = 200;
    }
};

class TextLayout : public RasterTest
{
  public:
    TestFont font;
    void SetUp() override
    {
        RasterTest::SetUp();
        g_font = font.bytes.data();
    }
    struct Item
    {
        dword x, y, depth;
        udword flags;
        std::string text;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> Items()
    {
        std::vector<Item> out;
        for (dword i = 0; i < g_rqCount; i++)
        {
            ::Text2* t = (::Text2*)g_sortItems[i];
            out.push_back({t->x, t->y, g_sortDepth[i], t->flags, Text2_String(t)});
        }
        return out;
    }
};

std::ostream& operator<<(std::ostream& os, const TextLayout::Item& i)
{
    return os << "(" << i.x << "," << i.y << " z" << i.depth << " f" << std::hex << i.flags
              << std::dec << " '" << i.text << "')";
}

TEST_F(TextLayout, AddFormatsOneItemWithItsDepthAndFont)
{
    Text2_Add(1, 0, 25, 0, "dist=%d\n", 42);
    ASSERT_EQ(Items(), (std::vector<Item>{{0, 25, 0, 0x201, "dist=42\n"}}));
    EXPECT_EQ(((::Text2*)g_sortItems[0])->font, g_font);
    // Items start on multiples of the queue alignment.
    EXPECT_EQ((g_rqAdr - g_rqStart) % RENDERQ_ALIGN, 0);
    Text2_Add_String(0, 3, 4, 77, "xyz");
    EXPECT_EQ(Items().back(), (Item{3, 4, 77, 0x200, "xyz"}));

    g_font = nullptr;
    Text2_Add(1, 0, 0, 0, "none");
    Text2_Printf("none");
    EXPECT_EQ(g_rqCount, 2);
}

TEST_F(TextLayout, CharWidths)
{
    EXPECT_EQ(Text2_Char_Width(31), 0);
    EXPECT_EQ(Text2_Char_Width(10), 0);
    EXPECT_EQ(Text2_Char_Width(32), 10);
    EXPECT_EQ(Text2_Char_Width('W'), 200);
}

TEST_F(TextLayout, PrintfLaysOutLinesAndContinuesOnTheSameLine)
{
    Text2_Set_Pos(5, 20, 9);
    Text2_Set_Margins(5, 320);
    Text2_Printf("ab\ncd");
    Text2_Printf("e");
    EXPECT_EQ(Items(),
              (std::vector<Item>{
                  {5, 20, 9, 0x201, "ab"}, {5, 28, 9, 0x201, "cd"}, {25, 28, 9, 0x201, "e"}}));
    EXPECT_EQ(g_xText, 35);
}

TEST_F(TextLayout, AlignmentBetweenTheMargins)
{
    struct Case
    {
        udword flags;
        dword left, right;
        const char* text;
        dword x;
    };
    const Case cases[] = {
        {TEXT_MASKED | TEXT_CENTRE, 0, 320, "0123456789", 110}, // 100 pixels centred
        {TEXT_CENTRE | TEXT_RIGHT, 0, 320, "0123456789", 110},  // centring wins
        {TEXT_RIGHT, 0, 320, "0123456789", 220},
        {TEXT_CENTRE, 10, 41, "ab", 15},        // (31 - 20) / 2 truncates
        {TEXT_CENTRE, 0, 100, "0123456789", 0}, // no spare space: stays at the cursor
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        RenderQ_Reset();
        Text2_Set_Options(c.flags);
        Text2_Set_Margins(c.left, c.right);
        Text2_Set_Pos(c.left, 0, 0);
        Text2_Printf("%s", c.text);
        ASSERT_EQ(g_rqCount, 1);
        EXPECT_EQ(Items()[0].x, c.x);
    }
}

TEST_F(TextLayout, WrapsAtTheLastCharacterThatFits)
{
    Text2_Set_Margins(0, 35); // three 10-pixel characters fit
    Text2_Set_Line_Spacing(12);
    Text2_Printf("abcdefg\x01"
                 "h");
    EXPECT_EQ(Items(),
              (std::vector<Item>{
                  {0, 0, 0, 0x201, "abc"}, {0, 12, 0, 0x201, "def"}, {0, 24, 0, 0x201, "g\x01h"}}));
    dword width;
    g_xText = 0;
    char s[] = "ab\x02\x03"
               "cdef";
    EXPECT_EQ(Text2_Scan(s, &width), s + 5); // codes below 32 take no room
    EXPECT_EQ(width, 30);
}

TEST_F(TextLayout, CharacterWiderThanTheMarginsGoesAloneOnItsLine)
{
    Text2_Set_Margins(0, 100);
    Text2_Printf("aWb");
    EXPECT_EQ(Items(), (std::vector<Item>{
                           {0, 0, 0, 0x201, "a"}, {0, 8, 0, 0x201, "W"}, {0, 16, 0, 0x201, "b"}}));
}

TEST_F(TextLayout, LongOutputIsCutAt511Characters)
{
    Text2_Set_Margins(0, 1 << 30);
    Text2_Printf("%600d", 1);
    ASSERT_EQ(g_rqCount, 1);
    EXPECT_EQ(Items()[0].text.size(), 511u);
}

} // namespace

namespace {

// Fonts loaded from resource files: their records are counted and their glyphs checked.
class FontResource : public RasterTest
{
  protected:
    std::string dir;
    void SetUp() override
    {
        RasterTest::SetUp();
        Resource_Startup();
        dir = Test_Temp_Dir();
    }
    void TearDown() override
    {
        Resource_Shutdown();
        RasterTest::TearDown();
    }
    Resource Write(const char* name, const std::vector<ubyte>& bytes)
    {
        std::string path = dir + "/" + name;
        FILE* fp = fopen(path.c_str(), "wb");
        if (!bytes.empty())
            fwrite(bytes.data(), 1, bytes.size(), fp);
        fclose(fp);
        return Resource_Add(path.c_str());
    }
};

TEST_F(FontResource, RecordsEndWhereTheGlyphsBegin)
{
    // Records for codes 31..127, then one 2 x 2 glyph for 'A'.
    TestFont f;
    Resource r = Write("small.fnt", f.bytes);
    Text2_Font(r);
    ASSERT_NE(g_font, nullptr);
    EXPECT_EQ(Text2_Font_Records(g_font), 128 - 31);
    EXPECT_EQ(Text2_Char_Width('a'), 10);
    EXPECT_EQ(Text2_Char_Width(200), 0); // past the records: no character
    // Drawing codes past the records reads nothing outside the font (ASan checks).
    ubyte s[] = {'A', 200, 255, 0};
    Native_Text2_Print_Over(screen.data(), W, 0, 0, s, g_font);
    EXPECT_EQ(At(2, 1), 9);
}

TEST_F(FontResource, DamagedFontsAreFatalErrors)
{
    struct Case
    {
        const char* what;
        std::vector<ubyte> bytes;
    };
    TestFont past;
    ((FontChar*)past.bytes.data())['B' - 31] = {4, 4, 0, 0, 5, 0, (uword)(past.bytes.size() - 2)};
    const Case cases[] = {
        {"glyph past the end", past.bytes},
        {"not even record 0", std::vector<ubyte>(7, 0)},
        {"empty", {}},
    };
    for (const Case& c : cases)
    {
        Resource r = Write((std::string(c.what) + ".fnt").c_str(), c.bytes);
        EXPECT_EQ(Fatal_Text([&] { Text2_Font(r); }),
                  Engine_Error_Text("Text2_Font(" + std::to_string(r) + ") : Damaged font\n"))
            << c.what;
    }
}

// A font with records for codes 31 and 32 only, its one glyph right after them.
std::vector<ubyte> Two_Record_Font()
{
    std::vector<ubyte> bytes(16 + 4, 0);
    ((FontChar*)bytes.data())[1] = {2, 2, 0, 0, 3, 0, 16};
    memset(bytes.data() + 16, 5, 4);
    return bytes;
}

// The count the renderer needs travels with the font, however many fonts were selected since:
// an item queued with a small font, then five other fonts, still draws only its records.
TEST_F(FontResource, RecordCountTravelsWithTheFont)
{
    Resource small = Write("small.fnt", Two_Record_Font());
    Text2_Font(small);
    ubyte* font = g_font;
    RenderQ_Reset();
    Text2_Add(0, 0, 0, 0, " %c%c", 200, 255);
    for (int i = 0; i < 5; i++)
    {
        TestFont other;
        Text2_Font(Write(("other" + std::to_string(i) + ".fnt").c_str(), other.bytes));
    }
    EXPECT_EQ(Text2_Font_Records(font), 2);
    // Codes past the two records are skipped, not read from beyond the font (ASan checks).
    RenderQ_Render();
    EXPECT_EQ(At(0, 0), 5);
    EXPECT_EQ(At(3, 0), 0);

    // A mark that came with the file is not believed: the font is checked again.
    std::vector<ubyte> forged = Two_Record_Font();
    ((FontChar*)forged.data())[0] = {0, 0, FONT_CHECKED_XI, FONT_CHECKED_YI, 0, 0, 200};
    Text2_Font(Write("forged.fnt", forged));
    EXPECT_EQ(Text2_Font_Records(g_font), 2);
    EXPECT_EQ(Text2_Char_Width(33), 0);
}

// The overlay draws the current font after later loads: the budget must not free it.
TEST_F(FontResource, SelectedFontsStayResident)
{
    Resource first = Write("first.fnt", Two_Record_Font());
    Resource second = Write("second.fnt", Two_Record_Font());
    Resource other = Write("other.raw", std::vector<ubyte>(100, 1));
    Text2_Font(first);
    Text2_Font(second);
    Text2_Font(second);
    Resource_Get(other, 0, "Untyped");
    Resource_Free_Memory(100);
    EXPECT_NE(g_resPointers[first], nullptr) << "a font queued items may still draw";
    EXPECT_NE(g_resPointers[second], nullptr) << "the current font";
    EXPECT_EQ(g_resPointers[other], nullptr);
    EXPECT_EQ(g_resData[second].lock, 1) << "locked once, however often selected";
    Text2_Shutdown();
    EXPECT_EQ(g_resData[first].lock, 0);
    EXPECT_EQ(g_resData[second].lock, 0);
}

} // namespace
