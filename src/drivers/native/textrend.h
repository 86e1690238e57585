// The software driver's text renderer: draws Text2 items in their bitmap font straight into
// the frame buffer, clipped to the screen.
#pragma once

#include "platform/types.h"

void Native_Text2_Startup();
void Native_Text2_Shutdown();

void Native_Text2_Render(void* item);
void Native_Text2_Print_Mask(ubyte* dest, dword rowBytes, dword x, dword y, ubyte* string,
                             ubyte* font);
void Native_Text2_Print_Over(ubyte* dest, dword rowBytes, dword x, dword y, ubyte* string,
                             ubyte* font);
