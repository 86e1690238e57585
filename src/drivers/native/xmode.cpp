/*
 * Sets up the unchained 320x200 mode and shows frames in it. XMode_320x200x8 sets the mode,
 * allocates the frame and installs the flip; each flip then copies the frame into the page not
 * being shown and moves the CRTC start there. xPage carries the shown page from one flip to the
 * next.
 */
#include "drivers/native/xmode.h"

#include <cstring>

#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "platform/pc/bios.h"
#include "platform/pc/host.h"
#include "platform/pc/ports.h"
#include "platform/pc/vga.h"
#include "services/safe.h"

// Mode 0x13 timing with chain-4 off, byte addressing and doubleword mode off.
const Register g_xmodeRegisters[XMODE_REGISTERS] = {
    {0x3C2, 0x00, 0x63}, {0x3D4, 0x00, 0x5F}, {0x3D4, 0x01, 0x4F}, {0x3D4, 0x02, 0x50},
    {0x3D4, 0x03, 0x82}, {0x3D4, 0x04, 0x54}, {0x3D4, 0x05, 0x80}, {0x3D4, 0x06, 0xBF},
    {0x3D4, 0x07, 0x1F}, {0x3D4, 0x08, 0x00}, {0x3D4, 0x09, 0x41}, {0x3D4, 0x10, 0x9C},
    {0x3D4, 0x11, 0x8E}, {0x3D4, 0x12, 0x8F}, {0x3D4, 0x13, 0x28}, {0x3D4, 0x14, 0x00},
    {0x3D4, 0x15, 0x96}, {0x3D4, 0x16, 0xB9}, {0x3D4, 0x17, 0xE3}, {0x3C4, 0x01, 0x01},
    {0x3C4, 0x04, 0x06}, {0x3CE, 0x05, 0x40}, {0x3CE, 0x06, 0x05}, {0x3C0, 0x10, 0x41},
    {0x3C0, 0x13, 0x00},
};

namespace {
dword xPage = 0;
}

bool XMode_320x200x8()
{
    // The BIOS call must come first: it programs the registers that the table then changes.
    Bios_Set_Mode(0x13);
    outRegArray(g_xmodeRegisters, XMODE_REGISTERS);
    g_videoRowBytes = 320;
    g_videoBuffer = (ubyte*)Safe_Msg_Malloc(64000, "Video_320x200x8_XMode\n");
    memset(g_videoBuffer, 0, 64000);
    g_videoBackBuffer = nullptr;
    xPage = 0;
    g_videoPageFlip = XMode_Flip_320x200x8;
    return true;
}

void XMode_Flip_320x200x8()
{
    // Switches between 0 and 2, so start is 0 or 0x8000; the first flip fills page 2.
    xPage ^= 2;
    udword start = (udword)xPage * 16384;
    ubyte* destination = Vga_Window() + start;
    for (int p = 0; p < 4; p++)
    {
        // Sequencer register 2 is the map mask: bit p lets writes reach plane p only. Each plane
        // takes every fourth pixel starting at p, 4000 words or 16000 bytes.
        outp(0x3C4, 2);
        outp(0x3C5, (ubyte)(1 << p));
        Video_XTMode_Copy(g_videoBuffer + p, destination, 4000);
    }
    // The new page shows from the next frame the CRTC scans; no wait for the retrace.
    outpw(0x3D4, (uword)(((start & 0xFF) << 8) | 0x0D));
    // The low byte of start is 0 for both pages, so only this write moves the picture.
    outpw(0x3D4, (uword)((start & 0xFF00) | 0x0C));
    Host_Present();
}

void Video_XTMode_Copy(const ubyte* source, ubyte* destination, dword count)
{
    for (dword i = 0; i < count; i++)
    {
        // Each word spans 16 source pixels. For plane 3 the last word reads up to byte 3 + 3999 *
        // 16 + 12 = 63999, the end of the frame.
        const ubyte* s = source + i * 16;
        udword word = (udword)s[0] | (udword)s[4] << 8 | (udword)s[8] << 16 | (udword)s[12] << 24;
        Vga_Store32(destination + i * 4, word);
    }
}

dword XMode_Page() { return xPage; }
