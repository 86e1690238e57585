// Chained mode 0x13 of the software driver (native driver): two frames in system memory, and
// a flip that writes to video memory only the 32-bit words that changed since the shown frame.
#pragma once

#include "platform/types.h"

bool Chain_320x200x8();
void Chain_Flip_320x200x8();
// Writes each of `count` 32-bit words of `newFrame` that differs from `shown` to video memory
// at the same offset from 0xA0000, and no other.
void Video_VGA_Delta(const ubyte* newFrame, const ubyte* shown, dword count);
