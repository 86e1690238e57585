// Key-frame loops: key search and editing, the three readers and the cubic fits, with the
// values the curves are pinned to.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/fixer.h"
#include "engine/loops.h"
#include "platform/pc/mem32.h"
#include "services/memory.h"
#include "services/services.h"
#include "support/fatal.h"

namespace {

class Loops : public testing::Test
{
  protected:
    void SetUp() override
    {
        Services_Startup();
        Loop_Startup();
    }
    void TearDown() override
    {
        Loop_Shutdown();
        Services_Shutdown();
    }

    // Writes a key whose nine channels all hold `value`.
    static Key* Put(Loop* loop, float frame, dword value)
    {
        dword d[KEY_VALUES];
        for (dword& v : d)
            v = value;
        return Loop_Write_Frame(loop, frame, d);
    }
    // Channel 0 read back as a float.
    static float Read0(Loop* loop, float frame)
    {
        float r[KEY_VALUES];
        if (!(loop->flags & LOOP_LOOPING))
            Read_Simple(loop, frame, r);
        else if (loop->flags & LOOP_ROOT)
            Read_Root_Loop(loop, frame, r);
        else
            Read_Simple_Loop(loop, frame, r);
        return r[0];
    }
    static dword Free_Keys() { return g_keyStack->stkPtr + 1; }
};

TEST_F(Loops, ShortestArcTurnsTheShortWayRound)
{
    struct Case
    {
        float from, to, arc;
    };
    const Case cases[] = {
        {1000, 10, 34}, {10, 1000, -34}, {0, 512, 512},  {512, 0, -512},
        {0, 513, -511}, {100, 200, 100}, {0, -600, 424},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortestArc(c.from, c.to), c.arc) << c.from << " -> " << c.to;
}

TEST_F(Loops, CoefficientsAreRoundedAtEveryStep)
{
    // Keys at -3, 0, 4, 9 with values 7, 1, -2, 5: every intermediate is a float. Each
    // quantity rounded to float as it is formed, in double arithmetic, gives the same bits.
    auto f = [](double v) { return (double)(float)v; };
    double T0 = -3, T2 = 4, T3 = 9, V0 = 6, V2 = -3, V3 = 4;
    double T0s = f(T0 * T0), T2s = f(T2 * T2), T3s = f(T3 * T3);
    double b0 = f(f(f(V2 * T0s) - f(V0 * T2s)) / f(f(T2 * T0s) - f(T0 * T2s)));
    double a0 = f(f(V0 - f(b0 * T0)) / T0s);
    double b1 = f(f(f(V2 * T3s) - f(V3 * T2s)) / f(f(T2 * T3s) - f(T3 * T2s)));
    double a1 = f(f(V3 - f(b1 * T3)) / T3s);
    Cubic c = coeffs(0, -3, 4, 9, 6, -3, 4);
    EXPECT_EQ(c.p3, (float)f(f(a1 - a0) / T2));
    EXPECT_EQ(c.p2, (float)f(f(f(b1 - b0) / T2) + a0));
    EXPECT_EQ(c.p1, (float)b0);
    const float t[4] = {-3, 0, 4, 9}, y[4] = {7, 1, -2, 5};
    double x = 1.5;
    double v = f(f(f(f(f(c.p3 * x) + c.p2) * x) + c.p1) * x) + 1.0;
    EXPECT_EQ(evaluateScalar(0, 1.5f, t, y), (float)v);
}

TEST_F(Loops, CollinearKeysStayOnTheirLine)
{
    // No key of a straight line is a turning point, so anti-wobble changes nothing.
    for (udword flags : {0u, LOOP_ANTI_WOBBLE})
    {
        Loop* loop = Loop_Make(40, flags);
        for (float k : {0.0f, 10.0f, 20.0f, 30.0f})
            Put(loop, k, (dword)(3 * k));
        for (float fr = 10.5f; fr < 20.0f; fr += 1.25f)
            EXPECT_NEAR(Read0(loop, fr), 3 * fr, 1e-3) << "flags " << flags << " frame " << fr;
        Loop_Retire(loop);
    }
}

TEST_F(Loops, AntiWobbleFlattensATurningPoint)
{
    Loop* loop = Loop_Make(30, LOOP_ANTI_WOBBLE);
    Put(loop, 0, 0);
    Put(loop, 10, 10);
    Put(loop, 20, 0);
    float lo = 1e9f, hi = -1e9f;
    for (float fr = 0; fr <= 20; fr += 0.25f)
    {
        float v = Read0(loop, fr);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 10.0f);
    // Flat at the key: equal values just either side of it.
    EXPECT_NEAR(Read0(loop, 9.99f), 10.0f, 1e-3);
    EXPECT_NEAR(Read0(loop, 10.01f), 10.0f, 1e-3);
    Loop_Retire(loop);
}

TEST_F(Loops, AntiWobbleStopsTheOvershootOfALopsidedPeak)
{
    // Keys 0, 10, 5: the parabola through them still climbs at the peak key.
    float peak[2];
    for (udword flags : {0u, LOOP_ANTI_WOBBLE})
    {
        Loop* loop = Loop_Make(30, flags);
        Put(loop, 0, 0);
        Put(loop, 10, 10);
        Put(loop, 20, 5);
        peak[flags] = Read0(loop, 11.5f);
        Loop_Retire(loop);
    }
    EXPECT_GT(peak[0], 10.0f);
    EXPECT_LE(peak[1], 10.0f);
}

TEST_F(Loops, OnceLoopHoldsItsEnds)
{
    Loop* loop = Loop_Make(30, 0);
    Put(loop, 5, 0);
    Put(loop, 15, 100);
    Put(loop, 25, 40);
    float r[KEY_VALUES];
    EXPECT_EQ(Read_Simple(loop, 40, r), 0u);
    EXPECT_EQ(r[0], Read0(loop, 30.0f - 0.0001f));
    EXPECT_EQ(Read0(loop, -3), Read0(loop, 0));
    // Before the first key the track holds it; after the last, with anti-wobble, the
    // repeated end key makes the curve flat.
    EXPECT_EQ(Read0(loop, 1), 0);
    EXPECT_EQ(Read0(loop, 4.9f), 0);
    Loop_Set_AntiWobbleFlag(loop, 1);
    EXPECT_NEAR(Read0(loop, 28), 40, 1e-3);
    EXPECT_EQ(Read_Simple(loop, 15, r), 1u);
    EXPECT_EQ(r[0], 100);
    Loop_Retire(loop);
}

TEST_F(Loops, OneAndTwoKeyLoops)
{
    for (udword flags : {0u, LOOP_LOOPING, LOOP_LOOPING | LOOP_ROOT})
    {
        Loop* loop = Loop_Make(30, flags);
        Put(loop, 10, 7);
        for (float fr : {0.0f, 9.5f, 10.0f, 29.0f})
            EXPECT_NEAR(Read0(loop, fr), 7, 1e-4) << "one key, flags " << flags;
        Put(loop, 20, 17);
        EXPECT_EQ(Read0(loop, 20), 17);
        float mid = Read0(loop, 15);
        EXPECT_GT(mid, 7);
        EXPECT_LT(mid, 17);
        Loop_Retire(loop);
    }
}

TEST_F(Loops, RepeatingLoopWraps)
{
    Loop* loop = Loop_Make(30, LOOP_LOOPING);
    Put(loop, 0, 0);
    Put(loop, 8, 50);
    Put(loop, 20, -20);
    for (auto [a, b] : {std::pair{35.0f, 5.0f}, {-1.0f, 29.0f}, {65.5f, 5.5f}, {-61.0f, 29.0f}})
        EXPECT_EQ(Read0(loop, a), Read0(loop, b)) << a << " against " << b;
    // A frame so large that taking 30 off changes nothing still wraps.
    float big = 3.0e9f;
    EXPECT_EQ(Read0(loop, big), Read0(loop, std::fmod(big, 30.0f)));
    Loop_Retire(loop);
}

TEST_F(Loops, RepeatingLoopRunsSmoothlyAcrossTheSeamBeforeItsFirstKey)
{
    for (udword flags : {LOOP_LOOPING, LOOP_LOOPING | LOOP_ANTI_WOBBLE})
    {
        Loop* loop = Loop_Make(30, flags);
        Put(loop, 5, 0);
        Put(loop, 15, 100);
        Put(loop, 25, 0);
        // Up to the first key the curve is the one from the last key, read one cycle on.
        const float t[4] = {15, 25, 35, 45}, y[4] = {100, 0, 0, 100};
        for (float f : {0.0f, 2.5f, 4.9f})
            EXPECT_EQ(Read0(loop, f), evaluateScalar(flags, f + 30, t, y)) << f;
        // No step at the seam nor at the first key.
        EXPECT_NEAR(Read0(loop, 29.99f), Read0(loop, 0), 0.5f) << flags;
        EXPECT_NEAR(Read0(loop, 4.99f), Read0(loop, 5), 0.5f) << flags;
        EXPECT_EQ(Read0(loop, -0.5f), Read0(loop, 29.5f));
        Loop_Retire(loop);
    }
}

TEST_F(Loops, RootLoopAdvancesByItsEndsEveryCycle)
{
    Loop* loop = Loop_Make(30, LOOP_LOOPING | LOOP_ROOT);
    Put(loop, 0, 0);
    Key* end = Put(loop, 30, 100); // a root loop may hold a key at numFrames
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->frameNo, 30);
    struct Case
    {
        float frame, x;
    };
    const Case cases[] = {{30, 100}, {45, 150}, {-30, -100}, {15, 50}, {75, 250}};
    for (const Case& c : cases)
        EXPECT_NEAR(Read0(loop, c.frame), c.x, 1e-3) << "frame " << c.frame;
    float r[KEY_VALUES];
    EXPECT_EQ(Read_Root_Loop(loop, 60, r), 1u);
    EXPECT_EQ(r[0], 200);
    Loop_Retire(loop);
}

TEST_F(Loops, ReadFrameTruncatesAndMasksAngles)
{
    // Keys 0 and -3 at frames 0 and 10 of a 20-frame repeat: the curve passes -1.5 at 5.
    Loop* loop = Loop_Make(20, LOOP_LOOPING);
    Put(loop, 0, 0);
    Put(loop, 10, -3);
    dword d[KEY_VALUES] = {};
    EXPECT_EQ(Loop_Read_Frame(loop, 5, d), 0);
    EXPECT_EQ(d[0], -1); // toward zero
    EXPECT_EQ(d[KEY_FIRST_ANGLE], 1023);
    EXPECT_EQ(Loop_Read_Frame(loop, 10, d), 1);
    EXPECT_EQ(d[0], -3);
    EXPECT_EQ(d[8], 1021);
    Loop_Retire(loop);
}

TEST_F(Loops, ReadWithoutKeysLeavesTheData)
{
    Loop* loop = Loop_Make(10, 0);
    dword d[KEY_VALUES] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Loop_Read_Frame(loop, 3, d), 0);
    EXPECT_EQ(d[8], 9);
    EXPECT_EQ(Loop_Read_Frame(nullptr, 3, d), 0);
    Loop_Retire(loop);
}

TEST_F(Loops, FloatConversionsSaturate)
{
    struct Case
    {
        float f;
        dword d;
    };
    const Case cases[] = {{1e20f, 2147483647},
                          {-1e20f, -2147483647 - 1},
                          {NAN, 0},
                          {INFINITY, 2147483647},
                          {-2.9f, -2},
                          {2.9f, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(Float_To_Dword(c.f), c.d) << c.f;
}

TEST_F(Loops, WriteFrameBoundsAndWrapping)
{
    Loop* once = Loop_Make(30, 0);
    EXPECT_EQ(Put(once, 30, 1), nullptr);
    EXPECT_EQ(Put(once, -0.5f, 1), nullptr);
    EXPECT_EQ(once->frames, nullptr);
    Loop* rep = Loop_Make(30, LOOP_LOOPING);
    EXPECT_EQ(Put(rep, 30, 1)->frameNo, 0);
    EXPECT_EQ(Put(rep, -2, 1)->frameNo, 28);
    EXPECT_EQ(Put(rep, 1e12f, 1)->frameNo, std::fmod(1e12f, 30.0f));
    Loop* root = Loop_Make(30, LOOP_LOOPING | LOOP_ROOT);
    EXPECT_EQ(Put(root, 60, 1)->frameNo, 30);
    EXPECT_EQ(Put(root, -30, 1)->frameNo, 0);
    EXPECT_FALSE(std::signbit(root->frames->frameNo));
    for (Loop* l : {once, rep, root})
        Loop_Retire(l);
}

TEST_F(Loops, KeysStayOrderedWithTheLowestAtTheHead)
{
    Loop* loop = Loop_Make(100, 0);
    for (float f : {50.0f, 10.0f, 70.0f, 0.5f, 30.0f})
        Key_Add(loop, f);
    EXPECT_EQ(Key_Add(loop, 30), Loop_Get_Key(loop, 30)); // an existing key is reused
    const float order[] = {0.5f, 10, 30, 50, 70};
    Key* k = loop->frames;
    for (float f : order)
    {
        EXPECT_EQ(k->frameNo, f);
        k = k->next;
    }
    EXPECT_EQ(k, loop->frames);
    EXPECT_TRUE(Key_First(loop->frames));
    EXPECT_TRUE(Key_Last(loop->frames->prev));
    EXPECT_FALSE(Key_Last(loop->frames));
    // At or before; before every key, the last key of the ring.
    EXPECT_EQ(Key_Find(loop, 29.9f)->frameNo, 10);
    EXPECT_EQ(Key_Find(loop, 0.1f)->frameNo, 70);
    EXPECT_EQ(Key_Find(loop, 1000)->frameNo, 70);
    EXPECT_EQ(Key_Find(loop, -1), nullptr);
    EXPECT_EQ(Loop_Get_Key(loop, 29.9f), nullptr);
    EXPECT_EQ(Key_Add(loop, -1), nullptr);
    // Removing the head hands it to its successor; removing all empties the loop.
    Loop_Remove_Key(loop, 0.5f);
    EXPECT_EQ(loop->frames->frameNo, 10);
    Loop_Remove_Key(loop, 11); // no key there
    for (float f : {10.0f, 30.0f, 50.0f, 70.0f})
        Loop_Remove_Key(loop, f);
    EXPECT_EQ(loop->frames, nullptr);
    Loop_Retire(loop);
}

TEST_F(Loops, NeighboursSkipTheClosingKeyOfARootLoop)
{
    Loop* loop = Loop_Make(30, LOOP_LOOPING | LOOP_ROOT);
    Key* a = Put(loop, 0, 0);
    Key* b = Put(loop, 10, 0);
    Key* c = Put(loop, 30, 0);
    EXPECT_EQ(Key_Next(loop, b), a);
    EXPECT_EQ(Key_Prev(loop, a), b);
    EXPECT_EQ(Key_Next(loop, a), b);
    EXPECT_EQ(c->next, a);
    Loop_Retire(loop);
}

TEST_F(Loops, RemovedKeysAndRetiredLoopsReleaseEverything)
{
    dword keys = Free_Keys(), loops = g_loopStack->stkPtr;
    udword blocks = Mem32_Live_Blocks();
    Loop* loop = Loop_Make(30, 0);
    Fixer* fixer = Fixer_Make(nullptr);
    fixer->loop = loop;
    loop->fixer = fixer;
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 4));
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 4)); // the first snapshot is released
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 9));
    EXPECT_EQ(Mem32_Live_Blocks(), blocks + 3); // the fixer and two snapshots
    Loop_Remove_Key(loop, 4);
    EXPECT_EQ(Free_Keys(), keys - 1);
    EXPECT_EQ(Mem32_Live_Blocks(), blocks + 2);
    // The loop and its fixer point at each other: each is retired exactly once (a second
    // push of the loop would overfill its pool, a second free would be reported).
    Loop_Retire(loop);
    EXPECT_EQ(Free_Keys(), keys);
    EXPECT_EQ(g_loopStack->stkPtr, loops);
    EXPECT_EQ(Mem32_Live_Blocks(), blocks);
    Loop* again = Loop_Make(30, 0);
    Fixer* f2 = Fixer_Make(nullptr);
    again->fixer = f2;
    f2->loop = again;
    Fixer_Retire(f2);
    EXPECT_EQ(g_loopStack->stkPtr, loops);
    EXPECT_EQ(Mem32_Live_Blocks(), blocks);
}

TEST_F(Loops, LengthMustBePositive)
{
    for (float n : {0.0f, -5.0f, NAN, INFINITY})
        EXPECT_NE(Fatal_Text([&] { Loop_Make(n, LOOP_LOOPING); }).find("Loop_Make : "),
                  std::string::npos)
            << n;
}

} // namespace
