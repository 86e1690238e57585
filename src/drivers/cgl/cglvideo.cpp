/*
 * Opens and closes the board's screen and serves the engine's video hooks, with g_validScreen
 * recording whether a screen is open. CGL_Set_Pallet fills two colour tables from the engine's
 * palette: the clears read one, the texture loader the other. Flips and rectangle clears flush the
 * polygon stream first, so queued drawing keeps its place in the order.
 */
#include "drivers/cgl/cglvideo.h"

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/cgl/cglstrea.h"
#include "platform/pc/pcsys.h"
#include "services/safe.h"

bool g_validScreen = false;
CGL_COLOR black = {0, 0, 0, 0};
CGL_COLOR g_CGLPallet[256];
dword g_5551Pallet[256];

void CGL_Video_Startup()
{
    g_validScreen = false;
    g_videoSetResolution = CGL_Video_Set_Resolution;
    g_videoPageFlip = CGL_Video_Page_Flip;
    g_videoClearBuffer = CGL_Video_Clear_Buffer;
    g_videoUnsetMode = CGL_Video_Unset_Mode;
    g_viewRectClear = CGL_Video_Clear_Rect;
    g_paletteAssertEntry = CGL_Set_Pallet;
}

void CGL_Video_Shutdown() { CGL_Video_Unset_Mode(); }

void CGL_Fail()
{
    Safe_Mode();
    if (g_safeDevicesShutdown)
        g_safeDevicesShutdown();
    Pc_Close_All_Files();
    Pc_Exit(1);
}

// An open screen must be unset before another size is set. A refused size returns false, but a
// board that fails to open a supported one ends the program.
bool CGL_Video_Set_Resolution(dword xRes, dword yRes, udword)
{
    if (g_validScreen)
        return false;
    bool small = xRes == 320 && yRes == 200;
    if (!small && !(xRes == 640 && yRes == 480))
        return false;
    CGL_SCREEN screen = {0, small ? CGL_MODE_320X200 : CGL_MODE_640X480, CGL_FORMAT_1555, 2, 0, 0};
    if (cglInitScreen(&screen) != CGL_OK)
        CGL_Fail();
    cglSetDitherMode(1);
    cglSetLogicalOpsMode(CGL_LOGICOP_ADD);
    g_validScreen = true;
    // Clearing on both sides of the swap leaves no stale picture in either buffer.
    cglSetConstant(&black, 0, 0);
    cglClearScreen();
    cglSwapBuffer();
    cglClearScreen();
    return true;
}

void CGL_Video_Unset_Mode()
{
    if (!g_validScreen)
        return;
    cglCloseScreen();
    g_validScreen = false;
}

void CGL_Video_Clear_Buffer(ubyte colour)
{
    cglSetConstant(&g_CGLPallet[colour], 0, 0);
    cglClearScreen();
}

void CGL_Video_Clear_Rect(ubyte colour, Rect* rect)
{
    // What the stream holds was queued before the clear and must be drawn under it.
    CGL_Stream_Flush();
    cglSetConstant(&g_CGLPallet[colour], 0, 0);
    CGL_RECT r = {(uint16_t)rect->x0, (uint16_t)rect->y0, (uint16_t)rect->x1, (uint16_t)rect->y1};
    cglClearBuffer(CGL_BUFFER_COLOUR, &r);
}

void CGL_Video_Page_Flip()
{
    // The flush must precede the swap, or queued polygons would miss the frame they belong to.
    CGL_Stream_Flush();
    cglSwapBuffer();
    CGL_Stream_Reset();
}

void CGL_Set_Pallet(dword index)
{
    udword i = (udword)index & 0xFF;
    const ubyte* e = &g_palette[i * 3];
    ubyte r = g_gamma[e[0]], g = g_gamma[e[1]], b = g_gamma[e[2]];
    g_CGLPallet[i] = {b, g, r, 0};
    // The top five bits of each channel are kept: r 255, g 128, b 8 pack to 0x7C00 + 0x200 + 1 =
    // 0x7E01, and bit 15 makes it 0xFE01.
    udword texel =
        ((udword)(r & 0xF8) << 7) + ((udword)(g & 0xF8) << 2) + ((udword)(b & 0xF8) >> 3);
    if (i != 0)
        texel |= 0x8000;
    g_5551Pallet[i] = (dword)texel;
}
