/*
 * Installs the software driver's video hooks and owns the frame buffer pointers that the renderers
 * draw through. Setting a resolution passes to the chained, X-mode or VESA code, and unsetting the
 * mode frees the buffers and drops the flip hook. Clears write straight into the current frame in
 * system memory.
 */
#include "drivers/native/nvideo.h"

#include <cstring>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/chain.h"
#include "drivers/native/vbemode.h"
#include "drivers/native/xmode.h"
#include "platform/pc/ports.h"
#include "services/safe.h"

ubyte* g_videoBuffer = nullptr;
ubyte* g_videoBackBuffer = nullptr;
dword g_videoRowBytes = 0;

void Native_Video_Startup()
{
    g_videoBuffer = nullptr;
    g_videoBackBuffer = nullptr;
    g_videoRowBytes = 0;
    g_videoSetResolution = Native_Video_Set_Resolution;
    // There is nothing to flip until a mode is set; the chained mode, for one, installs its own
    // flip.
    g_videoPageFlip = nullptr;
    g_videoClearBuffer = Native_Video_Clear_Buffer;
    g_videoUnsetMode = Native_Video_Unset_Mode;
    g_viewRectClear = Native_Video_Clear_Rect;
    g_paletteAssertEntry = Native_Palette_Assert_Entry;
}

void Native_Video_Shutdown() { Native_Video_Unset_Mode(); }

bool Native_Video_Set_Resolution(dword xRes, dword yRes, udword option)
{
    if (xRes == 320 && yRes == 200)
    {
        if (option == 0 || option == 1)
            return Chain_320x200x8();
        if (option == 2)
            return XMode_320x200x8();
        return false;
    }
    if (option == 0)
        return VBEMode_Set(xRes, yRes, 8);
    return false;
}

void Native_Video_Clear_Buffer(ubyte colour)
{
    if (!g_videoBuffer || g_videoRowBytes <= 0 || g_videoHeight <= 0)
        return;
    memset(g_videoBuffer, colour, (size_t)g_videoRowBytes * (size_t)g_videoHeight);
}

void Native_Video_Clear_Rect(ubyte colour, Rect* rect)
{
    if (g_videoBuffer)
        Native_Rect_Fill(rect, colour, g_videoRowBytes, g_videoBuffer);
}

void Native_Video_Unset_Mode()
{
    // When both pointers name one buffer it must be freed only once.
    if (g_videoBackBuffer && g_videoBackBuffer != g_videoBuffer)
        Safe_Free(g_videoBackBuffer);
    if (g_videoBuffer)
        Safe_Free(g_videoBuffer);
    g_videoBuffer = nullptr;
    g_videoBackBuffer = nullptr;
    // No flip is left to read the freed buffers.
    g_videoPageFlip = nullptr;
}

void Native_Palette_Assert_Entry(dword index)
{
    const ubyte* e = &g_palette[(index & 0xFF) * 3];
    Palette_Put_Colour(index, g_gamma[e[0]], g_gamma[e[1]], g_gamma[e[2]]);
}

void Native_Rect_Fill(Rect* rect, ubyte colour, dword rowBytes, ubyte* buffer)
{
    if (rect->y1 < rect->y0 || rect->x1 < rect->x0)
        return;
    // Both edges are inclusive, so x 10 to 19 is 10 bytes; the 64-bit difference cannot overflow.
    // Nothing is clipped here, so the rectangle must lie inside the buffer.
    size_t width = (size_t)((int64_t)rect->x1 - rect->x0) + 1;
    for (dword y = rect->y0; y <= rect->y1; y++)
        memset(buffer + (ptrdiff_t)y * rowBytes + rect->x0, colour, width);
}

void Native_Video_Wait_VBI()
{
    // Bit 3 of the status port is set during vertical retrace. Waiting out a retrace already under
    // way makes the second loop stop at the start of a new one, not partway through the current
    // one.
    while (inp(0x3DA) & 0x08)
    {
    }
    while (!(inp(0x3DA) & 0x08))
    {
    }
}
