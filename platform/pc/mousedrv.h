// The mouse driver behind interrupt 0x33 (platform layer). Host motion fills the motion
// counters and moves the driver's own cursor; in the 320-wide modes the cursor's x counts
// 640 steps across the screen, as the DOS drivers do.
#pragma once

#include "platform/types.h"

// A call's registers: function number in ax, results back in the same fields.
struct MouseRegs
{
    uword ax, bx, cx, dx;
};

void MouseDrv_Startup();
void MouseDrv_Shutdown();

enum
{
    MOUSE_FN_RESET = 0x00,
    MOUSE_FN_SHOW = 0x01,
    MOUSE_FN_HIDE = 0x02,
    MOUSE_FN_GET_POS = 0x03,
    MOUSE_FN_SET_POS = 0x04,
    MOUSE_FN_RANGE_X = 0x07,
    MOUSE_FN_RANGE_Y = 0x08,
    MOUSE_FN_MOTION = 0x0B,
    MOUSE_FN_VERSION = 0x24,
};

// int 0x33. Unknown functions leave the registers as they were.
void MouseDrv_Int33(MouseRegs* regs);

// The host's relative motion in mickeys (one host pixel each) and its button state
// (bit 0 left, bit 1 right, bit 2 middle).
void MouseDrv_Host_Motion(int dx, int dy);
void MouseDrv_Host_Buttons(int mask);
// The user's feel of the host's motion before the driver counts it: `percent` of it (100 as it
// comes) and, with invertY, the vertical motion turned over. Kept across driver resets, so a
// record holds the motion as the program saw it.
void MouseDrv_Set_Feel(int percent, bool invertY);

// Whether the driver's cursor is shown (its show count is 0), for tests and the host.
bool MouseDrv_Cursor_Shown();
