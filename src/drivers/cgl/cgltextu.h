// The hardware driver's texture pages (cgl driver): every page is converted to 1-5-5-5 texels
// and loaded into the board's texture memory once; the handle the engine keeps for a page is
// a logical texture naming an opaque and a masked environment. Tiled polygons get
// sub-textures with hardware wrapping, made on first use and found again by a hash of the
// page and the tiling word.
#pragma once

#include <cstdio>

#include "platform/cgl/cgl.h"
#include "platform/types.h"

struct Poly2;

void CGL_Texture_Startup();
void CGL_Texture_Shutdown();

constexpr dword CGL_MAX_TEXENV = 1024;
constexpr dword CGL_MAX_LOGICAL = 1024;
constexpr dword CGL_TILE_BASE = 24; // where a tile's hash probe starts, past the seed
constexpr dword CGL_TILE_HASH = 997;
constexpr dword CGL_NUM_PRIMES = 22;

struct LOGICAL_TEX_ST
{
    CGL_TEXTUREENV* lpTexEnvNoOverlay; // opaque drawing
    CGL_TEXTUREENV* lpTexEnvOverlay;   // masked drawing
    CGL_TYPE uoffset, voffset;         // a tile's texel origin in its page, 16.16
    udword dwTile;                     // the tiling word of a tile; 0 for a page
    dword Hashbase;                    // a page's hash seed
    LOGICAL_TEX_ST* page;              // a tile's page: a tiling word names a tile only with it
};

extern CGL_TEXTUREENV Textures[CGL_MAX_TEXENV];
// Page handles, from entry 0 up.
extern LOGICAL_TEX_ST LTexts[CGL_MAX_LOGICAL];
// Tiles, a hash table of their own so that no page handle can be taken for a tile.
extern LOGICAL_TEX_ST LTiles[CGL_MAX_LOGICAL];
extern const dword primes[CGL_NUM_PRIMES];
extern dword NextFreePrime;
extern ubyte* g_temptextfile;
extern uword* g_temptextspace;
extern dword g_Vert_Step, g_Horiz_Step;
extern CGL_UINT32 g_FreeByteAddr;
extern dword g_SpaceLeft;
// The page count asked for (the software driver, linked beside, has its own g_numPages).
extern dword g_cglNumPages, g_numNextFreeLogical, g_numNextFreeTexEnv;

bool CGL_Texture_Init(dword numPages);
void* CGL_Texture_Allocate(udword options);
// A page downloaded again reuses its texture memory and environments.
bool CGL_Texture_Download(void* handle, FILE* fp);
void CGL_Texture_Poly_Mipmap(Poly2* poly, dword shift);
// The environment a polygon or sprite draws with, and the stream's page offsets for it; null
// for a handle that holds no page.
CGL_TEXTUREENV* GetPhysicalTextureEnv(udword flags, ubyte* texturePage, udword tiling);
