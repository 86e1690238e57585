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
udword g_bandWorkPerThread = BAND_WORK_PER_THREAD;

namespace {

// More bands than threads: a thread the machine holds back, or one with a busy part of the
// screen, leaves the bands it has not begun to the others.
constexpr dword BANDS_PER_THREAD = 2;

// Work is counted in pixels of fill: a polygon counts half its bounding box, its rows' span
// set-up and its edge scan; other items a fixed amount.
constexpr udword WORK_ROW = 12;
constexpr udword WORK_ITEM = 64;
constexpr udword WORK_OTHER = 256;

dword renderThreads = 1;
dword bandCount = 1;
dword lastThreads = 1;

// Threads the machine lets us have: on a busy machine woken helpers may start late, and the
// caller then draws most bands itself and waits for theirs. A frame in bands whose helpers
// fell behind (the bands over those the caller drew is under its threads less one) caps the
// next frames at the threads that took part plus one, or at one pass when the caller drew
// nearly everything; the cap grows by one every PROBE_FRAMES frames that would band.
constexpr dword PROBE_FRAMES = 32;
dword threadCap = WORKERS_MAX;
dword framesSinceProbe = 0;
thread_local bool isCaller = false;
dword callerBands = 0;

// The rows each sorted item may touch, so a band skips what lies outside it at a compare.
struct ItemRows
{
    dword top, bottom;
};
ItemRows itemRows[RENDERQ_MAX_ITEMS];
// What no band draws: an item no renderer takes, a polygon without vertices.
constexpr ItemRows NO_ROWS = {BAND_ALL_ROWS, -1};

bool Own_Renderer(RenderFunc f)
{
    return f == Native_Poly2_Render || f == Native_Line2_Render || f == Native_Text2_Render ||
           f == Native_Sprite_Render;
}

void Draw_Band(uint32_t index, void*)
{
    dword h = g_videoHeight;
    dword top = (dword)index * h / bandCount;
    dword bottom = (dword)(index + 1) * h / bandCount - 1;
    g_band.top = top;
    g_band.bottom = bottom;
    if (isCaller)
        callerBands++;
    for (dword i = g_rqCount - 1; i >= 0; i--)
    {
        if (itemRows[i].bottom < top || itemRows[i].top > bottom)
            continue;
        ubyte* item = g_sortItems[i];
        g_renderVector[(*(udword*)item >> 8) & 0xFF](item);
    }
    g_band = {0, BAND_ALL_ROWS};
}

// The work of one polygon and the rows its vertices span (its edges reach no others).
uint64_t Poly_Work(Poly2* p, ItemRows* rows)
{
    Vert2* v = p->verts;
    if (!v || p->numVerts <= 0)
    {
        *rows = NO_ROWS;
        return 0;
    }
    dword x0 = v->x, x1 = v->x, y0 = v->y, y1 = v->y;
    for (dword k = 0; k < p->numVerts; k++, v = v->next)
    {
        x0 = v->x < x0 ? v->x : x0;
        x1 = v->x > x1 ? v->x : x1;
        y0 = v->y < y0 ? v->y : y0;
        y1 = v->y > y1 ? v->y : y1;
    }
    *rows = {y0, y1};
    // Only polygons inside the screen are drawn; the others cost their look.
    if (x0 < 0 || y0 < 0 || x1 >= g_videoWidth || y1 >= g_videoHeight)
        return WORK_ITEM;
    udword h = (udword)(y1 - y0) + 1;
    return ((uint64_t)(x1 - x0) + 1) * h / 2 + h * WORK_ROW + WORK_ITEM;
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
    threadCap = WORKERS_MAX;
    framesSinceProbe = 0;
}

dword Native_Render_Threads() { return renderThreads; }

dword Native_Last_Threads() { return lastThreads; }

void Native_Render_Queue()
{
    lastThreads = 1;
    if (renderThreads <= 1 || !g_videoBuffer || g_rqCount <= 0)
    {
        RenderQ_Render_Items();
        return;
    }
    // The bands share the items: every write a renderer would make to one is made here first.
    // The same walk weighs the frame's work and finds each item's rows.
    uint64_t work = 0;
    for (dword i = 0; i < g_rqCount; i++)
    {
        ubyte* item = g_sortItems[i];
        udword type = (*(udword*)item >> 8) & 0xFF;
        RenderFunc f = (dword)type < g_numRenderTypes ? g_renderVector[type] : nullptr;
        if (!f)
        {
            itemRows[i] = NO_ROWS;
            continue;
        }
        if (!Own_Renderer(f))
        {
            RenderQ_Render_Items();
            return;
        }
        if (f == Native_Poly2_Render)
        {
            Poly2* p = (Poly2*)item;
            p->flags &= g_polyRenderFlags;
            work += Poly_Work(p, &itemRows[i]);
        }
        else
        {
            itemRows[i] = {0, BAND_ALL_ROWS};
            work += WORK_OTHER;
        }
    }
    // As many threads as the work pays for; a small queue (and the overlay's few items) is
    // drawn in one pass on the caller.
    uint64_t threads = work / (g_bandWorkPerThread ? g_bandWorkPerThread : 1);
    if (threads > (uint64_t)renderThreads)
        threads = (uint64_t)renderThreads;
    // A harness that bands every queue takes every thread it asks for.
    bool capped = g_bandWorkPerThread > 1;
    if (capped && threads > 1)
    {
        if (++framesSinceProbe >= PROBE_FRAMES)
        {
            framesSinceProbe = 0;
            if (threadCap < (dword)WORKERS_MAX)
                threadCap++;
        }
        if (threads > (uint64_t)threadCap)
            threads = (uint64_t)threadCap;
    }
    bandCount = (dword)threads * BANDS_PER_THREAD;
    // No band is thinner than a row.
    if (bandCount > g_videoHeight)
        bandCount = g_videoHeight;
    if (threads > (uint64_t)bandCount)
        threads = (uint64_t)bandCount;
    if (threads <= 1 || bandCount <= 1)
    {
        RenderQ_Render_Items();
        return;
    }
    lastThreads = (dword)threads;
    callerBands = 0;
    isCaller = true;
    Workers_Run((uint32_t)bandCount, (uint32_t)threads, Draw_Band, nullptr);
    isCaller = false;
    if (capped)
    {
        // Threads that took part, rounded down: 1 when the caller drew every band.
        dword took = callerBands ? bandCount / callerBands : (dword)threads;
        if (took + 1 < (dword)threads)
            threadCap = took < 2 ? 1 : took + 1;
    }
}
