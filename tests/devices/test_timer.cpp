/*
 * Checks the tick clock, the frame pacing, the frame-rate counters and the timed callbacks. In the
 * fixture's tests the clock moves only through AIL_advance or inside the waiting calls, so exact
 * tick numbers can be expected. A tick also closes the rate periods and runs the callbacks that
 * are due, while page flips supply the frames to count. The TimerRealClock tests switch to the
 * service thread instead and can ask only for lower bounds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "devices/timer.h"
#include "input_fixture.h"
#include "services/callback.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

class TimerTest : public InputTest
{
};

TEST_F(TimerTest, StartsWithTheDefaults)
{
    EXPECT_EQ(Timer_Time_Now(), 0);
    EXPECT_EQ(g_frameInterval, 3u);
    EXPECT_EQ(g_lastFrameTime, 0u);
    EXPECT_EQ(g_frameRate.load(), 0);
    EXPECT_EQ(g_minFrameRate.load(), 10000);
    EXPECT_GE(g_timerHandle, 0);
    EXPECT_EQ(g_callBacks, nullptr);
    AIL_advance(42);
    EXPECT_EQ(Timer_Time_Now(), 42);
}

TEST_F(TimerTest, WaitCountsFromTheCall)
{
    const udword starts[] = {0, 37, 1000};
    for (udword start : starts)
    {
        Timer_Reset();
        AIL_advance(start);
        // The wait is measured from the tick at the call: begun at 37, it ends at 57.
        Timer_Wait(20);
        EXPECT_EQ(Timer_Time_Now(), (dword)(start + 20)) << start;
    }
    dword now = Timer_Time_Now();
    Timer_Wait(0);
    EXPECT_EQ(Timer_Time_Now(), now);
}

TEST_F(TimerTest, ResetZeroesTheClock)
{
    AIL_advance(9);
    Timer_Wait_Frame();
    EXPECT_NE(g_lastFrameTime, 0u);
    // The last frame time has to go back together with the clock. A stale one would lie ahead of
    // the new time when the next frame wait compares the two.
    Timer_Reset();
    EXPECT_EQ(Timer_Time_Now(), 0);
    EXPECT_EQ(g_lastFrameTime, 0u);
}

TEST_F(TimerTest, FrameRateGivesWholeTicks)
{
    struct Case
    {
        dword rate;
        udword interval;
    };
    // The interval is 100 ticks a second divided by the rate, cut to a whole number: 100 / 40
    // gives 2 and 100 / 200 gives 0. Rates of 0 and below also give 0, which avoids a division by
    // zero and a negative interval.
    const Case cases[] = {{30, 3}, {40, 2}, {100, 1}, {200, 0}, {1, 100}, {33, 3}, {0, 0}, {-5, 0}};
    for (const Case& c : cases)
    {
        Timer_Set_Frame_Rate(c.rate);
        EXPECT_EQ(g_frameInterval, c.interval) << c.rate;
    }
}

TEST_F(TimerTest, WaitFramePacesByTheInterval)
{
    Timer_Wait_Frame();
    EXPECT_EQ(Timer_Time_Now(), 3);
    Timer_Wait_Frame();
    EXPECT_EQ(Timer_Time_Now(), 6);
    AIL_advance(10); // a slow frame: the next one is not held back
    Timer_Wait_Frame();
    EXPECT_EQ(Timer_Time_Now(), 16);
    // The frame was due at 9 and the clock stood at 16, so the wait returned at once and made 16
    // the new base. The next frame therefore ends at 19; the lost ticks are not made up by shorter
    // frames.
    EXPECT_EQ(g_lastFrameTime, 16u);
    Timer_Wait_Frame();
    EXPECT_EQ(Timer_Time_Now(), 19);

    // The interval is now 0, so neither wait may move the clock.
    Timer_Set_Frame_Rate(200);
    Timer_Wait_Frame();
    Timer_Wait_Frame();
    EXPECT_EQ(Timer_Time_Now(), 19);
}

void Flips(int n)
{
    for (int i = 0; i < n; i++)
        Video_Page_Flip();
}

TEST_F(TimerTest, FrameRateIsMeasuredOverPeriodsOf101Ticks)
{
    AIL_advance(100);
    Flips(60);
    EXPECT_EQ(g_frameRate.load(), 0) << "the period closes on its 101st tick";
    AIL_advance(1);
    EXPECT_EQ(g_frameRate.load(), 60);
    EXPECT_EQ(g_minFrameRate.load(), 60);

    struct Period
    {
        int flips;
        uword rate, min;
    };
    // Every pass is a full period of 50 + 51 = 101 ticks with the flips inside it. After the first
    // period's 60, the 30 lowers the minimum, the 90 leaves it alone and an empty period takes it
    // to 0.
    const Period periods[] = {{30, 30, 30}, {90, 90, 30}, {0, 0, 0}};
    for (const Period& p : periods)
    {
        AIL_advance(50);
        Flips(p.flips);
        AIL_advance(51);
        EXPECT_EQ(g_frameRate.load(), p.rate) << p.flips;
        EXPECT_EQ(g_minFrameRate.load(), p.min) << p.flips;
    }
}

TEST_F(TimerTest, FirstFiveFramesNeverLowerTheMinimum)
{
    struct Case
    {
        int flips;
        uword min;
    };
    // The minimum is held back until more than five frames have been shown since the start, while
    // the rate is reported from the first period on: 5 flips leave 10000, 6 flips give 6. The
    // devices restart for each case because earlier flips would count towards the five.
    const Case cases[] = {{0, 10000}, {3, 10000}, {5, 10000}, {6, 6}};
    for (const Case& c : cases)
    {
        Devices_Shutdown();
        Devices_Startup();
        Flips(c.flips);
        AIL_advance(101);
        EXPECT_EQ(g_frameRate.load(), c.flips) << c.flips;
        EXPECT_EQ(g_minFrameRate.load(), c.min) << c.flips;
    }
}

// One entry for each run of a callback, so the size of ticks is the number of runs and its values
// are their times.
struct Calls
{
    std::vector<dword> ticks;
    std::vector<void*> args;
};
Calls g_a, g_b;

void Call_A(void* arg)
{
    g_a.ticks.push_back(Timer_Time_Now());
    g_a.args.push_back(arg);
}

void Call_B(void* arg)
{
    g_b.ticks.push_back(Timer_Time_Now());
    g_b.args.push_back(arg);
}

class TimedCallBackTest : public TimerTest
{
  protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        g_a = {};
        g_b = {};
    }
};

TEST_F(TimedCallBackTest, OnceAndPeriodic)
{
    struct Case
    {
        dword wait, period;
        std::vector<dword> ticks; // in the first 25 ticks
        bool stays;
    };
    // The first run comes after the wait and the others a period apart: 3, 10, 17, 24 for 3 and 7.
    // A wait of 0 means the next tick, not a call from inside the setting. A one-shot leaves the
    // list when it runs; the one due at 30 is still waiting when the 25 ticks are over.
    const Case cases[] = {
        {0, 0, {1}, false},         {5, 0, {5}, false},
        {0, 10, {1, 11, 21}, true}, {3, 7, {3, 10, 17, 24}, true},
        {30, 0, {}, true},
    };
    for (const Case& c : cases)
    {
        Timer_Reset();
        g_a = {};
        Timer_Set_CallBack(Call_A, nullptr, c.wait, c.period);
        AIL_advance(25);
        EXPECT_EQ(g_a.ticks, c.ticks) << c.wait << "/" << c.period;
        EXPECT_EQ(CallBack_Find(Call_A, g_callBacks) != nullptr, c.stays)
            << c.wait << "/" << c.period;
        Timer_Cancel_CallBack(Call_A);
    }
}

TEST_F(TimedCallBackTest, SettingAgainRenewsTheOneElement)
{
    int first, second;
    Timer_Set_CallBack(Call_A, &first, 5, 0);
    AIL_advance(2);
    // Set at tick 2, the renewed element is due at 22 and then every 4 ticks, and the run ends at
    // 30, right on its third call. The old due tick 5 and the old argument are both gone.
    Timer_Set_CallBack(Call_A, &second, 20, 4);
    ASSERT_NE(g_callBacks, nullptr);
    EXPECT_EQ(g_callBacks->next, nullptr);
    AIL_advance(28);
    EXPECT_EQ(g_a.ticks, (std::vector<dword>{22, 26, 30}));
    EXPECT_EQ(g_a.args, (std::vector<void*>{&second, &second, &second}));
}

TEST_F(TimedCallBackTest, CancelledNeverRuns)
{
    Timer_Set_CallBack(Call_A, nullptr, 2, 0);
    Timer_Set_CallBack(Call_B, nullptr, 2, 0);
    Timer_Cancel_CallBack(Call_A);
    Timer_Cancel_CallBack(Call_A); // absent: nothing
    AIL_advance(5);
    EXPECT_TRUE(g_a.ticks.empty());
    EXPECT_EQ(g_b.ticks, std::vector<dword>{2});
}

int g_selfCalls = 0;

// Sets itself again while its own one-shot is being run. The list code must not take the element
// out after the call as finished, or the renewal would be lost and the count would stay at 1.
void Renew_Self(void*)
{
    if (++g_selfCalls < 3)
        Timer_Set_CallBack(Renew_Self, nullptr, 3, 0);
}

// Takes its own element off the list from inside the call, so the walk cannot rely on that element
// once the call returns.
void Cancel_Self(void*)
{
    g_selfCalls++;
    Timer_Cancel_CallBack(Cancel_Self);
}

// Cancels the element that runs after it in the same pass.
void Cancel_B(void* arg)
{
    Call_A(arg);
    Timer_Cancel_CallBack(Call_B);
}

TEST_F(TimedCallBackTest, CallbacksMayChangeTheListWhileItRuns)
{
    g_selfCalls = 0;
    Timer_Set_CallBack(Renew_Self, nullptr, 0, 0);
    AIL_advance(20);
    EXPECT_EQ(g_selfCalls, 3) << "renewed from inside, a one-shot runs again";
    EXPECT_EQ(CallBack_Find(Renew_Self, g_callBacks), nullptr);

    g_selfCalls = 0;
    Timer_Set_CallBack(Cancel_Self, nullptr, 0, 10);
    // Thirty ticks hold three runs at a period of 10, so a cancel without effect would show as a
    // count of 3.
    AIL_advance(30);
    EXPECT_EQ(g_selfCalls, 1);
    EXPECT_EQ(CallBack_Find(Cancel_Self, g_callBacks), nullptr);

    // Added later, Cancel_B is nearer the head and runs first in the pass.
    Timer_Set_CallBack(Call_B, nullptr, 1, 1);
    Timer_Set_CallBack(Cancel_B, nullptr, 1, 0);
    AIL_advance(5);
    // Cancel_B logs through Call_A, so g_a holds its single run. Both were due on the same tick,
    // yet Call_B was cancelled before its turn, and the finished one-shot then left the list
    // empty.
    EXPECT_EQ(g_a.ticks.size(), 1u);
    EXPECT_TRUE(g_b.ticks.empty());
    EXPECT_EQ(g_callBacks, nullptr);
}

void Idle_Timer(udword) {}

TEST_F(TimerTest, NoFreeTimerIsFatal)
{
    // Takes every free timer until the library answers -1, so the registration made by
    // Timer_Startup is the one that fails.
    while (AIL_register_timer(Idle_Timer) != -1)
    {
    }
    EXPECT_EQ(Fatal_Text([] { Timer_Startup(); }),
              Engine_Error_Text("Failed to register AIL timer signal\n"));
}

TEST(TimerRealClock, TicksComeFromTheServiceThread)
{
    Devices_Startup();
    AIL_set_manual_clock(0); // also when ENGINE_MANUAL_CLOCK asks for the manual one
    // Gives up after 400 naps of 5 ms, about two seconds, so a clock that does not tick fails the
    // check below and does not hang this loop.
    for (int i = 0; i < 400 && Timer_Time_Now() < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(Timer_Time_Now(), 3);
    dword start = Timer_Time_Now();
    Timer_Wait(5);
    // The thread may tick on between the end of the wait and this reading, so only the lower bound
    // is certain.
    EXPECT_GE(Timer_Time_Now() - start, 5);
    Devices_Shutdown();
}

} // namespace

namespace {

TEST(TimerRealClock, FatalStopUnderTheLockStillShutsDown)
{
    Devices_Startup();
    AIL_set_manual_clock(0); // also when ENGINE_MANUAL_CLOCK asks for the manual one
    // Still held when the stop comes. The shutdown has to end a service thread that is waiting on
    // this same lock, so it would hang if it waited for the thread without letting go first.
    AIL_lock();
    // Long enough for the service thread to be waiting on the lock when the stop comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Fatal_Text([] { Safe_Abort("Stop\n"); }), Engine_Error_Text("Stop\n"));
    EXPECT_EQ(g_devicesStarted, 0);
    EXPECT_EQ(AIL_register_timer(Idle_Timer), -1) << "the library is stopped";
}

} // namespace
