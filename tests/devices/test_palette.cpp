/*
 * Fills the shared 768-byte palette and checks the work done on it: the nearest-colour search, the
 * gamma map, the write to the VGA DAC, the assert hook and the file round trip. Palette, gamma map
 * and hook are globals, so each test first brings them to the state it needs. The DAC test reads
 * its result back from the VGA side and not from the palette.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/palette.h"
#include "platform/pc/bios.h"
#include "platform/pc/vga.h"

namespace {

class PaletteTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        memset(g_palette, 0, sizeof g_palette);
        Palette_Startup();
        g_paletteAssertEntry = nullptr;
    }
    // The hook would otherwise go on pointing at this file's recorder when later tests assert a
    // palette.
    void TearDown() override { g_paletteAssertEntry = nullptr; }

    // Every entry the same colour far from anything the cases look for, so only the entries
    // a case sets can be nearest.
    static void Fill(ubyte r, ubyte g, ubyte b)
    {
        for (int i = 0; i < 256; i++)
            Palette_Set_Entry(i, r, g, b);
    }
};

TEST_F(PaletteTest, FindRgbTakesTheFirstNearestEntry)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, std::vector<ubyte>>> entries;
        ubyte r, g, b;
        int expected;
    };
    // From 50, 50, 0 both entries of the second case lie at 50 * 50 + 50 * 50 = 5000, and index 3
    // wins although 7 was set first. In the last case 40 * 40 * 2 = 3200 beats 60 * 60 = 3600; a
    // plain sum of differences, 80 against 60, would pick entry 5.
    const Case cases[] = {
        {"exact duplicate: lower index", {{40, {10, 20, 30}}, {90, {10, 20, 30}}}, 10, 20, 30, 40},
        {"equal distance: lower index", {{7, {100, 0, 0}}, {3, {0, 100, 0}}}, 50, 50, 0, 3},
        {"entry 0 can win", {{0, {1, 1, 1}}, {1, {3, 3, 3}}}, 0, 0, 0, 0},
        {"nearest by sum of squares", {{5, {0, 0, 60}}, {6, {40, 40, 0}}}, 0, 0, 0, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fill(255, 255, 255);
        for (const auto& [index, rgb] : c.entries)
            Palette_Set_Entry(index, rgb[0], rgb[1], rgb[2]);
        EXPECT_EQ(Palette_Find_RGB(c.r, c.g, c.b), c.expected);
    }
}

TEST_F(PaletteTest, FindRgbNeverFailsOnAFarPalette)
{
    Fill(250, 250, 250);
    // Its distance from black is 40000 + 44100 + 48400 = 132500, against 187500 for the rest. A
    // search that started from a smaller best distance would find no entry.
    Palette_Set_Entry(200, 200, 210, 220);
    EXPECT_EQ(Palette_Find_RGB(0, 0, 0), 200);
    // All equally far: the search still answers, with the first entry.
    Fill(255, 255, 255);
    // White from black is the greatest distance bytes allow, 3 * 255 * 255 = 195075, and the
    // search has to accept even that as its first best.
    EXPECT_EQ(Palette_Find_RGB(0, 0, 0), 0);
}

TEST_F(PaletteTest, GammaMap)
{
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(g_gamma[i], i) << "start-up identity at " << i;
    Palette_Set_Gamma(2.0f);
    EXPECT_EQ(g_gamma[0], 0);
    EXPECT_GT(g_gamma[64], 64);
    EXPECT_GT(g_gamma[128], 128);
    for (int i = 1; i < 256; i++)
        ASSERT_GE(g_gamma[i], g_gamma[i - 1]) << i;
    // Returning to the identity shows that the map is worked out from the index each time and not
    // from the map of the gamma before.
    Palette_Set_Gamma(1.0f);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(g_gamma[i], i) << "gamma 1.0 at " << i;
}

TEST_F(PaletteTest, PutColourWritesSixBitsToTheDac)
{
    Bios_Set_Mode(0x13);
    // The DAC keeps six bits a channel, so each byte loses its low two: 255 becomes 63, 128
    // becomes 32 and 3 becomes 0.
    Palette_Put_Colour(17, 255, 128, 3);
    uint8_t rgb[3];
    Vga_Dac(17, rgb);
    EXPECT_EQ(rgb[0], 63);
    EXPECT_EQ(rgb[1], 32);
    EXPECT_EQ(rgb[2], 0);
    Bios_Set_Mode(3);
}

// The hook is a plain function pointer and carries no state, so the recorded indexes live in a
// global that a test clears before use.
std::vector<dword> g_asserted;
void Record_Entry(dword index) { g_asserted.push_back(index); }

TEST_F(PaletteTest, AssertGoesThroughTheDriverHookInOrder)
{
    EXPECT_TRUE(Palette_Assert_Entry(5)) << "no hook installed";
    g_asserted.clear();
    g_paletteAssertEntry = Record_Entry;
    Palette_Assert();
    ASSERT_EQ(g_asserted.size(), 256u);
    for (dword i = 0; i < 256; i++)
        ASSERT_EQ(g_asserted[i], i);
}

TEST_F(PaletteTest, LoadAndSave)
{
    // Three different ramps, so swapped channels or shifted entries would show. The blue one
    // wraps: entry 37 gives 259, stored as 3.
    for (int i = 0; i < 256; i++)
        Palette_Set_Entry(i, (ubyte)i, (ubyte)(255 - i), (ubyte)(i * 7));
    std::vector<ubyte> saved(g_palette, g_palette + 768);
    FILE* fp = tmpfile();
    ASSERT_TRUE(Palette_Save(fp));
    // Without wiping the table the comparison would pass even if the load did nothing.
    memset(g_palette, 0, sizeof g_palette);
    rewind(fp);
    ASSERT_TRUE(Palette_Load(fp));
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), g_palette));
    fclose(fp);

    EXPECT_FALSE(Palette_Load(nullptr));
    FILE* shortFile = tmpfile();
    // One byte short of the full 768, which the load has to report as a failure.
    fwrite(saved.data(), 1, 767, shortFile);
    rewind(shortFile);
    EXPECT_FALSE(Palette_Load(shortFile));
    fclose(shortFile);
}

} // namespace
