#include "drivers/native/linerend.h"

#include "devices/video.h"
#include "drivers/native/bands.h"
#include "drivers/native/nvideo.h"
#include "render2d/renderq.h"

namespace {

// A line crossing an edge of the thread's band runs whole, storing only its pixels between
// `first` and `end`.
template <bool Band>
void draw(ubyte col, dword x0, dword y0, dword x1, dword y1, const ubyte* first, const ubyte* end)
{
    ubyte* p = g_videoBuffer + (intptr_t)y0 * g_videoRowBytes + x0;
    dword dx = x1 - x0, xStep = 1;
    if (dx < 0)
    {
        dx = -dx;
        xStep = -1;
    }
    dword dy = y1 - y0, yStep = g_videoRowBytes;
    if (dy < 0)
    {
        dy = -dy;
        yStep = -g_videoRowBytes;
    }
    dword major = xStep, minor = yStep;
    if (dx < dy)
    {
        dword swap = dx;
        dx = dy;
        dy = swap;
        major = yStep;
        minor = xStep;
    }
    // A quarter of the minor length, not half the major: the first minor step comes near
    // the end of the first run.
    dword e = dx - Sar32(dy, 2);
    for (dword i = 0; i <= dx; i++)
    {
        if (!Band || (p >= first && p < end))
            *p = col;
        p += major;
        e -= dy;
        if (e <= 0)
        {
            e += dx;
            p += minor;
        }
    }
}

} // namespace

void Native_Line2_Startup() { RenderQ_Set_Render(RQ_TYPE_LINE, Native_Line2_Render); }

void Native_Line2_Shutdown() {}

void Native_Line2_Render(void* item)
{
    Line2* l = (Line2*)item;
    // Clipping keeps queued lines on the screen; a line that is not is skipped, not drawn
    // outside the frame.
    dword w = g_videoWidth, h = g_videoHeight;
    if (l->x0 < 0 || l->x1 < 0 || l->y0 < 0 || l->y1 < 0 || l->x0 >= w || l->x1 >= w ||
        l->y0 >= h || l->y1 >= h || !g_videoBuffer)
        return;
    dword top = l->y0 < l->y1 ? l->y0 : l->y1, bottom = l->y0 < l->y1 ? l->y1 : l->y0;
    if (top >= g_band.top && bottom <= g_band.bottom)
        Native_Line2_Draw(l->col, l->x0, l->y0, l->x1, l->y1);
    else if (bottom >= g_band.top && top <= g_band.bottom)
        draw<true>(l->col, l->x0, l->y0, l->x1, l->y1,
                   g_videoBuffer + (intptr_t)g_band.top * g_videoRowBytes,
                   g_videoBuffer + ((intptr_t)g_band.bottom + 1) * g_videoRowBytes);
}

void Native_Line2_Draw(ubyte col, dword x0, dword y0, dword x1, dword y1)
{
    draw<false>(col, x0, y0, x1, y1, nullptr, nullptr);
}
