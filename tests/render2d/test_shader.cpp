#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "drivers/native/shader.h"
#include "platform/pc/dosfile.h"
#include "services/res_fixture.h"

namespace {

// A 6 x 6 x 6 colour cube (levels 0, 51, .. 255) at entries 0..215, entries 216..255 black
// again. Its nearest entry is the nearest level of each component on its own, and the
// repeated blacks never win, so every table entry can be predicted.
void Cube_Palette()
{
    for (int i = 0; i < 256; i++)
    {
        int r = i < 216 ? i / 36 : 0, g = i < 216 ? i / 6 % 6 : 0, b = i < 216 ? i % 6 : 0;
        Palette_Set_Entry(i, (ubyte)(r * 51), (ubyte)(g * 51), (ubyte)(b * 51));
    }
}

int Level(int v) { return (v + 25) / 51; }
int Nearest(int r, int g, int b) { return Level(r) * 36 + Level(g) * 6 + Level(b); }
int R(int j) { return g_palette[j * 3]; }
int G(int j) { return g_palette[j * 3 + 1]; }
int B(int j) { return g_palette[j * 3 + 2]; }
int Min255(int v) { return v > 255 ? 255 : v; }

TEST(ShadeTables, BuildersOnACubePalette)
{
    Cube_Palette();
    Shade_Table_Init(255, 128, 0);
    Trans_Table_Init(0.5f);
    Shade_Init_Fog_Table();
    Shade_Table_Init_Coloured();
    int wrong[4] = {};
    for (int i = 0; i < 128; i++)
        for (int j = 0; j < 256; j++)
        {
            int fr = (i * 255) >> 7, fg = (i * 128) >> 7;
            wrong[0] += g_shadeTable[i * 256 + j] != Nearest((fr * R(j)) >> 8, (fg * G(j)) >> 8, 0);
            wrong[0] += g_shadeTable[(128 + i) * 256 + j] !=
                        Nearest(Min255(R(j) + fr), Min255(G(j) + fg), B(j));
        }
    for (int f = 0; f < 256; f++)
        for (int b = 0; b < 256; b++)
        {
            // Half way, truncated: (f - b) / 2 + b rounds down, whichever is larger.
            wrong[1] += g_transTable[b * 256 + f] !=
                        Nearest((R(f) + R(b)) / 2, (G(f) + G(b)) / 2, (B(f) + B(b)) / 2);
            wrong[2] += g_fogTable[f * 256 + b] !=
                        Nearest(Min255(R(f) + R(b)), Min255(G(f) + G(b)), Min255(B(f) + B(b)));
            wrong[3] += g_mcLightTable[b * 256 + f] !=
                        Nearest(R(f) * R(b) >> 8, G(f) * G(b) >> 8, B(f) * B(b) >> 8);
        }
    EXPECT_EQ(wrong[0], 0) << "shade";
    EXPECT_EQ(wrong[1], 0) << "translucency";
    EXPECT_EQ(wrong[2], 0) << "fog";
    EXPECT_EQ(wrong[3], 0) << "coloured light";

    // White light: row 0 is black, row 128 the colour itself (a repeat maps to its first),
    // row 255 adds 253 to every component.
    Shade_Table_Init(255, 255, 255);
    for (int j = 0; j < 256; j++)
    {
        EXPECT_EQ(g_shadeTable[j], 0);
        EXPECT_EQ(g_shadeTable[128 * 256 + j], j < 216 ? j : 0);
        EXPECT_EQ(g_shadeTable[255 * 256 + j],
                  Nearest(Min255(R(j) + 253), Min255(G(j) + 253), Min255(B(j) + 253)));
    }
    // Opacity 1 is the foreground, 0 the background.
    Trans_Table_Init(1.0f);
    EXPECT_EQ(g_transTable[5 * 256 + 100], 100);
    Trans_Table_Init(0.0f);
    EXPECT_EQ(g_transTable[5 * 256 + 100], 5);
}

// The blend is exact before it is truncated: at opacity 0.1 (as a float, a hair above 0.1)
// black over (10, 10, 10) is 8.99999998, which truncates to 8, not 9.
TEST(ShadeTables, TranslucencyTruncatesTheExactBlend)
{
    for (int i = 0; i < 256; i++)
        Palette_Set_Entry(i, 255, 255, 255);
    Palette_Set_Entry(0, 0, 0, 0);
    Palette_Set_Entry(1, 10, 10, 10);
    Palette_Set_Entry(2, 8, 8, 8);
    Palette_Set_Entry(3, 9, 9, 9);
    Trans_Table_Init(0.1f);
    EXPECT_EQ(g_transTable[1 * 256 + 0], 2);

    // On a grey ramp every entry is its own nearest colour, so each of the 65536 pairs shows
    // the truncated exact blend.
    for (int i = 0; i < 256; i++)
        Palette_Set_Entry(i, (ubyte)i, (ubyte)i, (ubyte)i);
    for (float opacity : {0.1f, 0.7f})
    {
        Trans_Table_Init(opacity);
        int wrong = 0;
        for (int f = 0; f < 256; f++)
            for (int b = 0; b < 256; b++)
                wrong += g_transTable[b * 256 + f] != (int)((double)opacity * (f - b) + b);
        EXPECT_EQ(wrong, 0) << "opacity " << opacity;
    }
}

TEST(ShadeTables, SingleEntries)
{
    Shade_Table_Set(10, 200, 77);
    EXPECT_EQ(g_shadeTable[200 * 256 + 10], 77);
    Trans_Table_Set(10, 200, 66);
    EXPECT_EQ(g_transTable[200 * 256 + 10], 66);
}

class ShadeResource : public ResourceFixture
{
  protected:
    static inline int asserted = 0;
    void SetUp() override
    {
        ResourceFixture::SetUp();
        asserted = 0;
        g_paletteAssertEntry = [](dword) { asserted++; };
    }
    void TearDown() override
    {
        g_paletteAssertEntry = nullptr;
        ResourceFixture::TearDown();
    }

    static void Fill(int seed)
    {
        for (int i = 0; i < 768; i++)
            g_palette[i] = (ubyte)(i + seed);
        for (int i = 0; i < 65536; i++)
        {
            g_shadeTable[i] = (ubyte)(i * 3 + seed);
            g_transTable[i] = (ubyte)(i * 5 + seed);
            g_fogTable[i] = (ubyte)(i * 7 + seed);
            g_mcLightTable[i] = (ubyte)(i * 11 + seed);
        }
    }
    static std::string Snapshot()
    {
        std::string s((const char*)g_palette, 768);
        for (const ubyte* t : {g_shadeTable, g_transTable, g_fogTable, g_mcLightTable})
            s.append((const char*)t, 65536);
        return s;
    }
};

TEST_F(ShadeResource, SavedTablesLoadBackAndUploadThePalette)
{
    Fill(1);
    std::string saved = Snapshot();
    FILE* fp = Dos_Open("shade.dat", "wb");
    ASSERT_TRUE(Shader_Save(fp));
    Dos_Close(fp);
    EXPECT_EQ(Read("shade.dat"), saved);
    EXPECT_EQ(saved.size(), SHADER_FILE_SIZE);

    Write("short.dat", saved.substr(0, 768 + 65536 + 100));
    Write_Table("13 : shade.dat 0 -1\n14 : short.dat 0 -1\n15 : gone.dat 0 -1\n");
    Resource_Init_Table("sample.res", 1);

    Fill(2);
    ASSERT_TRUE(Shader_Load(13));
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_EQ(asserted, 256);

    // A short file: what was read stays, the rest is as it was.
    Fill(3);
    std::string before = Snapshot();
    ASSERT_TRUE(Shader_Load(14));
    std::string after = Snapshot();
    EXPECT_EQ(after.substr(0, 768 + 65536 + 100), saved.substr(0, 768 + 65536 + 100));
    EXPECT_EQ(after.substr(768 + 65536 + 100), before.substr(768 + 65536 + 100));

    asserted = 0;
    for (Resource r : {15, 12, 0, 99})
    {
        EXPECT_FALSE(Shader_Load(r));
        EXPECT_EQ(Snapshot(), after) << "a resource that cannot be opened changes nothing";
    }
    EXPECT_EQ(asserted, 0);
}

} // namespace
