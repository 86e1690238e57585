// VESA modes of the software driver (native driver): one frame in system memory copied bank
// by bank into the hidden image page, which is then shown.
#pragma once

#include "platform/types.h"

extern dword g_mode;        // 1 once a VESA mode is set
extern dword g_pageSize;    // bytes per screen page: bytes per scan line * y resolution
extern dword g_bankStart;   // banks between page starts
extern dword g_banksInSize; // whole 64 KiB banks in a page
extern dword g_bytesInSize; // bytes of the last, partial bank
extern dword g_page;        // page being shown, 0 or 1
extern dword g_maxPages;    // extra image pages of the mode; 0 is single-buffered
extern uword g_selector;    // selector of the VGA window

bool VBEMode_Set(dword x, dword y, dword bits);
void VBEMode_Flip();
void VBEMode_Unset();
