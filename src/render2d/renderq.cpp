#include "render2d/renderq.h"

#include <bit>
#include <cstring>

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
udword freqBucket[3][256];
udword indexBucket[256];
// The passes into entries keep each bucket's next place as an address, which saves scaling
// an index on every move.
SortEntry* entryBucket[256];

// Turns counts into ascending start positions.
inline void starts_from_counts(const udword* counts, udword* starts)
{
    udword sum = 0;
    for (int b = 0; b < 256; b++)
    {
        starts[b] = sum;
        sum += counts[b];
    }
}

// The same as places in an array of entries.
inline void starts_from_counts(const udword* counts, SortEntry* base, SortEntry** starts)
{
    for (int b = 0; b < 256; b++)
    {
        starts[b] = base;
        base += counts[b];
    }
}

// The key byte of a pass: the low or high byte of the depth, or the tag.
enum Digit
{
    DIGIT_LOW,
    DIGIT_HIGH,
    DIGIT_TAG,
};

// The high byte of a depth read as a byte of memory: one load, where shifting the loaded
// depth takes three instructions.
inline udword high_byte(const uword* depth)
{
    static_assert(std::endian::native == std::endian::little);
    return ((const ubyte*)depth)[1];
}

template <Digit D> inline udword digit_of(const SortEntry& e)
{
    if (D == DIGIT_LOW)
        return e.depth & 0xFF;
    if (D == DIGIT_HIGH)
        return high_byte(&e.depth);
    return e.tag;
}

// A middle pass: entries to entries.
template <Digit D> void radix_pass(const SortEntry* src, dword count, SortEntry** pos)
{
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
        *pos[digit_of<D>(src[i])]++ = src[i];
}

// The last pass: entries back into the sort arrays; the depth sort moves no tags.
template <Digit D, bool Tags> void radix_pass_out(const SortEntry* src, dword count, udword* pos)
{
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
    {
        udword b = digit_of<D>(src[i]);
        udword at = pos[b];
        pos[b] = at + 1;
        g_sortDepth[at] = src[i].depth;
        if (Tags)
            g_sortTags[at] = src[i].tag;
        g_sortItems[at] = src[i].item;
    }
}

// Least-significant digit first: the low depth byte, the high depth byte, then (for the tag
// sort) the tag, each a stable counting pass.
void sort_entries(dword count, bool byTag)
{
    if (count <= 0)
        return;
    if (count > RENDERQ_MAX_ITEMS)
        count = RENDERQ_MAX_ITEMS;
    udword* lowCount = freqBucket[0];
    udword* highCount = freqBucket[1];
    udword* tagCount = freqBucket[2];
    memset(freqBucket, 0, sizeof freqBucket);
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
        lowCount[g_sortDepth[i] & 0xFF]++;

    // The first pass reads every key anyway, so it counts the later digits as it goes.
    SortEntry** next = entryBucket;
    starts_from_counts(lowCount, sortedA, next);
#pragma GCC unroll 8
    for (dword i = 0; i < count; i++)
    {
        udword d = g_sortDepth[i];
        ubyte tag = g_sortTags[i];
        highCount[high_byte(&g_sortDepth[i])]++;
        tagCount[tag]++;
        SortEntry* e = next[d & 0xFF]++;
        e->item = g_sortItems[i];
        e->depth = (uword)d;
        e->tag = tag;
    }
    udword* pos = indexBucket;
    if (!byTag)
    {
        starts_from_counts(highCount, pos);
        radix_pass_out<DIGIT_HIGH, false>(sortedA, count, pos);
        return;
    }
    starts_from_counts(highCount, sortedB, next);
    radix_pass<DIGIT_HIGH>(sortedA, count, next);
    starts_from_counts(tagCount, pos);
    radix_pass_out<DIGIT_TAG, true>(sortedB, count, pos);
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
    size = RenderQ_Align_Size(size);
    g_rqStart =
        (ubyte*)Safe_Msg_Malloc((udword)(size + RESERVE_BYTES + SINK_BYTES), "RenderQ_Startup\n");
    g_rqEnd = g_rqStart + size;
    rqLimit = g_rqEnd + RESERVE_BYTES;
    rqSink = rqLimit;
    g_numRenderTypes = 0;
    memset(g_renderVector, 0, sizeof g_renderVector);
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

void renderq_sort(dword count) { sort_entries(count, false); }

void renderq_sort_bin(dword count) { sort_entries(count, true); }

void RenderQ_Render()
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
