// The int 0x33 mouse driver. Motion arrives from the host in mickeys; the driver keeps them
// in its motion counters for function 0x0B and moves its own cursor at the default ratios of
// 8 mickeys per 8 pixels across and 16 per 8 down, inside the ranges of functions 7 and 8.
#include "platform/pc/mousedrv.h"

#include <mutex>

namespace {

constexpr uword DRIVER_VERSION = 0x0626; // BCD 6.26
constexpr uword DRIVER_TYPE = 0x0400;    // PS/2 mouse, no IRQ of its own to report
constexpr uword BUTTONS = 3;

// The virtual screen of mode 0x13: 640 steps across, 200 down.
constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 200;

struct MouseDriver
{
    int x, y; // cursor, in virtual screen steps
    int minX, maxX, minY, maxY;
    int restX, restY;     // mickeys not yet turned into cursor steps
    uword countX, countY; // motion counters; they wrap at 16 bits as the driver's do
    int showCount;        // the cursor is shown when 0
};

MouseDriver g_drv;
uword g_hostButtons = 0;
std::mutex g_lock;
// The user's feel: a percentage of the host's motion and the vertical sense. A preference of
// the host, so a driver reset keeps it; the fraction left of a scaled event waits for the next.
int g_feelPercent = 100;
bool g_feelInvertY = false;
int g_feelRestX = 0, g_feelRestY = 0; // hundredths of a mickey

int Scaled(int d, int* rest)
{
    int total = d * g_feelPercent + *rest;
    int whole = total / 100;
    *rest = total - whole * 100;
    return whole;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void Reset()
{
    g_drv.minX = 0;
    g_drv.maxX = SCREEN_W - 1;
    g_drv.minY = 0;
    g_drv.maxY = SCREEN_H - 1;
    g_drv.x = SCREEN_W / 2;
    g_drv.y = SCREEN_H / 2;
    g_drv.restX = 0;
    g_drv.restY = 0;
    g_drv.countX = 0;
    g_drv.countY = 0;
    g_drv.showCount = -1;
}

// Registers hold 16-bit values; ranges and positions are signed.
int Signed(uword v) { return (int)(word)v; }

void Set_Range(int* lo, int* hi, uword a, uword b)
{
    int mn = Signed(a), mx = Signed(b);
    if (mn > mx)
    {
        int t = mn;
        mn = mx;
        mx = t;
    }
    *lo = mn;
    *hi = mx;
}

void Move_Cursor(int dx, int dy)
{
    // Across: 8 mickeys per 8 steps; down: 16 per 8. Remainders carry, so slow motion moves.
    g_drv.restX += dx;
    g_drv.restY += dy;
    int stepsX = g_drv.restX;
    int stepsY = g_drv.restY / 2;
    g_drv.restX -= stepsX;
    g_drv.restY -= stepsY * 2;
    g_drv.x = Clamp(g_drv.x + stepsX, g_drv.minX, g_drv.maxX);
    g_drv.y = Clamp(g_drv.y + stepsY, g_drv.minY, g_drv.maxY);
}

} // namespace

void MouseDrv_Startup()
{
    std::lock_guard<std::mutex> hold(g_lock);
    Reset();
}

void MouseDrv_Shutdown()
{
    std::lock_guard<std::mutex> hold(g_lock);
    Reset();
}

void MouseDrv_Int33(MouseRegs* r)
{
    std::lock_guard<std::mutex> hold(g_lock);
    switch (r->ax)
    {
    case MOUSE_FN_RESET:
        Reset();
        r->ax = 0xFFFF;
        r->bx = BUTTONS;
        break;
    case MOUSE_FN_SHOW:
        if (g_drv.showCount < 0)
            g_drv.showCount++;
        break;
    case MOUSE_FN_HIDE:
        g_drv.showCount--;
        break;
    case MOUSE_FN_GET_POS:
        r->bx = g_hostButtons;
        r->cx = (uword)g_drv.x;
        r->dx = (uword)g_drv.y;
        break;
    case MOUSE_FN_SET_POS:
        g_drv.x = Clamp(Signed(r->cx), g_drv.minX, g_drv.maxX);
        g_drv.y = Clamp(Signed(r->dx), g_drv.minY, g_drv.maxY);
        break;
    case MOUSE_FN_RANGE_X:
        Set_Range(&g_drv.minX, &g_drv.maxX, r->cx, r->dx);
        g_drv.x = Clamp(g_drv.x, g_drv.minX, g_drv.maxX);
        break;
    case MOUSE_FN_RANGE_Y:
        Set_Range(&g_drv.minY, &g_drv.maxY, r->cx, r->dx);
        g_drv.y = Clamp(g_drv.y, g_drv.minY, g_drv.maxY);
        break;
    case MOUSE_FN_MOTION:
        r->cx = g_drv.countX;
        r->dx = g_drv.countY;
        g_drv.countX = 0;
        g_drv.countY = 0;
        break;
    case MOUSE_FN_VERSION:
        r->bx = DRIVER_VERSION;
        r->cx = DRIVER_TYPE;
        break;
    default:
        break;
    }
}

void MouseDrv_Set_Feel(int percent, bool invertY)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_feelPercent = percent < 1 ? 1 : percent;
    g_feelInvertY = invertY;
    g_feelRestX = g_feelRestY = 0;
}

void MouseDrv_Host_Motion(int dx, int dy)
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_feelPercent != 100)
    {
        dx = Scaled(dx, &g_feelRestX);
        dy = Scaled(dy, &g_feelRestY);
    }
    if (g_feelInvertY)
        dy = -dy;
    g_drv.countX = (uword)(g_drv.countX + (uword)dx);
    g_drv.countY = (uword)(g_drv.countY + (uword)dy);
    Move_Cursor(dx, dy);
}

void MouseDrv_Host_Buttons(int mask)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_hostButtons = (uword)(mask & 7);
}

bool MouseDrv_Cursor_Shown()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_drv.showCount == 0;
}
