/*
 * Checks the AIL timer calls, mostly on a manual clock that stands still until AIL_advance or
 * AIL_idle moves it, so the number of callbacks is exact. The callbacks only set or count globals,
 * which are atomic because on the real clock they run on another thread. The fixture starts the
 * library before a test and shuts it down after it. Two tests switch to the real clock and wait
 * with a time limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ail/ail.h"

namespace {

std::atomic<int> g_calls{0};
std::atomic<udword> g_lastUser{0};
std::atomic<int> g_otherCalls{0};

void Count(udword user)
{
    g_calls++;
    g_lastUser = user;
}

void Count_Other(udword) { g_otherCalls++; }

class AilTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_calls = 0;
        g_otherCalls = 0;
        AIL_set_manual_clock(1);
        AIL_startup_reg();
    }
    void TearDown() override
    {
        AIL_shutdown();
        AIL_set_manual_clock(0);
    }
};

TEST_F(AilTest, HandlesRunOutAndComeBack)
{
    std::vector<HTIMER> handles;
    for (int i = 0; i < AIL_MAX_TIMERS; i++)
    {
        HTIMER h = AIL_register_timer(Count);
        ASSERT_GE(h, 0);
        for (HTIMER other : handles)
            EXPECT_NE(h, other);
        handles.push_back(h);
    }
    EXPECT_EQ(AIL_register_timer(Count), -1);
    AIL_release_timer_handle(handles[3]);
    EXPECT_EQ(AIL_register_timer(Count), handles[3]);
    EXPECT_EQ(AIL_register_timer(nullptr), -1);
}

// No fixture here, so the library is down: AilTest shuts it down after each of its tests.
TEST(AilStopped, NoHandleBeforeStartup) { EXPECT_EQ(AIL_register_timer(Count), -1); }

TEST_F(AilTest, ManualClockRunsEachTimerByItsFrequency)
{
    struct Case
    {
        udword hertz;
        udword ticks;
        int calls;
    };
    // A tick is 10 ms: 7 ticks at 50 Hz are 3.5 periods, so 3 calls, and 3 ticks at 200 Hz are 6
    // periods of 5 ms.
    const Case cases[] = {{100, 7, 7}, {50, 7, 3}, {200, 3, 6}, {30, 10, 3}, {100, 0, 0}};
    for (const Case& c : cases)
    {
        g_calls = 0;
        HTIMER h = AIL_register_timer(Count);
        AIL_set_timer_user(h, 1234);
        AIL_set_timer_frequency(h, c.hertz);
        AIL_start_timer(h);
        AIL_advance(c.ticks);
        EXPECT_EQ(g_calls.load(), c.calls) << c.hertz << " Hz, " << c.ticks << " ticks";
        AIL_release_timer_handle(h);
    }
    EXPECT_EQ(g_lastUser.load(), 1234u);
}

TEST_F(AilTest, OnlyStartedTimersRun)
{
    HTIMER a = AIL_register_timer(Count);
    HTIMER b = AIL_register_timer(Count_Other);
    AIL_start_timer(a);
    AIL_advance(5);
    EXPECT_EQ(g_calls.load(), 5);
    EXPECT_EQ(g_otherCalls.load(), 0);
    AIL_start_timer(b);
    AIL_stop_timer(a);
    AIL_idle(); // a wait on the manual clock lets one tick pass
    EXPECT_EQ(g_calls.load(), 5);
    EXPECT_EQ(g_otherCalls.load(), 1);
}

TEST_F(AilTest, ShutdownStopsEverything)
{
    HTIMER h = AIL_register_timer(Count);
    AIL_start_timer(h);
    AIL_shutdown();
    AIL_advance(3);
    EXPECT_EQ(g_calls.load(), 0);
    AIL_startup_reg();
    EXPECT_EQ(AIL_register_timer(Count), 0);
}

bool Wait_For(const std::atomic<int>& v, int atLeast)
{
    // Gives up after 400 sleeps of 5 ms, about two seconds, so a timer that stays silent fails the
    // test instead of hanging it.
    for (int i = 0; i < 400 && v.load() < atLeast; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return v.load() >= atLeast;
}

std::atomic<bool> g_onOtherThread{false};
std::thread::id g_mainThread;

void Note_Thread(udword)
{
    if (std::this_thread::get_id() != g_mainThread)
        g_onOtherThread = true;
    g_calls++;
}

TEST_F(AilTest, RealClockRunsOnItsOwnThreadNeverEarly)
{
    AIL_set_manual_clock(0);
    // Set before the timer starts, as the callback reads it on the timer's thread.
    g_mainThread = std::this_thread::get_id();
    HTIMER h = AIL_register_timer(Note_Thread);
    AIL_set_timer_frequency(h, 100);
    auto start = std::chrono::steady_clock::now();
    AIL_start_timer(h);
    ASSERT_TRUE(Wait_For(g_calls, 3));
    AIL_stop_timer(h);
    // Taken after the stop, with the start time taken before the timer began, so the span is not
    // too short for the calls counted: 35 ms allows 3 + 1.
    auto elapsed = std::chrono::steady_clock::now() - start;
    int calls = g_calls.load();
    // Deadlines are whole periods from the start and never run early.
    EXPECT_LE(calls, (int)(elapsed / std::chrono::milliseconds(10)) + 1);
    EXPECT_TRUE(g_onOtherThread.load());
}

TEST_F(AilTest, LockHoldsTimersOff)
{
    AIL_set_manual_clock(0);
    HTIMER h = AIL_register_timer(Count);
    AIL_set_timer_frequency(h, 1000);
    AIL_start_timer(h);
    ASSERT_TRUE(Wait_For(g_calls, 1));
    AIL_lock();
    AIL_lock(); // nests
    int held = g_calls.load();
    // At 1000 Hz these 30 ms would bring some 30 calls if the lock let them through.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    AIL_unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_calls.load(), held);
    AIL_unlock();
    EXPECT_TRUE(Wait_For(g_calls, held + 1));
}

} // namespace
