// IFF picture decoding (services layer): FORM ILBM (planar) and FORM PBM (chunky) pictures
// with byte-run compression, expanded into a 256 x 256 texture page and an optional palette.
#pragma once

#include "platform/types.h"

void LBM_Startup();
void LBM_Shutdown();

// Header of the last picture decoded; cleared when a header is read.
extern dword g_iffRasterX, g_iffRasterY;
extern dword g_iffPositionX, g_iffPositionY;
extern dword g_iffPlanes;
extern dword g_iffMasking;
extern dword g_iffComp;
extern dword g_iffTrans;
extern dword g_iffAspect;
extern dword g_iffPageX, g_iffPageY;
extern dword g_iffType; // 0 ILBM, 1 PBM

constexpr dword IFF_TYPE_ILBM = 0;
constexpr dword IFF_TYPE_PBM = 1;

// Decodes the `length` bytes of an in-memory picture file into dest (a 65536-byte page) and
// palette (768 bytes, may be null). With decode 0 only the header globals are set.
// A damaged picture, or one that does not fit the page, is a fatal stop.
void LBM_Expand(const ubyte* buffer, udword length, dword decode, ubyte* dest, ubyte* palette);
