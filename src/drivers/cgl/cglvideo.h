// The hardware driver's video operations (cgl driver): the board's screen, its clears and
// flips, and the palette as board colours and as 1-5-5-5 texels.
#pragma once

#include "platform/cgl/cgl.h"
#include "platform/types.h"

void CGL_Video_Startup();
void CGL_Video_Shutdown();

extern bool g_validScreen;
extern CGL_COLOR black;
// Each palette entry as a board colour (gamma applied, alpha 0) and as a texel: bit 15 set for
// every entry but 0, the transparent texel of masked environments.
extern CGL_COLOR g_CGLPallet[256];
extern dword g_5551Pallet[256];

// Only 320 x 200 (mode 0) and 640 x 480 (mode 13) exist on the board; other sizes are refused.
bool CGL_Video_Set_Resolution(dword xRes, dword yRes, udword option);
void CGL_Video_Unset_Mode();
void CGL_Video_Clear_Buffer(ubyte colour);
// The rectangle's corners go into the four fields as x0, y0, x1, y1: the library reads the
// last two as the inclusive right column and bottom row.
void CGL_Video_Clear_Rect(ubyte colour, Rect* rect);
void CGL_Video_Page_Flip();
void CGL_Set_Pallet(dword index);

// Ends the program with status 1 after shutting the devices down, for a board that cannot
// be used.
[[noreturn]] void CGL_Fail();
