// The mouse module. The position is the engine's own, summed from the driver's motion
// counters once per frame, so it moves at the mouse's own resolution and stops at the
// engine's bounds whatever the driver's cursor does.
#include "devices/mouse.h"

#include "devices/video.h"
#include "platform/pc/mousedrv.h"

dword g_mouseX = 0, g_mouseY = 0;
udword g_mouseButtons = 0;
dword g_mouseDx = 0, g_mouseDy = 0;
udword g_mouseDButtons = 0;
dword g_mouseLbound = 0, g_mouseRbound = 0, g_mouseTbound = 0, g_mouseBbound = 0;
udword g_mouseVersion = 0;
dword g_mouseOn = 0;

namespace {

MouseRegs Int33(uword function, uword cx = 0, uword dx = 0)
{
    MouseRegs r = {function, 0, cx, dx};
    MouseDrv_Int33(&r);
    return r;
}

dword Clamp(dword v, dword lo, dword hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

void Mouse_Get_Version() { g_mouseVersion = Int33(MOUSE_FN_VERSION).bx; }

void Mouse_Reset() { Int33(MOUSE_FN_RESET); }

void Mouse_On()
{
    Int33(MOUSE_FN_SHOW);
    g_mouseOn = 1;
}

void Mouse_Off()
{
    Int33(MOUSE_FN_HIDE);
    g_mouseOn = 0;
}

void mouse_read(word* x, word* y, word* buttons)
{
    MouseRegs r = Int33(MOUSE_FN_GET_POS);
    *x = (word)((word)r.cx >> 1);
    *y = (word)r.dx;
    *buttons = (word)r.bx;
}

void Mouse_Read_Relative(dword* dx, dword* dy)
{
    MouseRegs r = Int33(MOUSE_FN_MOTION);
    *dx = (word)r.cx;
    *dy = (word)r.dx;
}

void mouse_set_pos(dword x, dword y) { Int33(MOUSE_FN_SET_POS, (uword)Shl32(x, 1), (uword)y); }

void Mouse_Range_X(dword min, dword max)
{
    Int33(MOUSE_FN_RANGE_X, (uword)Shl32(min, 1), (uword)Shl32(max, 1));
}

void Mouse_Range_Y(dword min, dword max) { Int33(MOUSE_FN_RANGE_Y, (uword)min, (uword)max); }

void Mouse_Startup()
{
    Mouse_Get_Version();
    Mouse_Reset();
    Mouse_Set_Pos(160, 100);
    // The right bound is 318, one short of the last column.
    Mouse_Set_Bounds(0, 0, 318, 199);
    // Throws away whatever motion the driver gathered before.
    Mouse_Update(nullptr);
    Video_VSync_CallBack(Mouse_Update);
}

void Mouse_Shutdown() { Mouse_Off(); }

void Mouse_Update(void*)
{
    udword oldButtons = g_mouseButtons;
    word x, y, buttons;
    mouse_read(&x, &y, &buttons);
    dword dx, dy;
    Mouse_Read_Relative(&dx, &dy);

    g_mouseButtons = (uword)buttons;
    g_mouseX = Clamp(Add32(g_mouseX, dx), g_mouseLbound, g_mouseRbound);
    g_mouseY = Clamp(Add32(g_mouseY, dy), g_mouseTbound, g_mouseBbound);
    g_mouseDx = dx;
    g_mouseDy = dy;
    g_mouseDButtons = oldButtons ^ g_mouseButtons;
}

void Mouse_Read(word* x, word* y, word* buttons)
{
    *x = (word)g_mouseX;
    *y = (word)g_mouseY;
    *buttons = (word)g_mouseButtons;
}

void Mouse_Set_Pos(dword x, dword y)
{
    mouse_set_pos(x, y);
    g_mouseX = x;
    g_mouseY = y;
}

void Mouse_Set_Bounds(udword left, udword top, udword right, udword bottom)
{
    g_mouseLbound = (dword)left;
    g_mouseTbound = (dword)top;
    g_mouseRbound = (dword)right;
    g_mouseBbound = (dword)bottom;
    Mouse_Range_X((dword)left, (dword)right);
    Mouse_Range_Y((dword)top, (dword)bottom);
}
