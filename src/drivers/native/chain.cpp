#include "drivers/native/chain.h"

#include <cstring>

#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "platform/pc/bios.h"
#include "platform/pc/host.h"
#include "platform/pc/vga.h"
#include "services/safe.h"

bool Chain_320x200x8()
{
    Bios_Set_Mode(0x13);
    g_videoRowBytes = 320;
    ubyte* buffer = (ubyte*)Safe_Msg_Malloc(64000, "Video_320x200x8_Chain : buffer\n");
    ubyte* back = (ubyte*)Safe_Msg_Malloc(64000, "Video_320x200x8_Chain : back buffer\n");
    memset(buffer, 0, 64000);
    memset(back, 0, 64000);
    g_videoBuffer = buffer;
    g_videoBackBuffer = back;
    g_videoPageFlip = Chain_Flip_320x200x8;
    Chain_Flip_320x200x8();
    return true;
}

void Chain_Flip_320x200x8()
{
    Video_VGA_Delta(g_videoBuffer, g_videoBackBuffer, 16000);
    // The frame just drawn is now the record of the screen; the older one is drawn next.
    ubyte* shown = g_videoBuffer;
    g_videoBuffer = g_videoBackBuffer;
    g_videoBackBuffer = shown;
    Host_Present();
}

void Video_VGA_Delta(const ubyte* newFrame, const ubyte* shown, dword count)
{
    ubyte* window = Vga_Window();
    for (dword i = 0; i < count; i++)
    {
        udword a, b;
        memcpy(&a, newFrame + i * 4, 4);
        memcpy(&b, shown + i * 4, 4);
        if (a != b)
            Vga_Store32(window + i * 4, a);
    }
}
