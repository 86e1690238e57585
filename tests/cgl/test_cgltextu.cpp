// The hardware driver's texture pages, environments and tiles.
#include "cgl/cgl_fixture.h"

namespace {

// The recorder is not cleared after the texture start, so the two probe loads are still in the
// list when a test begins.
class CglTextures : public CglDriver
{
  protected:
    void SetUp() override
    {
        CglDriver::SetUp();
        ASSERT_TRUE(CGL_Texture_Init(8));
    }
};

// The start loads a 32 x 32 block at two buffer widths and takes the address steps from this: one
// row down is 256 x 2 = 512 bytes, one texel across is 2.
TEST_F(CglTextures, InitMeasuresTheBoardWithoutKeepingItsProbes)
{
    auto loads = g_cglRecorder.Named("loadTextureMap");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0]->load.freeAddress, 0u);
    EXPECT_EQ(loads[0]->load.bufferWidth, 256u);
    EXPECT_EQ(loads[1]->load.bufferWidth, 32u);
    for (const CglCall* c : loads)
    {
        EXPECT_EQ(c->load.width, 32u);
        EXPECT_EQ(c->load.height, 32u);
    }
    EXPECT_EQ(g_Vert_Step, 512);
    EXPECT_EQ(g_Horiz_Step, 2);
    // The space left is what the second probe reported: it starts at 0 and takes 32 x 32 x 2 =
    // 2048 bytes. The free address is back at 0, so the first page overwrites the probes.
    EXPECT_EQ(g_SpaceLeft, (dword)((4u << 20) - 2048));
    EXPECT_EQ(g_FreeByteAddr, 0u);
}

TEST_F(CglTextures, InitFailsWhenTheBoardFails)
{
    g_cglRecorder.failCall = "loadTextureMap";
    g_cglRecorder.failStatus = CGL_NO_MEMORY;
    EXPECT_FALSE(CGL_Texture_Init(8));
}

TEST_F(CglTextures, HandlesComeInOrderUntilMemoryRunsOut)
{
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(CGL_Texture_Allocate(0), &LTexts[i]);
    // One byte less than a page needs, 256 x 256 x 2 = 131072, so the allocation is refused before
    // anything is loaded.
    g_SpaceLeft = 131071;
    EXPECT_EQ(CGL_Texture_Allocate(0), nullptr);
}

// A page is stored once and gets two environments that differ in the overlay field. The second
// round shows that the next page follows directly, at 131072.
TEST_F(CglTextures, ADownloadConvertsThePageAndMakesTwoEnvironmentsAtOneAddress)
{
    for (int round = 0; round < 2; round++)
    {
        g_cglRecorder.calls.clear();
        LOGICAL_TEX_ST* lt = (LOGICAL_TEX_ST*)Page([](int s, int t) { return (s + t) & 0xFF; });
        auto loads = g_cglRecorder.Named("loadTextureMap");
        ASSERT_EQ(loads.size(), 1u);
        const CglCall& ld = *loads[0];
        EXPECT_EQ(ld.load.freeAddress, 131072u * round);
        EXPECT_EQ(ld.load.bufferWidth, 256u);
        EXPECT_EQ(ld.load.width, 256u);
        EXPECT_EQ(ld.load.height, 256u);
        EXPECT_EQ(ld.load.colourFormat, 1u);
        // Texels go row by row, so this index is t = 3, s = 4, whose file byte is 7; the palette
        // turns it into a 16-bit colour.
        EXPECT_EQ(ld.texels[3 * 256 + 4], g_5551Pallet[7]);
        EXPECT_EQ(ld.texels[0], g_5551Pallet[0]);
        EXPECT_EQ(g_FreeByteAddr, 131072u * (round + 1));

        CGL_TEXTUREENV* opaque = GetPhysicalTextureEnv(0, (ubyte*)lt, 0);
        CGL_TEXTUREENV* masked = GetPhysicalTextureEnv(POLY_MASKED, (ubyte*)lt, 0);
        ASSERT_NE(opaque, masked);
        EXPECT_EQ(opaque->address, 131072u * round);
        EXPECT_EQ(masked->address, opaque->address);
        EXPECT_EQ(opaque->overlay, 0u);
        EXPECT_EQ(masked->overlay, 1u);
        for (CGL_TEXTUREENV* e : {opaque, masked})
        {
            EXPECT_EQ(e->bufferWidth, 256u);
            EXPECT_EQ(e->width, 256u);
            EXPECT_EQ(e->height, 256u);
            EXPECT_EQ(e->sWrap | e->tWrap, 0u);
            EXPECT_EQ(e->colourFormat, 1u);
            EXPECT_EQ(e->filter, 1u);
            EXPECT_EQ(e->paletteType, 30u);
        }
        EXPECT_EQ(lt->Hashbase, primes[round] * primes[round + 1]);
    }
}

// Were each of the 50 downloads given new space, they would need 50 x 131072 = 6553600 bytes, more
// than the 4 MiB there is.
TEST_F(CglTextures, APageDownloadedAgainKeepsItsAddressAndEnvironments)
{
    LOGICAL_TEX_ST* lt = (LOGICAL_TEX_ST*)Page([](int, int) { return 3; });
    CGL_TEXTUREENV* env = lt->lpTexEnvNoOverlay;
    CGL_UINT32 free = g_FreeByteAddr;
    dword envs = g_numNextFreeTexEnv;
    for (int i = 0; i < 50; i++)
    {
        FILE* fp = tmpfile();
        for (int k = 0; k < 65536; k++)
            fputc(9, fp);
        rewind(fp);
        ASSERT_TRUE(CGL_Texture_Download(lt, fp));
        fclose(fp);
    }
    EXPECT_EQ(lt->lpTexEnvNoOverlay, env);
    EXPECT_EQ(g_FreeByteAddr, free);
    EXPECT_EQ(g_numNextFreeTexEnv, envs);
    EXPECT_EQ(g_cglRecorder.calls.back().load.freeAddress, env->address);
    EXPECT_EQ(g_cglRecorder.calls.back().texels[100], g_5551Pallet[9]);
}

// The first file ends after 1000 bytes; the second is complete but the board refuses it. Both give
// the same warning, and the handle keeps null environments, so a look-up on it returns null.
TEST_F(CglTextures, AShortOrRefusedPageIsReportedAndLeavesTheHandleAlone)
{
    void* handle = CGL_Texture_Allocate(0);
    FILE* fp = tmpfile();
    for (int k = 0; k < 1000; k++)
        fputc(1, fp);
    rewind(fp);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CGL_Texture_Download(handle, fp));
    g_cglRecorder.failCall = "loadTextureMap";
    g_cglRecorder.failStatus = CGL_NO_MEMORY;
    fclose(fp);
    fp = tmpfile();
    for (int k = 0; k < 65536; k++)
        fputc(1, fp);
    rewind(fp);
    EXPECT_FALSE(CGL_Texture_Download(handle, fp));
    fclose(fp);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              std::string(" ** WARNING ** CGL_Texture_Download : the texture page was not loaded\n"
                          " ** WARNING ** CGL_Texture_Download : the texture page was not "
                          "loaded\n"));
    EXPECT_EQ(((LOGICAL_TEX_ST*)handle)->lpTexEnvNoOverlay, nullptr);
    EXPECT_EQ(GetPhysicalTextureEnv(0, (ubyte*)handle, 0), nullptr);
}

// Tiles are kept by page and tiling word together. The first look-up makes the opaque and the
// masked environment as a pair, so the count rises by 2 and the masked look-up below adds none.
TEST_F(CglTextures, ATileIsMadeOncePerPageAndTilingWord)
{
    void* a = Page([](int, int) { return 1; });
    void* b = Page([](int, int) { return 2; });
    // 32 x 16 tiles at (64, 32) and (0, 128) of a page.
    const udword tileA = 0x2040u << 16 | 0x0F1F, tileB = 0x8000u << 16 | 0x0F1F;
    dword envs = g_numNextFreeTexEnv;

    CGL_TEXTUREENV* e1 = GetPhysicalTextureEnv(POLY_TILED, (ubyte*)a, tileA);
    EXPECT_EQ(g_numNextFreeTexEnv, envs + 2);
    EXPECT_EQ(GetPhysicalTextureEnv(POLY_TILED, (ubyte*)a, tileA), e1);
    EXPECT_EQ(g_numNextFreeTexEnv, envs + 2);
    // A tile is a window into the loaded page, not a copy: its address is the page's plus 64 x 2 +
    // 32 x 512 = 16512 bytes.
    EXPECT_EQ(e1->address, ((LOGICAL_TEX_ST*)a)->lpTexEnvNoOverlay->address + 64 * 2 + 32 * 512);
    EXPECT_EQ(e1->width, 32u);
    EXPECT_EQ(e1->height, 16u);
    EXPECT_EQ(e1->sWrap & e1->tWrap, 1u);
    // The look-up also leaves the tile's origin in these globals in 16.16, so they belong to the
    // latest look-up.
    EXPECT_EQ(g_XPage_Offset, 64 << 16);
    EXPECT_EQ(g_YPage_Offset, 32 << 16);
    CGL_TEXTUREENV* m1 = GetPhysicalTextureEnv(POLY_TILED | POLY_MASKED, (ubyte*)a, tileA);
    EXPECT_NE(m1, e1);
    EXPECT_EQ(m1->address, e1->address);
    EXPECT_EQ(m1->overlay, 1u);

    CGL_TEXTUREENV* e2 = GetPhysicalTextureEnv(POLY_TILED, (ubyte*)a, tileB);
    EXPECT_NE(e2, e1);
    EXPECT_EQ(g_numNextFreeTexEnv, envs + 4);
    // The same tiling word on another page is that page's tile.
    CGL_TEXTUREENV* e3 = GetPhysicalTextureEnv(POLY_TILED, (ubyte*)b, tileA);
    EXPECT_NE(e3, e1);
    EXPECT_EQ(e3->address, ((LOGICAL_TEX_ST*)b)->lpTexEnvNoOverlay->address + 64 * 2 + 32 * 512);
    // An untiled look-up of the page sets the offsets back to the page's.
    GetPhysicalTextureEnv(0, (ubyte*)a, tileA);
    EXPECT_EQ(g_XPage_Offset, 0);
    EXPECT_EQ(g_YPage_Offset, 0);
}

// Each k gives a new tiling word for an 8 x 8 tile, so the loop asks for more tiles than there are
// environments.
TEST_F(CglTextures, TilesStopAtTheLastEnvironmentAndFallBackToThePage)
{
    LOGICAL_TEX_ST* a = (LOGICAL_TEX_ST*)Page([](int, int) { return 1; });
    int made = 0;
    for (udword k = 0; k < 2000; k++)
    {
        dword before = g_numNextFreeTexEnv;
        CGL_TEXTUREENV* e = GetPhysicalTextureEnv(POLY_TILED, (ubyte*)a, k << 16 | 0x0707);
        ASSERT_NE(e, nullptr);
        made += g_numNextFreeTexEnv != before;
        ASSERT_LE(g_numNextFreeTexEnv, (dword)CGL_MAX_TEXENV);
    }
    // The page itself holds two environments and a tile takes two more, which leaves room for
    // (CGL_MAX_TEXENV - 2) / 2 tiles.
    EXPECT_EQ(made, (int)(CGL_MAX_TEXENV - 2) / 2);
    // This word is k = 0x7FF = 2047, beyond the loop's last k of 1999, so it cannot be found among
    // the tiles made and yields the page's own environment.
    EXPECT_EQ(GetPhysicalTextureEnv(POLY_TILED, (ubyte*)a, 0x7FF0707), a->lpTexEnvNoOverlay);
}

} // namespace
