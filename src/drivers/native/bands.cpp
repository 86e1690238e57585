#include "drivers/native/bands.h"

#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/textrend.h"
#include "platform/pc/workers.h"
#include "render2d/renderq.h"
#include "services/args.h"
#include "services/safe.h"

thread_local RenderBand g_band = {0, BAND_ALL_ROWS};
dword g_renderThreadsForced = 0;

namespace {

// More bands than threads: a thread the machine holds back, or one with a busy part of the
// screen, leaves the bands it has not begun to the others.
constexpr dword BANDS_PER_THREAD = 3;

dword renderThreads = 1;
dword bandCount = 1;

bool Own_Renderer(RenderFunc f)
{
    return f == Native_Poly2_Render || f == Native_Line2_Render || f == Native_Text2_Render ||
           f == Native_Sprite_Render;
}

void Draw_Band(uint32_t index, void*)
{
    dword h = g_videoHeight;
    g_band.top = (dword)index * h / bandCount;
    g_band.bottom = (dword)(index + 1) * h / bandCount - 1;
    RenderQ_Render_Items();
    g_band = {0, BAND_ALL_ROWS};
}

} // namespace

void Native_Bands_Startup()
{
    dword threads = (dword)(Workers_Cores() < WORKERS_MAX ? Workers_Cores() : WORKERS_MAX);
    Args_Get_Settings("-renderThreads%d", &threads);
    if (g_renderThreadsForced)
        threads = g_renderThreadsForced;
    if (threads < 1 || threads > (dword)WORKERS_MAX)
        Safe_Abort("Native_Bands_Startup : -renderThreads %d is not a number of threads from 1 "
                   "to %d\n",
                   threads, (dword)WORKERS_MAX);
    Native_Set_Render_Threads(threads);
    RenderQ_Set_Queue_Render(Native_Render_Queue);
}

void Native_Set_Render_Threads(dword threads)
{
    renderThreads = threads < 1 ? 1 : threads > (dword)WORKERS_MAX ? (dword)WORKERS_MAX : threads;
}

dword Native_Render_Threads() { return renderThreads; }

void Native_Render_Queue()
{
    // No band is thinner than a row.
    bandCount = renderThreads * BANDS_PER_THREAD;
    if (renderThreads <= 1)
        bandCount = 1;
    if (bandCount > g_videoHeight)
        bandCount = g_videoHeight;
    if (bandCount <= 1 || !g_videoBuffer || g_rqCount <= 0)
    {
        RenderQ_Render_Items();
        return;
    }
    // The bands share the items: every write a renderer would make to one is made here first.
    for (dword i = 0; i < g_rqCount; i++)
    {
        ubyte* item = g_sortItems[i];
        udword type = (*(udword*)item >> 8) & 0xFF;
        RenderFunc f = (dword)type < g_numRenderTypes ? g_renderVector[type] : nullptr;
        if (!f)
            continue;
        if (!Own_Renderer(f))
        {
            RenderQ_Render_Items();
            return;
        }
        if (f == Native_Poly2_Render)
            ((Poly2*)item)->flags &= g_polyRenderFlags;
    }
    Workers_Run((uint32_t)bandCount, (uint32_t)renderThreads, Draw_Band, nullptr);
}
