// Unchained 320x200 (X-mode) of the software driver (native driver): one frame in system
// memory copied plane by plane into one of two video pages, shown by moving the CRTC start.
#pragma once

#include "drivers/native/twkuser.h"
#include "platform/types.h"

constexpr int XMODE_REGISTERS = 25;
extern const Register g_xmodeRegisters[XMODE_REGISTERS];

bool XMode_320x200x8();
void XMode_Flip_320x200x8();
// Packs every fourth pixel from `source` (pixels 0, 4, 8, 12 into the low to high bytes) into
// `count` 32-bit words written to the plane the map mask selects, from `destination` on.
void Video_XTMode_Copy(const ubyte* source, ubyte* destination, dword count);
// The page being shown, 0 or 2; it starts at page * 16384 within each plane.
dword XMode_Page();
