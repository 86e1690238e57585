#include "services/memory.h"

#include <cstring>

#include "services/safe.h"

static void Set_Name(char* dst, const char* name)
{
    strncpy(dst, name ? name : "", POOL_NAME_SIZE - 1);
    dst[POOL_NAME_SIZE - 1] = 0;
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
        Safe_Abort("Stack_Pop(%s) : Empty stack\n", s->name);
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
        Safe_Abort("Transient %s: empty\n", tr->name);
    void* p = tr->current;
    tr->current += size;
    return p;
}

void Transient_Reset(Transient* tr) { tr->current = tr->start; }
