/*
 * Checks the native texture driver both directly and through the general texture calls: handing
 * out 64 KiB pages, filling a page from a file, and scaling a polygon's texture coordinates for a
 * smaller mipmap. The page tests share a fixture that starts the driver in a temporary directory,
 * and each must set up its page table before allocating. The mipmap test needs no fixture, as it
 * works on a polygon built on the stack.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/native/texture.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/mem32.h"
#include "render2d/renderq.h"
#include "services/temp_cwd.h"
#include "services/textures.h"

namespace {

class NativePages : public TempCwd
{
  protected:
    void SetUp() override
    {
        TempCwd::SetUp();
        Native_Texture_Startup();
    }
    void TearDown() override
    {
        Native_Texture_Shutdown();
        Texture_Startup();
        TempCwd::TearDown();
    }
};

TEST_F(NativePages, AlignedBlockHandsOutPagesFromTheTop)
{
    EXPECT_EQ(g_texInit, Native_Texture_Init);
    ASSERT_TRUE(Texture_Init(16));
    EXPECT_EQ(Mem32_Offset(g_textureArea) & 0xFFFF, 0u);
    // The block comes 64 KiB aligned, so the spare page is one more page.
    EXPECT_EQ(g_numPages, 17);
    EXPECT_EQ(g_originalMalloc, g_textureArea);
    // Page i starts at i * 65536 from the area's base, so 17 pages come out as 16 down to 0. The
    // countdown ends because dword is signed.
    for (dword i = 16; i >= 0; i--)
        EXPECT_EQ(Texture_Allocate(0), g_textureArea + i * 65536);
    EXPECT_EQ(Texture_Allocate(0), nullptr);
    EXPECT_EQ(g_numFreePages, 0);

    // A new table starts over with a fresh block.
    ASSERT_TRUE(Native_Texture_Init(0));
    EXPECT_EQ(g_numPages, 1);
    EXPECT_EQ(Native_Texture_Allocate(0), Native_Texture_Page(0));
}

TEST_F(NativePages, DownloadReadsOnePageAndKeepsAShortRead)
{
    ASSERT_TRUE(Native_Texture_Init(1));
    ubyte* page = (ubyte*)Native_Texture_Allocate(0);
    // A fill unlike either file's letter, so the 'f' in the last byte can only come from a
    // complete read.
    memset(page, 0x11, 65536);
    Write("full.tex", std::string(65536, 'f'));
    Write("short.tex", std::string(100, 's'));
    FILE* fp = Dos_Open("full.tex", "rb");
    EXPECT_TRUE(Texture_Download(page, fp));
    Dos_Close(fp);
    EXPECT_EQ(page[65535], 'f');
    fp = Dos_Open("short.tex", "rb");
    EXPECT_FALSE(Texture_Download(page, fp));
    Dos_Close(fp);
    EXPECT_EQ(page[99], 's');
    EXPECT_EQ(page[100], 'f') << "the rest of the page stays";
}

TEST(NativeMipmap, ShiftsCoordinatesAndTiling)
{
    struct Case
    {
        dword shift;
        udword flags;
        // Each byte shifts on its own: 0x40803F3F by 1 gives 0x20401F1F.
        udword tiling, wantTiling;
        // Negative coordinates round down: -7 >> 2 is -2, not -1.
        dword s, wantS;
    } cases[] = {
        {0, POLY_TILED, 0x40803F3F, 0x40803F3F, 1000, 1000},
        {-2, POLY_TILED, 0x40803F3F, 0x40803F3F, 1000, 1000},
        {1, POLY_TILED, 0x40803F3F, 0x20401F1F, 1000, 500},
        {5, POLY_TILED, 0x40803F3F, 0x08100707, 1000, 125}, // as shift 3
        {3, POLY_TILED, 0xFFFFFFFF, 0x1F1F1F1F, -1000, -125},
        {1, POLY_TILED, 0x01FF0000, 0x007F0000, 0, 0},      // t's low bit is dropped, not carried
        {2, POLY_TEXTURED, 0x40803F3F, 0x40803F3F, -7, -2}, // untiled: tiling stays
    };
    for (const Case& c : cases)
    {
        Vert2 v[3] = {};
        Poly2 poly = {};
        poly.flags = c.flags;
        poly.numVerts = 3;
        poly.tiling = c.tiling;
        poly.verts = &v[0];
        for (int i = 0; i < 3; i++)
        {
            v[i].s = c.s;
            v[i].t = c.s * 2;
            // The vertices form a closed ring, the last leading back to the first.
            v[i].next = &v[(i + 1) % 3];
        }
        Native_Texture_Poly_Mipmap(&poly, c.shift);
        EXPECT_EQ(poly.tiling, c.wantTiling) << c.shift;
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(v[i].s, c.wantS);
            // Shifts below 1 change nothing and those above 3 count as 3: for s = 1000 and shift
            // 5, t goes from 2000 to 250.
            EXPECT_EQ(v[i].t, c.shift >= 1 ? (c.s * 2) >> (c.shift > 3 ? 3 : c.shift) : c.s * 2);
        }
    }
}

} // namespace
