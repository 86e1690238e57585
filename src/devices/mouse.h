// The mouse (devices layer): the engine's own position, buttons and per-frame motion, built
// up once per displayed frame from the driver's motion counters and clamped to a rectangle
// of screen coordinates, not read from the driver's cursor.
#pragma once

#include "platform/types.h"

void Mouse_Startup();
void Mouse_Shutdown();

extern dword g_mouseX, g_mouseY;   // position, clamped to the bounds
extern udword g_mouseButtons;      // bit 0 left, bit 1 right, bit 2 middle
extern dword g_mouseDx, g_mouseDy; // last frame's motion in mickeys, before clamping
extern udword g_mouseDButtons;     // buttons changed during the last frame
extern dword g_mouseLbound, g_mouseRbound, g_mouseTbound, g_mouseBbound; // inclusive
extern udword g_mouseVersion;
extern dword g_mouseOn;

// In the flip list while the mouse is live.
void Mouse_Update(void* ignored);
void Mouse_Read(word* x, word* y, word* buttons);
void Mouse_Set_Pos(dword x, dword y);
void Mouse_Set_Bounds(udword left, udword top, udword right, udword bottom);

// The driver calls, one int 0x33 each. The driver counts x in 640 steps across the 320-wide
// modes, so x is halved on the way in and doubled on the way out.
void Mouse_Get_Version();
void Mouse_Reset();
void Mouse_On();
void Mouse_Off();
void mouse_read(word* x, word* y, word* buttons);
void Mouse_Read_Relative(dword* dx, dword* dy);
void mouse_set_pos(dword x, dword y);
void Mouse_Range_X(dword min, dword max);
void Mouse_Range_Y(dword min, dword max);
