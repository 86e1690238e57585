#include "services/memory.h"

#include <cstdio>
#include <cstring>

#include "services/safe.h"

static void Set_Name(char* dst, const char* name)
{
    strncpy(dst, name ? name : "", POOL_NAME_SIZE - 1);
    dst[POOL_NAME_SIZE - 1] = 0;
}

// The engine's pools that "engine.set" sizes: a stop for a pool run dry says which setting to
// raise and what it is now, since the pool's own name is not the setting's.
struct PoolSetting
{
    const char* pool;
    const char* setting;
    dword defaultSize;
    bool bytes; // a transient's size, not a count of records
};
constexpr PoolSetting POOL_SETTINGS[] = {
    {"groupStack", "-groupStack", 256, false},        {"lightStack", "-lightStack", 256, false},
    {"lightSetStack", "-lightSetStack", 4096, false}, {"planeStack", "-planeStack", 256, false},
    {"planeSetStack", "-planeSetStack", 1024, false}, {"cellSetStack", "-mapStack", 1024, false},
    {"mapTrans", "-mapTrans", 81920, true},           {"motionStack", "-motionStack", 256, false},
    {"linkStack", "-resDBStack", 16, false},          {"linkImage", "-resDBImage", 40960, true},
    {"linkBlockMem", "-resDBMem", 163840, true},
};

// "the setting -groupStack in engine.set is too small: 0 (the default is 256)", or nothing
// for a pool no setting sizes.
static void Pool_Advice(char* out, size_t size, const char* pool, udword capacity)
{
    out[0] = 0;
    for (const PoolSetting& p : POOL_SETTINGS)
        if (!strcmp(p.pool, pool))
            snprintf(out, size,
                     "the setting %s in engine.set is too small: %u%s (the default is %d)\n",
                     p.setting, capacity, p.bytes ? " bytes" : "", p.defaultSize);
}

// A byte count beyond the 32-bit heap asks for more than it can give, so the allocation
// stop reports it instead of a wrapped small block being overrun later.
static udword Block_Size(dword count, udword itemSize)
{
    uint64_t n = (uint64_t)(udword)count * itemSize;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (udword)n;
}

Stack* Stack_Make(const char* name, dword numItems, dword itemSize)
{
    char cut[POOL_NAME_SIZE];
    Set_Name(cut, name);
    // Counts come from the settings file: a negative one is bad input, not a huge pool.
    if (numItems < 0 || itemSize < 0)
        Safe_Abort("Stack_Make(%s) : bad size %d x %d\n", cut, numItems, itemSize);

    void** ptrs = (void**)Safe_Msg_Malloc(Block_Size(numItems, sizeof(void*)),
                                          "Stack_Make(%s) : item pointers\n", cut);
    ubyte* items = (ubyte*)Safe_Msg_Malloc(Block_Size(numItems, (udword)itemSize),
                                           "Stack_Make(%s) : data area\n", cut);
    Stack* s = (Stack*)Safe_Msg_Malloc(sizeof(Stack), "Stack_Make(%s) : structure\n", cut);
    memcpy(s->name, cut, sizeof cut);
    s->itemPtrs = ptrs;
    s->items = items;
    s->maxPtr = numItems - 1;
    s->stkPtr = numItems - 1;
    for (dword i = 0; i < numItems; i++)
        ptrs[i] = items + (size_t)i * (size_t)itemSize;
    return s;
}

void Stack_Retire(Stack* stack)
{
    if (!stack)
        return;
    Safe_Free(stack->itemPtrs);
    Safe_Free(stack->items);
    Safe_Free(stack);
}

void* Stack_Pop(Stack* s)
{
    if (!s)
        Safe_Abort("Stack_Pop : Undefined stack\n");
    if (s->stkPtr < 0)
    {
        char advice[160];
        Pool_Advice(advice, sizeof advice, s->name, (udword)(s->maxPtr + 1));
        Safe_Abort("Stack_Pop(%s) : Empty stack\n%s", s->name, advice);
    }
    return s->itemPtrs[s->stkPtr--];
}

void Stack_Push(void* ptr, Stack* s)
{
    if (!s)
        Safe_Abort("Stack_Push : Undefined stack\n");
    if (s->stkPtr >= s->maxPtr)
        Safe_Abort("Stack_Push(%s) : Stack full\n", s->name);
    s->itemPtrs[++s->stkPtr] = ptr;
}

Transient* Transient_Make(const char* name, udword size)
{
    char cut[POOL_NAME_SIZE];
    Set_Name(cut, name);
    Transient* tr =
        (Transient*)Safe_Msg_Malloc(sizeof(Transient), "Transient_Make(%s) : structure\n", cut);
    memcpy(tr->name, cut, sizeof cut);
    tr->start = (ubyte*)Safe_Msg_Malloc(size, "Transient_Make(%s) : data area\n", cut);
    tr->end = tr->start + size;
    tr->current = tr->start;
    return tr;
}

void Transient_Retire(Transient* tr)
{
    if (!tr)
        return;
    Safe_Free(tr->start);
    Safe_Free(tr);
}

void* Transient_Alloc(Transient* tr, udword size)
{
    // Compared as offsets so a huge size cannot wrap the address past the end.
    uint64_t used = (uint64_t)(tr->current - tr->start) + size;
    if (used >= (uint64_t)(tr->end - tr->start))
    {
        char advice[160];
        Pool_Advice(advice, sizeof advice, tr->name, (udword)(tr->end - tr->start));
        Safe_Abort("Transient %s: empty\n%s", tr->name, advice);
    }
    void* p = tr->current;
    tr->current += size;
    return p;
}

void Transient_Reset(Transient* tr) { tr->current = tr->start; }
