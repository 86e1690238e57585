/*
 * Forwards texture calls to whichever driver has filled the hooks, answering false or null while a
 * hook is empty. Startup and shutdown both clear the hooks, so a driver must install its own after
 * startup. The LBM loader works without a driver.
 */
#include "services/textures.h"

#include "services/lbm.h"
#include "services/safe.h"

bool (*g_texInit)(dword numPages) = nullptr;
void* (*g_texAllocate)(udword options) = nullptr;
bool (*g_texDownload)(void* page, FILE* fp) = nullptr;
void (*g_texPolyMipMap)(Poly2* poly, dword shift) = nullptr;

void Texture_Startup()
{
    g_texInit = nullptr;
    g_texAllocate = nullptr;
    g_texDownload = nullptr;
    g_texPolyMipMap = nullptr;
}

void Texture_Shutdown() { Texture_Startup(); }

bool Texture_Init(dword numPages) { return g_texInit ? g_texInit(numPages) : false; }

void* Texture_Allocate(udword options) { return g_texAllocate ? g_texAllocate(options) : nullptr; }

bool Texture_Download(void* texture, FILE* fp)
{
    return g_texDownload ? g_texDownload(texture, fp) : false;
}

bool Texture_Load_LBM(FILE* fp, void* dest, ubyte* palette)
{
    if (!fp || fseek(fp, 0, SEEK_END) != 0)
        return false;
    long len = ftell(fp);
    if (len < 0 || len > 0x7FFFFFFF)
        return false;
    // An empty file still asks for one byte, so the request is never zero.
    ubyte* buf = (ubyte*)Safe_Malloc(len ? (udword)len : 1);
    fseek(fp, 0, SEEK_SET);
    // The expander gets the count actually read, which a short read makes smaller than len.
    udword got = (udword)fread(buf, 1, (size_t)len, fp);
    LBM_Expand(buf, got, 1, (ubyte*)dest, palette);
    Safe_Free(buf);
    return true;
}
