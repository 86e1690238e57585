// The software driver's line renderer: one-pixel lines of Line2 items, both endpoints drawn.
#pragma once

#include "platform/types.h"

void Native_Line2_Startup();
void Native_Line2_Shutdown();

void Native_Line2_Render(void* item);
void Native_Line2_Draw(ubyte col, dword x0, dword y0, dword x1, dword y1);
