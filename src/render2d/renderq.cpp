#include "render2d/renderq.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define RENDERQ_SSE2 1
#else
#define RENDERQ_SSE2 0
#endif

#include "render2d/clip2d.h"
#include "services/args.h"
#include "services/safe.h"

ubyte* g_rqStart = nullptr;
ubyte* g_rqEnd = nullptr;
ubyte* g_rqAdr = nullptr;
ubyte* g_rqCurrent = nullptr;
dword g_rqCount = 0;
ubyte g_sortTag = 0;
RenderFunc g_renderVector[256];
dword g_numRenderTypes = 0;
QueueRenderFunc g_queueRender = nullptr;

uword g_sortDepth[RENDERQ_MAX_ITEMS];
ubyte g_sortTags[RENDERQ_MAX_ITEMS];
ubyte* g_sortItems[RENDERQ_MAX_ITEMS];

Vert2** g_prevPtr = nullptr;
ubyte g_outcodeOr = 0;
ubyte g_outcodeAnd = 0x1F;
uword g_minZ = 65000;
uword g_maxZ = 0;
dword g_maxG = 0;
dword g_minLinearDist = 16000;
udword g_polyRenderFlags = 0xFFFFFFFF;
dword g_selectX = -1;
dword g_selectY = -1;
void* g_selectedPoly = nullptr;
void* g_selectedGroup = nullptr;

namespace {

// Producers fill a record before the commit looks at the end of the queue. The reserve past
// g_rqEnd holds any single record, so the first record of an item (which always starts
// before g_rqEnd) is real queue memory; a later record that would pass the reserve goes to
// the sink instead, and the item, now ending past g_rqEnd, is dropped by its commit.
constexpr dword RESERVE_BYTES = 1024;
constexpr dword SINK_BYTES = 1024;

ubyte* rqLimit = nullptr; // g_rqEnd + RESERVE_BYTES
ubyte* rqSink = nullptr;

// A sort entry: the item and its key, sixteen bytes moved as one vector word.
struct alignas(16) SortEntry
{
    ubyte* item;
    uword depth;
    ubyte tag;
};
static_assert(sizeof(SortEntry) == 16);

SortEntry sortedA[RENDERQ_MAX_ITEMS];
SortEntry sortedB[RENDERQ_MAX_ITEMS];

// Both sorts are least-significant digit first: the low depth byte, the high depth byte, then
// (for the tag sort) the tag, each a stable counting pass.

// The high byte of a depth read as a byte of memory: one load, where shifting the loaded
// depth takes three instructions.
inline udword high_byte(const uword* depth)
{
    static_assert(std::endian::native == std::endian::little);
    return ((const ubyte*)depth)[1];
}

// The low digit's counts in bytes of entries, then its next places as addresses: the first pass
// moves every entry by them. The counts, then the next places, of the two later digits of a
// bucket share one 32-bit word: the high depth byte in bits 0..15, the tag in bits 16..31. Neither
// field passes 2 * RENDERQ_MAX_ITEMS, so one sum turns both into places at once, and a pass steps
// its own field with a 16-bit add. A pass into entries counts in halves of an entry, so its place
// scaled by 8 (an address mode) is the entry's address.
struct alignas(16) Counts
{
    udword low[256];
    udword later[256];
};
Counts counts;
SortEntry* lowNext[256];
constexpr int FIELD_HIGH = 0, FIELD_TAG = 1;
constexpr udword ENTRY_STEP = 2;
static_assert(ENTRY_STEP * RENDERQ_MAX_ITEMS <= 65535 && sizeof(SortEntry) == ENTRY_STEP * 8);

inline uword& field(udword bucket, int digit)
{
    static_assert(std::endian::native == std::endian::little);
    return ((uword*)&counts.later[bucket])[digit];
}

inline SortEntry* entry_at(SortEntry* base, udword place)
{
    return (SortEntry*)((ubyte*)base + (size_t)place * 8);
}

// The next place of bucket `b` in field `F`, stepped past.
template <int F> inline udword take_place(udword b, udword step)
{
    uword& f = field(b, F);
    udword at = f;
    f = (uword)(at + step);
    return at;
}

// A middle pass: entries to entries by the high depth byte.
void radix_pass_high(const SortEntry* src, dword count, SortEntry* dst)
{
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
        *entry_at(dst, take_place<FIELD_HIGH>(high_byte(&src[i].depth), ENTRY_STEP)) = src[i];
}

// The last pass: entries back into the sort arrays by the digit in `F`; the depth sort moves
// no tags.
template <int F> void radix_pass_out(const SortEntry* src, dword count)
{
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
    {
        udword b = F == FIELD_TAG ? src[i].tag : high_byte(&src[i].depth);
        udword at = take_place<F>(b, 1);
        g_sortDepth[at] = src[i].depth;
        if (F == FIELD_TAG)
            g_sortTags[at] = src[i].tag;
        g_sortItems[at] = src[i].item;
    }
}

template <bool ByTag> void sort_keys(dword count)
{
#if RENDERQ_SSE2
    // Vector stores, where a string store would count as one instruction a word; the empty
    // statement keeps the compiler from making the loop one.
#pragma GCC unroll 16
    for (size_t b = 0; b < sizeof counts / 16; b++)
    {
        _mm_store_si128((__m128i*)&counts + b, _mm_setzero_si128());
        asm("" ::: "memory");
    }
#else
    counts = Counts{};
#endif
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
        counts.low[g_sortDepth[i] & 0xFF] += sizeof(SortEntry);
    ubyte* at = (ubyte*)sortedA;
#pragma GCC unroll 16
    for (int b = 0; b < 256; b++)
    {
        lowNext[b] = (SortEntry*)at;
        at += counts.low[b];
    }

    // The first pass reads every key anyway, so it counts the later digits as it goes.
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
    {
        udword d = g_sortDepth[i];
        udword tag = g_sortTags[i];
        field(high_byte(&g_sortDepth[i]), FIELD_HIGH) += ByTag ? ENTRY_STEP : 1;
        if (ByTag)
            field(tag, FIELD_TAG)++;
        SortEntry* e = lowNext[d & 0xFF]++;
        e->item = g_sortItems[i];
        e->depth = (uword)d;
        e->tag = (ubyte)tag;
    }
    udword sum = 0;
#pragma GCC unroll 16
    for (int b = 0; b < 256; b++)
    {
        udword c = counts.later[b];
        counts.later[b] = sum;
        sum += c;
    }
    if (!ByTag)
    {
        radix_pass_out<FIELD_HIGH>(sortedA, count);
        return;
    }
    radix_pass_high(sortedA, count, sortedB);
    radix_pass_out<FIELD_TAG>(sortedB, count);
}

template <bool ByTag> void sort_entries(dword count)
{
    if (count <= 0)
        return;
    if (count > RENDERQ_MAX_ITEMS)
        count = RENDERQ_MAX_ITEMS;
    sort_keys<ByTag>(count);
}

} // namespace

void RenderQ_Startup()
{
    dword size = RENDERQ_DEFAULT_MEM;
    Args_Get_Settings("-renderQMem%d", &size);
    // A queue that holds not one polygon leaves every frame dark without a word.
    if (size < RENDERQ_MIN_MEM)
        Safe_Abort("RenderQ_Startup : -renderQMem %d is too small to hold one polygon, at least "
                   "%d bytes\n",
                   size, RENDERQ_MIN_MEM);
    // Aligned and summed in 64 bits: a size near 2 GiB is asked for as it is, never wrapped.
    uint64_t aligned = ((uint64_t)size + RENDERQ_ALIGN - 1) & ~(uint64_t)(RENDERQ_ALIGN - 1);
    uint64_t total = aligned + RESERVE_BYTES + SINK_BYTES;
    g_rqStart = (ubyte*)Safe_Msg_Malloc(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (udword)total,
                                        "RenderQ_Startup\nthe setting -renderQMem (in engine.set) "
                                        "asks for %d bytes\n",
                                        size);
    size = (dword)aligned;
    g_rqEnd = g_rqStart + size;
    rqLimit = g_rqEnd + RESERVE_BYTES;
    rqSink = rqLimit;
    g_numRenderTypes = 0;
    memset(g_renderVector, 0, sizeof g_renderVector);
    g_queueRender = nullptr;
    g_sortTag = 0;
    g_rqCount = 0;
    g_rqAdr = g_rqCurrent = g_rqStart;
}

void RenderQ_Shutdown()
{
    if (g_rqStart)
        Safe_Free(g_rqStart);
    g_rqStart = g_rqEnd = g_rqAdr = g_rqCurrent = nullptr;
    rqLimit = rqSink = nullptr;
    g_rqCount = 0;
}

void RenderQ_Reset()
{
    g_rqAdr = g_rqCurrent = g_rqStart;
    g_rqCount = 0;
}

ubyte* RenderQ_Alloc(dword size)
{
    ubyte* p = g_rqCurrent;
    size = RenderQ_Align_Size(size);
    if (size > rqLimit - p)
    {
        if (size > SINK_BYTES)
            Safe_Abort("RenderQ_Alloc : item record of %d bytes\n", size);
        g_rqCurrent = rqLimit;
        return rqSink;
    }
    g_rqCurrent = p + size;
    return p;
}

void RenderQ_Commit(dword depth)
{
    if (g_rqCurrent < g_rqEnd && g_rqCount < RENDERQ_MAX_ITEMS)
    {
        g_sortDepth[g_rqCount] = (uword)depth;
        g_sortTags[g_rqCount] = g_sortTag;
        g_sortItems[g_rqCount] = g_rqAdr;
        g_rqCount++;
        g_rqAdr = g_rqCurrent;
    }
    else
        g_rqCurrent = g_rqAdr;
}

void RenderQ_Set_Render(dword type, RenderFunc func)
{
    g_renderVector[type & 0xFF] = func;
    if (g_numRenderTypes < type + 1)
        g_numRenderTypes = type + 1;
}

void renderq_sort(dword count) { sort_entries<false>(count); }

void renderq_sort_bin(dword count) { sort_entries<true>(count); }

void RenderQ_Set_Queue_Render(QueueRenderFunc func) { g_queueRender = func; }

void RenderQ_Render()
{
    if (g_queueRender)
        g_queueRender();
    else
        RenderQ_Render_Items();
}

void RenderQ_Render_Items()
{
    for (dword i = g_rqCount - 1; i >= 0; i--)
    {
        ubyte* item = g_sortItems[i];
        udword type = (*(udword*)item >> 8) & 0xFF;
        if ((dword)type < g_numRenderTypes && g_renderVector[type])
            g_renderVector[type](item);
    }
}

Poly2* Poly2_Begin(udword flags, uword colour, uword shade, ubyte* texturePage, udword tiling,
                   void* sourcePoly, void* sourceGroup)
{
    g_rqCurrent = g_rqAdr;
    Poly2* p = (Poly2*)RenderQ_Alloc(sizeof(Poly2));
    p->flags = (flags & g_polyRenderFlags & 0xFF) | (RQ_TYPE_POLY << 8);
    p->numVerts = 0;
    p->colour = colour;
    p->shade = shade;
    p->texturePage = texturePage;
    p->tiling = tiling;
    p->sourcePoly = sourcePoly;
    p->sourceGroup = sourceGroup;
    p->verts = nullptr;
    g_prevPtr = &p->verts;
    g_outcodeOr = 0;
    g_outcodeAnd = 0x1F;
    g_maxZ = 0;
    g_minZ = 65000;
    g_maxG = 0;
    return p;
}

void Poly2_Add_Vert(dword x, dword y, dword z, dword s, dword t, dword g)
{
    Poly2* poly = (Poly2*)g_rqAdr;
    udword outcode = Clip2_Outcode(x, y);
    Vert2* v = (Vert2*)RenderQ_Alloc(sizeof(Vert2));
    poly->numVerts++;
    v->x = x;
    v->y = y;
    v->z = z;
    v->s = s;
    v->t = t;
    v->g = g;
    *g_prevPtr = v;
    g_prevPtr = &v->next;
    v->next = poly->verts;
    v->outcode = outcode;
    g_outcodeAnd &= outcode;
    g_outcodeOr |= outcode;
    uword z16 = (uword)z;
    if (z16 > g_maxZ)
        g_maxZ = z16;
    if (z16 < g_minZ)
        g_minZ = z16;
    g_maxG = Add32(g_maxG, Sar32(g, 8));
}

void Poly2_End()
{
    Poly2* poly = (Poly2*)g_rqAdr;
    // Dropped: wholly outside one clip edge, already past the end of the queue (its commit
    // would drop it, so it is not clipped for nothing), or clipped away.
    if (g_outcodeAnd != 0 || g_rqCurrent >= g_rqEnd || !Clip2_Clip_Poly())
    {
        g_rqCurrent = g_rqAdr;
        return;
    }
    if ((poly->flags & POLY_PERSPECTIVE) && g_minZ > g_minLinearDist)
        poly->flags &= ~POLY_PERSPECTIVE;
    if ((poly->flags & POLY_GOURAUD) && !(poly->flags & POLY_MASKED) && g_maxG == 0)
    {
        poly->flags |= POLY_FLAT;
        poly->flags &= ~(POLY_TEXTURED | POLY_GOURAUD);
        poly->shade = 0;
    }
    RenderQ_Commit((g_minZ + g_maxZ) >> 1);
}
