// The software driver's sprite renderer: scaled, masked rectangles from a texture page.
#pragma once

#include "platform/types.h"

struct Sprite2;

void Native_Sprite2_Startup();
void Native_Sprite2_Shutdown();

void Native_Sprite_Render(void* item);
void sprite2_render(Sprite2* sprite, ubyte* buffer, dword rowBytes);
