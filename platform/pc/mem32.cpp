// First-fit allocator with boundary tags inside the 2 GiB region. Each block starts with a
// 16-byte header holding its size and the size of the block before it, so a freed block
// merges with both neighbours at once. Free blocks sit on one doubly linked list; the
// untouched tail of the region (the top) grows on demand and is committed 1 MiB at a time.
#include "platform/pc/mem32.h"

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define MEM32_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM32_ASAN 1
#endif
#endif

#ifdef MEM32_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

uint8_t* g_mem32Base = nullptr;

namespace {

#ifdef __EMSCRIPTEN__
// A page has no address space to reserve: the region is a fixed block of the wasm heap, sized
// for the engine (its 32-bit offsets are the same either way).
constexpr uint32_t REGION_SIZE = (uint32_t)ENGINE_WEB_MEM32_MIB << 20;
#else
constexpr uint32_t REGION_SIZE = MEM32_SIZE;
#endif

constexpr uint32_t HDR = 16;
constexpr uint32_t MIN_BLOCK = 32; // header plus the two free-list links
constexpr uint32_t USED = 1;
#ifndef __EMSCRIPTEN__
constexpr uint32_t COMMIT_STEP = 1u << 20;
#endif

// Header of a block at offset o. `size` includes the header; bit 0 marks a live block.
// `req` is the size the caller asked for (live blocks) or the next free block (free ones).
struct Hdr
{
    uint32_t size;
    uint32_t prevSize;
    uint32_t req;      // live: requested bytes; free: next free block
    uint32_t prevFree; // free: previous free block
};

std::mutex g_lock;
uint32_t g_top = MEM32_RESERVED; // first byte of the untouched tail
uint32_t g_topPrev = 0;          // size of the block just below the top
uint32_t g_committed = MEM32_RESERVED;
uint32_t g_limit = REGION_SIZE;
uint32_t g_freeHead = 0;
uint32_t g_used = 0;
uint32_t g_live = 0;

// Headers stay poisoned so an overrun into one is reported; the allocator opens them only
// for the moment it reads or writes them.
Hdr Get(uint32_t o)
{
    Hdr h;
    UNPOISON(g_mem32Base + o, HDR);
    memcpy(&h, g_mem32Base + o, HDR);
    POISON(g_mem32Base + o, HDR);
    return h;
}

void Put(uint32_t o, const Hdr& h)
{
    UNPOISON(g_mem32Base + o, HDR);
    memcpy(g_mem32Base + o, &h, HDR);
    POISON(g_mem32Base + o, HDR);
}

void Reserve()
{
    if (g_mem32Base)
        return;
#ifdef __EMSCRIPTEN__
    g_mem32Base = (uint8_t*)aligned_alloc(0x10000, REGION_SIZE);
    if (!g_mem32Base)
    {
        fprintf(stderr, "Mem32: the page's heap has no room for the %u MiB engine memory region\n",
                REGION_SIZE >> 20);
        exit(255);
    }
#else
    // Over-reserve by 64 KiB so the base can be aligned; the whole span starts inaccessible.
    size_t span = (size_t)REGION_SIZE + 0x10000;
    void* p = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
    {
        fprintf(stderr, "Mem32: cannot reserve the 2 GiB engine memory region\n");
        exit(255);
    }
    uintptr_t a = ((uintptr_t)p + 0xFFFF) & ~(uintptr_t)0xFFFF;
    g_mem32Base = (uint8_t*)a;
#endif
}

bool Commit(uint32_t end)
{
    if (end <= g_committed)
        return true;
#ifdef __EMSCRIPTEN__
    if (end > REGION_SIZE)
        return false;
    g_committed = end;
#else
    uint32_t want = (end + COMMIT_STEP - 1) & ~(COMMIT_STEP - 1);
    if (want > REGION_SIZE || want < end)
        want = REGION_SIZE;
    if (mprotect(g_mem32Base + g_committed, want - g_committed, PROT_READ | PROT_WRITE) != 0)
        return false;
    POISON(g_mem32Base + g_committed, want - g_committed);
    g_committed = want;
#endif
    return true;
}

void Unlink(const Hdr& h)
{
    if (h.prevFree)
    {
        Hdr p = Get(h.prevFree);
        p.req = h.req;
        Put(h.prevFree, p);
    }
    else
        g_freeHead = h.req;
    if (h.req)
    {
        Hdr n = Get(h.req);
        n.prevFree = h.prevFree;
        Put(h.req, n);
    }
}

void Link(uint32_t o, Hdr& h)
{
    h.req = g_freeHead;
    h.prevFree = 0;
    if (g_freeHead)
    {
        Hdr n = Get(g_freeHead);
        n.prevFree = o;
        Put(g_freeHead, n);
    }
    g_freeHead = o;
}

// Tells the block after o (or the top) the new size of o.
void Set_Next_Prev(uint32_t o, uint32_t size)
{
    uint32_t next = o + size;
    if (next == g_top)
        g_topPrev = size;
    else
    {
        Hdr n = Get(next);
        n.prevSize = size;
        Put(next, n);
    }
}

void Make_Free(uint32_t o, uint32_t size, uint32_t prevSize)
{
    Hdr h{size, prevSize, 0, 0};
    Link(o, h);
    Put(o, h);
    Set_Next_Prev(o, size);
}

// Turns [o, o + size) into a live block of `req` bytes, splitting off the part of it beyond
// `need` as a free block when that part can stand as a block of its own.
void* Make_Live(uint32_t o, uint32_t size, uint32_t prevSize, uint32_t need, uint32_t req)
{
    if (size - need >= MIN_BLOCK)
    {
        Make_Free(o + need, size - need, need);
        size = need;
    }
    Hdr h{size | USED, prevSize, req, 0};
    Put(o, h);
    Set_Next_Prev(o, size);
    UNPOISON(g_mem32Base + o + HDR, req);
    g_used += req;
    g_live++;
    return g_mem32Base + o + HDR;
}

// The padding in front of a block at o that puts its payload on `align`; 0 or at least a
// whole minimum block, so the padding can become a free block.
uint32_t Pad_For(uint32_t o, uint32_t align)
{
    uint32_t pad = (align - ((o + HDR) & (align - 1))) & (align - 1);
    while (pad != 0 && pad < MIN_BLOCK)
        pad += align;
    return pad;
}

void* Alloc_Locked(uint32_t req, uint32_t align)
{
    Reserve();
    if (req > REGION_SIZE - MEM32_RESERVED - HDR - align)
        return nullptr;
    uint32_t need = (req + HDR + MEM32_ALIGN - 1) & ~(MEM32_ALIGN - 1);
    if (need < MIN_BLOCK)
        need = MIN_BLOCK;

    for (uint32_t o = g_freeHead; o;)
    {
        Hdr h = Get(o);
        uint32_t pad = align > MEM32_ALIGN ? Pad_For(o, align) : 0;
        if (h.size >= pad + need)
        {
            Unlink(h);
            uint32_t prevSize = h.prevSize;
            uint32_t size = h.size;
            if (pad)
            {
                Make_Free(o, pad, prevSize);
                prevSize = pad;
                o += pad;
                size -= pad;
            }
            return Make_Live(o, size, prevSize, need, req);
        }
        o = h.req;
    }

    uint32_t o = g_top;
    uint32_t pad = align > MEM32_ALIGN ? Pad_For(o, align) : 0;
    uint64_t end = (uint64_t)o + pad + need;
    if (end > g_limit || end > REGION_SIZE || !Commit((uint32_t)end))
        return nullptr;
    uint32_t prevSize = g_topPrev;
    g_top = (uint32_t)end;
    if (pad)
    {
        // The top moved already, so the padding block's neighbour is the new block.
        Hdr h{pad, prevSize, 0, 0};
        Link(o, h);
        Put(o, h);
        prevSize = pad;
        o += pad;
    }
    g_topPrev = need;
    return Make_Live(o, need, prevSize, need, req);
}

void Free_Locked(void* p)
{
    uint32_t o = (uint32_t)((uint8_t*)p - g_mem32Base) - HDR;
    Hdr h = Get(o);
    if (!(h.size & USED))
    {
        fprintf(stderr, "Mem32_Free: block at 0x%x is not live\n", o + HDR);
        abort();
    }
    uint32_t size = h.size & ~USED;
    // Mark the header free at once: a later double free finds it even when the block has
    // merged into a neighbour.
    Put(o, Hdr{size, h.prevSize, 0, 0});
    g_used -= h.req;
    g_live--;
    POISON(g_mem32Base + o + HDR, size - HDR);
    uint32_t prevSize = h.prevSize;

    // Merge with the free block after, then with the one before.
    uint32_t next = o + size;
    if (next != g_top)
    {
        Hdr n = Get(next);
        if (!(n.size & USED))
        {
            Unlink(n);
            size += n.size;
        }
    }
    if (prevSize)
    {
        uint32_t prev = o - prevSize;
        Hdr pv = Get(prev);
        if (!(pv.size & USED))
        {
            Unlink(pv);
            o = prev;
            size += pv.size;
            prevSize = pv.prevSize;
        }
    }
    if (o + size == g_top)
    {
        // Give the block back to the top; the memory stays committed and poisoned.
        g_top = o;
        g_topPrev = prevSize;
        return;
    }
    Make_Free(o, size, prevSize);
}

} // namespace

void Mem32_Startup()
{
    std::lock_guard<std::mutex> lock(g_lock);
    Reserve();
}

void* Mem32_Alloc(uint32_t size)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return Alloc_Locked(size, MEM32_ALIGN);
}

void* Mem32_Alloc_Aligned(uint32_t size, uint32_t align)
{
    if (align == 0 || (align & (align - 1)))
        return nullptr;
    if (align < MEM32_ALIGN)
        align = MEM32_ALIGN;
    std::lock_guard<std::mutex> lock(g_lock);
    return Alloc_Locked(size, align);
}

void Mem32_Free(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    Free_Locked(p);
}

uint32_t Mem32_Block_Size(const void* p)
{
    if (!p)
        return 0;
    std::lock_guard<std::mutex> lock(g_lock);
    return Get((uint32_t)((const uint8_t*)p - g_mem32Base) - HDR).req;
}

void* Mem32_Realloc(void* p, uint32_t size)
{
    if (!p)
        return Mem32_Alloc(size);
    uint32_t old = Mem32_Block_Size(p);
    void* q = Mem32_Alloc(size);
    if (!q)
        return nullptr;
    memcpy(q, p, old < size ? old : size);
    Mem32_Free(p);
    return q;
}

uint32_t Mem32_Used_Bytes()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_used;
}

uint32_t Mem32_Live_Blocks()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_live;
}

void Mem32_Set_Limit(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_limit = bytes == 0 || bytes > REGION_SIZE ? REGION_SIZE : bytes;
}

bool Mem32_Contains(const void* p)
{
    const uint8_t* b = (const uint8_t*)p;
    return g_mem32Base && b >= g_mem32Base + MEM32_RESERVED && b < g_mem32Base + REGION_SIZE;
}
