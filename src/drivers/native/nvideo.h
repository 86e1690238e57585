// The software driver's video operations (native driver): the frame buffers every software
// renderer draws into, the mode table that picks chained, X-mode or VESA output, the clears,
// the palette upload hook and the retrace wait.
#pragma once

#include "platform/types.h"

void Native_Video_Startup();
void Native_Video_Shutdown();

// The frame being drawn; rows are g_videoRowBytes apart.
extern ubyte* g_videoBuffer;
// The frame on the screen (chained), the same buffer (VESA) or null (X-mode).
extern ubyte* g_videoBackBuffer;
extern dword g_videoRowBytes;

bool Native_Video_Set_Resolution(dword xRes, dword yRes, udword option);
void Native_Video_Clear_Buffer(ubyte colour);
void Native_Video_Clear_Rect(ubyte colour, Rect* rect);
void Native_Video_Unset_Mode();
void Native_Palette_Assert_Entry(dword index);
// Fills the inclusive rectangle; nothing when y1 < y0 (or x1 < x0).
void Native_Rect_Fill(Rect* rect, ubyte colour, dword rowBytes, ubyte* buffer);
// Waits for the start of the next vertical retrace.
void Native_Video_Wait_VBI();
