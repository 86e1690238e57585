// Fixed-capacity pools of the services layer: a Stack of equal-sized records handed out and
// taken back one at a time, and a Transient bump area emptied all at once. Both are sized once
// at start-up; every misuse is a fatal stop that names the pool.
#pragma once

#include "platform/types.h"

constexpr int POOL_NAME_SIZE = 32; // names are cut to 31 characters

struct Stack
{
    char name[POOL_NAME_SIZE];
    dword stkPtr;    // top free slot; -1 when every record is out
    dword maxPtr;    // record count - 1
    void** itemPtrs; // free records, slots 0..stkPtr
    void* items;     // the records, contiguous
};

struct Transient
{
    char name[POOL_NAME_SIZE];
    ubyte* start;
    ubyte* end; // one past the area
    ubyte* current;
};

// A full stack: the first pop returns the last record of the storage.
Stack* Stack_Make(const char* name, dword numItems, dword itemSize);
void Stack_Retire(Stack* stack);
void* Stack_Pop(Stack* s);
void Stack_Push(void* ptr, Stack* s);

Transient* Transient_Make(const char* name, udword size);
void Transient_Retire(Transient* tr);
// No rounding or alignment; the new current must stay strictly below end.
void* Transient_Alloc(Transient* tr, udword size);
void Transient_Reset(Transient* tr);
