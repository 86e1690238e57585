/*
 * Checks the two kinds of engine pool: a stack that lends out records of equal size one by one,
 * and a transient area that hands out pieces front to back and takes them back all at once. Each
 * test makes a pool, drives it to its limits and retires it. Stops are caught by Fatal_Text and
 * compared as whole texts, so any change of wording shows up here. Some pools are used again after
 * a caught stop, which therefore must leave them intact.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/memory.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// With n = 5 and 24-byte records the first pop returns offset 96. Records may come back in any
// order, but each must lie on a record boundary inside the area.
TEST(Stack, GivesEveryRecordOnceHighestFirstThenStops)
{
    for (dword n : {1, 2, 5, 64})
    {
        Stack* s = Stack_Make("groupStack", n, 24);
        ubyte* items = (ubyte*)s->items;
        EXPECT_EQ(Stack_Pop(s), items + (n - 1) * 24) << "first pop: the last record";
        // The set drops duplicates, so ending with n members proves that no record was handed out
        // twice.
        std::set<void*> seen = {items + (n - 1) * 24};
        for (dword i = 1; i < n; i++)
        {
            ubyte* p = (ubyte*)Stack_Pop(s);
            EXPECT_EQ((p - items) % 24, 0);
            EXPECT_TRUE(p >= items && p < items + n * 24);
            seen.insert(p);
        }
        EXPECT_EQ(seen.size(), (size_t)n);
        // The pool's own stop, then the setting that sizes it and what it is now.
        EXPECT_EQ(Fatal_Text([&] { Stack_Pop(s); }),
                  Engine_Error_Text("Stack_Pop(groupStack) : Empty stack\nthe setting "
                                    "-groupStack in engine.set is too small: " +
                                    std::to_string(n) + " (the default is 256)\n"));

        for (void* p : seen)
            Stack_Push(p, s);
        // stkPtr is the index of the topmost free record, so a full pool stands at n - 1, not n.
        // The failed pop above must not have moved it.
        EXPECT_EQ(s->stkPtr, n - 1);
        EXPECT_EQ(Fatal_Text([&] { Stack_Push(items, s); }),
                  Engine_Error_Text("Stack_Push(groupStack) : Stack full\n"));
        Stack_Retire(s);
    }
}

// The two pushes at the end go in as b, then a, the reverse of the order they must come out in.
TEST(Stack, LastPushedIsFirstPopped)
{
    Stack* s = Stack_Make("lightStack", 4, 8);
    void* a = Stack_Pop(s);
    void* b = Stack_Pop(s);
    Stack_Push(a, s);
    EXPECT_EQ(Stack_Pop(s), a);
    Stack_Push(b, s);
    Stack_Push(a, s);
    EXPECT_EQ(Stack_Pop(s), a);
    EXPECT_EQ(Stack_Pop(s), b);
    Stack_Retire(s);
}

// A pool of no records can be made and stops only when popped; a negative count stops at once. The
// name "none" belongs to no setting, so no hint about engine.set follows.
TEST(Stack, EmptyPoolAndMissingPoolStop)
{
    Stack* s = Stack_Make("none", 0, 16);
    EXPECT_EQ(Fatal_Text([&] { Stack_Pop(s); }),
              Engine_Error_Text("Stack_Pop(none) : Empty stack\n"));
    Stack_Retire(s);
    EXPECT_EQ(Fatal_Text([] { Stack_Pop(nullptr); }),
              Engine_Error_Text("Stack_Pop : Undefined stack\n"));
    int x;
    EXPECT_EQ(Fatal_Text([&] { Stack_Push(&x, nullptr); }),
              Engine_Error_Text("Stack_Push : Undefined stack\n"));
    EXPECT_EQ(Fatal_Text([] { Stack_Make("bad", -5, 16); }),
              Engine_Error_Text("Stack_Make(bad) : bad size -5 x 16\n"));
}

TEST(Pools, NamesAreCutTo31Characters)
{
    std::string name40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    std::string name31 = name40.substr(0, 31);
    Stack* s = Stack_Make(name40.c_str(), 0, 4);
    EXPECT_EQ(std::string(s->name), name31);
    EXPECT_EQ(Fatal_Text([&] { Stack_Pop(s); }),
              Engine_Error_Text("Stack_Pop(" + name31 + ") : Empty stack\n"));
    Stack_Retire(s);
    // An area of 10 has 9 usable bytes, so asking for 10 stops and shows the shortened name.
    Transient* t = Transient_Make(name40.c_str(), 10);
    EXPECT_EQ(Fatal_Text([&] { Transient_Alloc(t, 10); }),
              Engine_Error_Text("Transient " + name31 + ": empty\n"));
    Transient_Retire(t);
}

// Builds the whole failure text. The size is passed as text, so that values above 2^31 appear as
// written, and msg has to bring its own line end.
std::string Malloc_Failure(const std::string& size, const std::string& msg)
{
    return "\n----------------- Malloc failure ------------------------\n"
           "\nAttempting to malloc " +
           size + " bytes\n\n" + msg +
           "---------------------------------------------------------\n";
}

// 0x10000001 pointers of 8 bytes make 2147483656, just over 2 GiB. In the wrap case 0x10000 times
// 0x10001 is 0x100010000, which would shrink to 65536 in 32 bits and succeed with far too small a
// block.
TEST(Pools, AllocationFailuresNameThePoolAndThePiece)
{
    // 0x10000001 pointers of 8 bytes: more than the 2 GiB heap holds.
    EXPECT_EQ(Fatal_Text([] { Stack_Make("keyStack", 0x10000001, 16); }),
              Malloc_Failure("2147483656", "Stack_Make(keyStack) : item pointers\n"));
    EXPECT_EQ(Fatal_Text([] { Stack_Make("loopStack", 2, 0x7FFFFFFF); }),
              Malloc_Failure("4294967294", "Stack_Make(loopStack) : data area\n"));
    // Sizes are shown as asked, never as the negative numbers their top bit would make. A
    // product beyond 32 bits asks for everything rather than wrapping to a small block.
    EXPECT_EQ(Fatal_Text([] { Stack_Make("wrap", 0x10000, 0x10001); }),
              Malloc_Failure("4294967295", "Stack_Make(wrap) : data area\n"));
    EXPECT_EQ(Fatal_Text([] { Transient_Make("mapTrans", 0xF0000000u); }),
              Malloc_Failure("4026531840", "Transient_Make(mapTrans) : data area\n"));
}

// Of 100 bytes 99 can be used: 60 + 39 fits and 60 + 40 stops. The name linkImage has a setting of
// its own, which the stop names together with the present size.
TEST(Transient, UsableSizeIsOneLessThanTheArea)
{
    struct Case
    {
        udword first, second;
        bool fits;
    } cases[] = {
        {60, 39, true}, {60, 40, false}, {99, 0, true},           {99, 1, false},
        {0, 99, true},  {0, 100, false}, {1, 0xFFFFFFFFu, false}, // must not wrap around the
                                                                  // address space
    };
    for (const Case& c : cases)
    {
        Transient* t = Transient_Make("linkImage", 100);
        // A request for nothing returns the current position without moving it, so the next piece
        // starts at the same address.
        EXPECT_EQ(Transient_Alloc(t, 0), t->start);
        ubyte* a = (ubyte*)Transient_Alloc(t, c.first);
        EXPECT_EQ(a, t->start);
        if (c.fits)
        {
            EXPECT_EQ(Transient_Alloc(t, c.second), a + c.first);
            EXPECT_EQ(t->current, t->start + c.first + c.second);
        }
        else
        {
            EXPECT_EQ(Fatal_Text([&] { Transient_Alloc(t, c.second); }),
                      Engine_Error_Text("Transient linkImage: empty\nthe setting -resDBImage "
                                        "in engine.set is too small: 100 bytes (the default "
                                        "is 40960)\n"))
                << c.first << "+" << c.second;
        }
        Transient_Retire(t);
    }
}

TEST(Transient, ResetGivesTheAreaBackFromTheStart)
{
    Transient* t = Transient_Make("mapTrans", 64);
    ubyte* first = (ubyte*)Transient_Alloc(t, 3);
    EXPECT_EQ(Transient_Alloc(t, 5), first + 3) << "no rounding or alignment";
    Transient_Reset(t);
    // 63 is all that 64 bytes offer, so this fits only if the reset returned the 8 bytes taken
    // before.
    EXPECT_EQ(Transient_Alloc(t, 63), first);
    Transient_Reset(t);
    EXPECT_EQ(Transient_Alloc(t, 1), first);
    Transient_Retire(t);
}

} // namespace
