#include "drivers/native/chain.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define CHAIN_SSE2 1
#else
#define CHAIN_SSE2 0
#endif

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
    // Chained, the card takes the changed words a vector at a time.
    if (count > 0 && Vga_Store32_Changed(window, newFrame, shown, (udword)count))
        return;
    // Otherwise changed words are stored in runs, eight words compared at a time; a run ends
    // at the first word that is the same in both frames.
    dword run = -1; // first word of the run being gathered
    auto flush = [&](dword end) {
        if (run >= 0)
            Vga_Store32_Run(window + run * 4, newFrame + run * 4, (udword)(end - run));
        run = -1;
    };
    dword i = 0;
#if CHAIN_SSE2
    for (; i + 8 <= count; i += 8)
    {
        const __m128i* a = (const __m128i*)(newFrame + i * 4);
        const __m128i* b = (const __m128i*)(shown + i * 4);
        __m128i e0 = _mm_cmpeq_epi32(_mm_loadu_si128(a), _mm_loadu_si128(b));
        __m128i e1 = _mm_cmpeq_epi32(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1));
        int same = _mm_movemask_ps(_mm_castsi128_ps(e0)) | _mm_movemask_ps(_mm_castsi128_ps(e1))
                                                               << 4;
        if (same == 0)
        {
            if (run < 0)
                run = i;
            continue;
        }
        if (same == 0xFF)
        {
            flush(i);
            continue;
        }
        for (dword k = 0; k < 8; k++)
        {
            if (same & (1 << k))
                flush(i + k);
            else if (run < 0)
                run = i + k;
        }
    }
#endif
    for (; i < count; i++)
    {
        udword a, b;
        memcpy(&a, newFrame + i * 4, 4);
        memcpy(&b, shown + i * 4, 4);
        if (a == b)
            flush(i);
        else if (run < 0)
            run = i;
    }
    flush(count);
}
