/*
 * Converts palette-indexed pages to board texels, loads them into texture memory and gives the
 * renderer the environment to draw with. CGL_Texture_Init has to run first: it clears the tables,
 * allocates the working buffers and measures the board's address steps. A page then gets its
 * logical entry from CGL_Texture_Allocate and its texels and two environments from
 * CGL_Texture_Download, after which GetPhysicalTextureEnv can serve it or cut tiles from it. Page
 * entries and environments are handed out by counters that go back to 0 only at an init or a
 * shutdown.
 */
#include "drivers/cgl/cgltextu.h"

#include <cstring>

#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cglvideo.h"
#include "render2d/renderq.h"
#include "services/safe.h"
#include "services/textures.h"

CGL_TEXTUREENV Textures[CGL_MAX_TEXENV];
LOGICAL_TEX_ST LTexts[CGL_MAX_LOGICAL];
LOGICAL_TEX_ST LTiles[CGL_MAX_LOGICAL];
// Neighbours are multiplied to seed a page's tile hash: 22 entries give 21 pairs, from 5 * 7 = 35
// up to 83 * 89 = 7387.
const dword primes[CGL_NUM_PRIMES] = {5,  7,  11, 13, 17, 19, 23, 29, 31, 37, 41,
                                      43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89};
dword NextFreePrime = 0;
ubyte* g_temptextfile = nullptr;
uword* g_temptextspace = nullptr;
dword g_Vert_Step = 0, g_Horiz_Step = 0;
CGL_UINT32 g_FreeByteAddr = 0;
dword g_SpaceLeft = 0;
dword g_cglNumPages = 0, g_numNextFreeLogical = 0, g_numNextFreeTexEnv = 0;

namespace {

constexpr udword PAGE_BYTES = 65536;

// The buffer width stays 256 even for a smaller tile, because a tile is a window into its page and
// keeps the page's row stride. The chroma colour is copied from palette entry 0 as it stands at
// the call.
void Page_Env(CGL_TEXTUREENV* e, CGL_UINT32 address, uint32_t width, uint32_t height, uint32_t wrap,
              uint32_t overlay)
{
    *e = {};
    e->address = address;
    e->bufferWidth = 256;
    e->width = width;
    e->height = height;
    e->colourOrder = 1;
    e->colourFormat = CGL_FORMAT_1555;
    e->textureMode = 0;
    e->sWrap = e->tWrap = wrap;
    e->overlay = overlay;
    e->chroma = 0;
    e->chromaColour = g_CGLPallet[0];
    e->filter = 1;
    e->paletteType = 30;
    e->palette = nullptr;
}

// Nulling the file buffer is what makes CGL_Texture_Download refuse a page once the buffers are
// gone.
void Free_Buffers()
{
    Safe_Free(g_temptextfile);
    Safe_Free(g_temptextspace);
    g_temptextfile = nullptr;
    g_temptextspace = nullptr;
}

bool Probe(uint32_t bufferWidth, CGL_TEXTURELD* out)
{
    *out = {0, bufferWidth, 32, 32, CGL_FORMAT_1555, g_temptextspace, 0, 0};
    return cglLoadTextureMap(out) == CGL_OK;
}

} // namespace

void CGL_Texture_Startup()
{
    g_temptextfile = nullptr;
    g_temptextspace = nullptr;
    g_texInit = CGL_Texture_Init;
    g_texAllocate = CGL_Texture_Allocate;
    g_texDownload = CGL_Texture_Download;
    g_texPolyMipMap = CGL_Texture_Poly_Mipmap;
}

void CGL_Texture_Shutdown()
{
    Free_Buffers();
    g_cglNumPages = g_numNextFreeLogical = g_numNextFreeTexEnv = 0;
    NextFreePrime = 0;
    g_FreeByteAddr = 0;
    g_SpaceLeft = 0;
}

bool CGL_Texture_Init(dword numPages)
{
    for (dword i = 0; i < CGL_MAX_TEXENV; i++)
        Page_Env(&Textures[i], 0, 256, 256, 0, 0);
    memset(LTexts, 0, sizeof LTexts);
    memset(LTiles, 0, sizeof LTiles);
    Free_Buffers();
    g_temptextspace =
        (uword*)Safe_Msg_Malloc(2 * PAGE_BYTES, "Allocating cgl texture working space\n");
    g_temptextfile = (ubyte*)Safe_Msg_Malloc(PAGE_BYTES, "Allocating cgl texture file space\n");
    memset(g_temptextspace, 0, 2 * PAGE_BYTES);
    g_cglNumPages = numPages;
    g_numNextFreeLogical = g_numNextFreeTexEnv = 0;
    NextFreePrime = 0;
    g_FreeByteAddr = 0;
    // The board's address steps of a texel row and of a texel, from where two probe maps
    // leave the free address; neither probe keeps its memory.
    CGL_TEXTURELD ld;
    if (!Probe(256, &ld))
        return false;
    // This probe is 32 rows of a 256-texel buffer, so a 32nd of the free address is one row; the
    // next packs 32 x 32 texels, hence 1024. Free addresses of 16384 and 2048, for instance, would
    // give steps of 512 and 2.
    g_Vert_Step = (dword)(ld.freeAddress / 32);
    if (!Probe(32, &ld))
        return false;
    g_Horiz_Step = (dword)(ld.freeAddress / 1024);
    g_SpaceLeft = (dword)ld.memoryLeft;
    return true;
}

// Takes only the logical entry; environments and board memory are taken by the first download.
// Until then the entry's null environments make GetPhysicalTextureEnv return null.
void* CGL_Texture_Allocate(udword)
{
    if (g_numNextFreeLogical + 1 >= CGL_MAX_LOGICAL || g_numNextFreeTexEnv + 2 >= CGL_MAX_TEXENV ||
        g_SpaceLeft < (dword)(2 * PAGE_BYTES))
        return nullptr;
    return &LTexts[g_numNextFreeLogical++];
}

bool CGL_Texture_Download(void* handle, FILE* fp)
{
    LOGICAL_TEX_ST* lt = (LOGICAL_TEX_ST*)handle;
    // The tests short-circuit, so the file is read only when there is a handle and a buffer to
    // fill; fewer than 65536 bytes fail the load.
    bool ok = lt && fp && g_temptextfile && fread(g_temptextfile, 1, PAGE_BYTES, fp) == PAGE_BYTES;
    bool again = ok && lt->lpTexEnvNoOverlay != nullptr;
    if (ok && !again && g_numNextFreeTexEnv + 2 > CGL_MAX_TEXENV)
        ok = false;
    if (ok)
    {
        // Colours are fixed here: the palette must be set before the load, and a later palette
        // change does not reach texels already on the board.
        for (udword i = 0; i < PAGE_BYTES; i++)
            g_temptextspace[i] = (uword)g_5551Pallet[g_temptextfile[i]];
        CGL_TEXTURELD ld = {again ? lt->lpTexEnvNoOverlay->address : g_FreeByteAddr,
                            256,
                            256,
                            256,
                            CGL_FORMAT_1555,
                            g_temptextspace,
                            0,
                            0};
        ok = cglLoadTextureMap(&ld) == CGL_OK;
        // The counters move only after a successful first load, so a failed one leaves the entry
        // empty and uses up nothing. A reload keeps its address, so tiles already cut from the
        // page stay valid.
        if (ok && !again)
        {
            g_FreeByteAddr = ld.freeAddress;
            g_SpaceLeft = (dword)ld.memoryLeft;
            CGL_TEXTUREENV* e = &Textures[g_numNextFreeTexEnv];
            g_numNextFreeTexEnv += 2;
            Page_Env(&e[0], ld.textureAddr, 256, 256, 0, 0);
            Page_Env(&e[1], ld.textureAddr, 256, 256, 0, 1);
            lt->lpTexEnvNoOverlay = &e[0];
            lt->lpTexEnvOverlay = &e[1];
            lt->uoffset = lt->voffset = 0;
            lt->dwTile = 0;
            lt->page = nullptr;
            // Past the table the seeds repeat; tiles also match on their page, so a shared
            // seed only lengthens a probe.
            dword k = (dword)(NextFreePrime % (CGL_NUM_PRIMES - 1));
            NextFreePrime++;
            lt->Hashbase = primes[k] * primes[k + 1];
        }
    }
    if (!ok)
        printf(" ** WARNING ** CGL_Texture_Download : the texture page was not loaded\n");
    return ok;
}

void CGL_Texture_Poly_Mipmap(Poly2*, dword) {}

CGL_TEXTUREENV* GetPhysicalTextureEnv(udword flags, ubyte* texturePage, udword tiling)
{
    LOGICAL_TEX_ST* lt = (LOGICAL_TEX_ST*)texturePage;
    if (!lt || !lt->lpTexEnvNoOverlay)
        return nullptr;
    if (flags & POLY_TILED)
    {
        // The start slot lies between 24 and 1020, inside the table without a wrap. Seed 35 with
        // tiling word 0x20401F1F gives remainder 315, so slot 339.
        udword h = ((udword)lt->Hashbase ^ tiling) % CGL_TILE_HASH + CGL_TILE_BASE;
        LOGICAL_TEX_ST* tile = nullptr;
        for (dword n = 0; n < CGL_MAX_LOGICAL; n++, h = (h + 1) % CGL_MAX_LOGICAL)
        {
            LOGICAL_TEX_ST* t = &LTiles[h];
            // Tiles are never removed one by one, so an empty slot proves the tile is not in the
            // table and is also where it belongs.
            if (!t->lpTexEnvNoOverlay)
            {
                if (g_numNextFreeTexEnv + 2 > CGL_MAX_TEXENV)
                    break;
                // The word holds, from the low byte up, width - 1, height - 1, x and y: 0x20401F1F
                // is a 32 x 32 tile at x 64, y 32.
                udword x0 = (tiling >> 16) & 0xFF, y0 = (tiling >> 24) & 0xFF;
                udword w = (tiling & 0xFF) + 1, ht = ((tiling >> 8) & 0xFF) + 1;
                CGL_UINT32 address = lt->lpTexEnvNoOverlay->address + x0 * (udword)g_Horiz_Step +
                                     y0 * (udword)g_Vert_Step;
                CGL_TEXTUREENV* e = &Textures[g_numNextFreeTexEnv];
                g_numNextFreeTexEnv += 2;
                Page_Env(&e[0], address, w, ht, 1, 0);
                Page_Env(&e[1], address, w, ht, 1, 1);
                t->lpTexEnvNoOverlay = &e[0];
                t->lpTexEnvOverlay = &e[1];
                t->uoffset = (CGL_TYPE)(x0 << 16);
                t->voffset = (CGL_TYPE)(y0 << 16);
                t->dwTile = tiling;
                t->Hashbase = 0;
                t->page = lt;
                tile = t;
                break;
            }
            if (t->dwTile == tiling && t->page == lt)
            {
                tile = t;
                break;
            }
        }
        // A full table or no environment left: the page itself, untiled, rather than a
        // tile of another page.
        if (tile)
            lt = tile;
    }
    // Both offsets are 0 for a page and the tile's origin for a tile, so they must be set on each
    // successful lookup or the previous texture's origin would linger.
    g_XPage_Offset = lt->uoffset;
    g_YPage_Offset = lt->voffset;
    return (flags & POLY_MASKED) ? lt->lpTexEnvOverlay : lt->lpTexEnvNoOverlay;
}
