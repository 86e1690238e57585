#include "drivers/native/vbemode.h"

#include <cstring>

#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "platform/pc/host.h"
#include "platform/svga/svga.h"
#include "services/safe.h"

dword g_mode = 0;
dword g_pageSize = 0;
dword g_bankStart = 0;
dword g_banksInSize = 0;
dword g_bytesInSize = 0;
dword g_page = 0;
dword g_maxPages = 0;
uword g_selector = 0;

bool VBEMode_Set(dword x, dword y, dword bits)
{
    if (SV_init() == 0)
        return false;
    VBE_modeInfo info;
    bool found = false;
    for (const uword* m = SV_getModeList(); *m != SV_MODE_LIST_END; m++)
    {
        if (!VBE_getModeInfo(*m, &info))
            continue;
        if (info.XResolution != x || info.YResolution != y || info.BitsPerPixel != bits)
            continue;
        if (!SV_setMode(*m))
            return false;
        g_selector = PM_getVGASelector();
        g_pageSize = (dword)info.BytesPerScanLine * info.YResolution;
        g_bankStart = (g_pageSize >> 16) + 1;
        g_banksInSize = g_pageSize / 65536;
        g_bytesInSize = g_pageSize % 65536;
        g_maxPages = info.NumberOfImagePages;
        g_mode = 1;
        found = true;
        break;
    }
    if (!found)
        return false;
    g_page = 0;
    g_videoRowBytes = info.BytesPerScanLine;
    g_videoBuffer = (ubyte*)Safe_Malloc((udword)g_pageSize);
    memset(g_videoBuffer, 0, (size_t)g_pageSize);
    g_videoBackBuffer = g_videoBuffer;
    g_videoPageFlip = VBEMode_Flip;
    g_videoUnsetMode = VBEMode_Unset;
    return true;
}

void VBEMode_Flip()
{
    // Draw into the hidden page, then show it.
    if (g_maxPages != 0)
        g_page ^= 1;
    SV_setActivePage(g_page);
    dword b0 = g_bankStart * g_page;
    for (dword i = 0; i < g_banksInSize; i++)
    {
        SV_setBank(b0 + i);
        PM_memcpyfn(g_selector, 0, g_videoBuffer + i * 65536, 65536);
    }
    if (g_bytesInSize != 0)
    {
        SV_setBank(b0 + g_banksInSize);
        PM_memcpyfn(g_selector, 0, g_videoBuffer + g_banksInSize * 65536, (udword)g_bytesInSize);
    }
    SV_setVisualPage(g_page, 1);
    Host_Present();
}

void VBEMode_Unset()
{
    SV_restoreMode();
    // The buffer is both front and back; the driver's release frees it once and leaves no
    // flip that would copy from it.
    Native_Video_Unset_Mode();
    g_mode = 0;
    // The next mode may be a VGA one: give the release back to the driver's own.
    g_videoUnsetMode = Native_Video_Unset_Mode;
}
