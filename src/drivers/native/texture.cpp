/*
 * Keeps the driver's texture pages in one block and hands them out until none are left. Startup
 * installs the four functions in the engine's texture hooks, Init allocates the block, Allocate
 * gives out a page and Download fills it from a file. Pages are not returned one by one: Shutdown,
 * which Init also runs first, releases them all, so page pointers from before either call are
 * dead.
 */
#include "drivers/native/texture.h"

#include "platform/pc/mem32.h"
#include "render2d/renderq.h"
#include "services/safe.h"
#include "services/textures.h"

ubyte* g_originalMalloc = nullptr;
ubyte* g_textureArea = nullptr;
dword g_numPages = 0;
dword g_numFreePages = 0;

void Native_Texture_Startup()
{
    // The pointers are cleared without freeing, so this must run while no block is held.
    g_originalMalloc = nullptr;
    g_textureArea = nullptr;
    g_numPages = g_numFreePages = 0;
    g_texInit = Native_Texture_Init;
    g_texAllocate = Native_Texture_Allocate;
    g_texDownload = Native_Texture_Download;
    g_texPolyMipMap = Native_Texture_Poly_Mipmap;
}

void Native_Texture_Shutdown()
{
    Safe_Free(g_originalMalloc);
    g_originalMalloc = nullptr;
    g_textureArea = nullptr;
    g_numPages = g_numFreePages = 0;
}

bool Native_Texture_Init(dword numPages)
{
    Native_Texture_Shutdown();
    if (numPages < 0)
        numPages = 0;
    // One spare page pays for aligning an unaligned block; a block that comes aligned keeps
    // it as one more page.
    if (numPages > (dword)(0x7FFFFFFF / NATIVE_PAGE_SIZE) - 1)
        Safe_Abort("Allocating %d texture pages\n", numPages);
    // The limit above is 32766 pages, which with the spare makes 0x7FFF0000 bytes.
    udword bytes = ((udword)numPages + 1) * NATIVE_PAGE_SIZE;
    ubyte* block = (ubyte*)Mem32_Alloc_Aligned(bytes, NATIVE_PAGE_SIZE);
    if (!block)
        block = (ubyte*)Safe_Msg_Malloc(bytes, "Allocating %d texture pages\n", numPages);
    g_originalMalloc = block;
    udword misalign = Mem32_Offset(block) & (NATIVE_PAGE_SIZE - 1);
    if (misalign == 0)
    {
        g_textureArea = block;
        g_numPages = numPages + 1;
    }
    else
    {
        // A block at offset 0x2000 within its 64 KiB skips 0xE000 bytes; the spare page covers
        // that and numPages whole pages remain.
        g_textureArea = block + (NATIVE_PAGE_SIZE - misalign);
        g_numPages = numPages;
    }
    g_numFreePages = g_numPages;
    return true;
}

void* Native_Texture_Allocate(udword)
{
    if (g_numFreePages <= 0)
        return nullptr;
    // With 4 pages the calls return pages 3, 2, 1, 0 and then null.
    g_numFreePages--;
    return Native_Texture_Page(g_numFreePages);
}

bool Native_Texture_Download(void* page, FILE* fp)
{
    if (!page || !fp)
        return false;
    // A short read returns false, but the bytes that were read are already in the page.
    return fread(page, 1, NATIVE_PAGE_SIZE, fp) == NATIVE_PAGE_SIZE;
}

// Rewrites the polygon in place, so a second call would shrink the coordinates again.
void Native_Texture_Poly_Mipmap(Poly2* poly, dword shift)
{
    if (shift < 1)
        return;
    if (shift > 3)
        shift = 3;
    Vert2* v = poly->verts;
    for (dword i = 0; i < poly->numVerts && v; i++, v = v->next)
    {
        v->s = Sar32(v->s, shift);
        v->t = Sar32(v->t, shift);
    }
    if (poly->flags & POLY_TILED)
    {
        // The bytes are, from the lowest, s mask, t mask, s offset and t offset. With shift 1,
        // 0x4020FFFF becomes 0x20107F7F.
        udword tiling = poly->tiling;
        udword sMask = (tiling & 0xFF) >> shift;
        udword tMask = ((tiling >> 8) & 0xFF) >> shift;
        udword sOffset = ((tiling >> 16) & 0xFF) >> shift;
        // The t byte moves as the high byte of the 16-bit offset: its low bits fall into the
        // s byte's place and are dropped.
        udword tOffset = ((tiling >> 16) >> shift) & 0xFF00;
        poly->tiling = sMask | tMask << 8 | (sOffset | tOffset) << 16;
    }
}
