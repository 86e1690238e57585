// The software driver's texture pages (native driver): one block of engine memory holding
// every 256 x 256 page on a 64 KiB boundary, so the span fillers form a texel address by
// replacing the low 16 bits of the page address with the texel offset.
#pragma once

#include <cstdio>

#include "platform/types.h"

struct Poly2;

void Native_Texture_Startup();
void Native_Texture_Shutdown();

constexpr udword NATIVE_PAGE_SIZE = 65536;

extern ubyte* g_originalMalloc; // the block as allocated
extern ubyte* g_textureArea;    // first page, 64 KiB aligned
extern dword g_numPages;
// Pages handed out are g_numFreePages .. g_numPages - 1: allocation runs from the top down.
extern dword g_numFreePages;

bool Native_Texture_Init(dword numPages);
void* Native_Texture_Allocate(udword options);
bool Native_Texture_Download(void* page, FILE* fp);
void Native_Texture_Poly_Mipmap(Poly2* poly, dword shift);

// Base of page i (0 .. g_numPages - 1).
inline ubyte* Native_Texture_Page(dword i) { return g_textureArea + (udword)i * NATIVE_PAGE_SIZE; }
