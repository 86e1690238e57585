// The driver-neutral texture interface (services layer): the active driver installs its page
// operations here, and the resource table and the renderers call them without knowing which
// driver it is.
#pragma once

#include <cstdio>

#include "platform/types.h"

struct Poly2;

// Clear the hooks: no driver installed.
void Texture_Startup();
void Texture_Shutdown();

extern bool (*g_texInit)(dword numPages);
extern void* (*g_texAllocate)(udword options);
extern bool (*g_texDownload)(void* page, FILE* fp);
// Adapts a queued polygon's texture coordinates to mip level `shift`.
extern void (*g_texPolyMipMap)(Poly2* poly, dword shift);

bool Texture_Init(dword numPages);
void* Texture_Allocate(udword options);
bool Texture_Download(void* texture, FILE* fp);
// Fills a 256 x 256 page (and palette, if not null) from a stand-alone LBM picture file.
bool Texture_Load_LBM(FILE* fp, void* dest, ubyte* palette);
