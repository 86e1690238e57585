// The timer module. The timer function runs 100 times a second on the sound library's
// service, under its lock; the main thread takes the same lock for every change of the
// callback list or of the clock, so the two never see each other half done.
#include "devices/timer.h"

#include <atomic>

#include "devices/video.h"
#include "platform/pc/host.h"
#include "services/callback.h"
#include "services/safe.h"

std::atomic<dword> g_totalTime{0};
std::atomic<uword> g_frameRate{0};
std::atomic<uword> g_minFrameRate{10000};
HTIMER g_timerHandle = -1;
udword g_frameInterval = 100 / 30;
udword g_lastFrameTime = 0;
CallBack* g_callBacks = nullptr;

namespace {

constexpr udword MEASURE_TICKS = 100; // the counter runs 0..100: a period is 101 ticks
constexpr udword WARMUP_FRAMES = 5;

// The measuring period, touched only by the timer function (and by start-up before it runs).
udword tickMark = 0;
udword frameMark = 0;

// The element whose function Timer_Callback is running, so that the function may renew or
// cancel itself, or cancel the element that is to run next, without leaving the walk
// holding a freed element.
CallBack* calling = nullptr;
CallBack* callingNext = nullptr;
bool callingRenewed = false;
bool callingCancelled = false;

// The flip counter is the main thread's; the timer function only reads it.
udword Frame_Count()
{
    return std::atomic_ref<udword>(g_videoFrameCount).load(std::memory_order_relaxed);
}

// The link that holds `cb` in the list.
CallBack** Link_Of(CallBack* cb)
{
    CallBack** link = &g_callBacks;
    while (*link && *link != cb)
        link = &(*link)->next;
    return link;
}

// Unlinks and frees an element of the timer's list. The list's own retire defers frees while
// a list is being called on the main thread, and the timer thread must not share that.
void Retire(CallBack* cb)
{
    CallBack** link = Link_Of(cb);
    if (*link)
        *link = cb->next;
    Safe_Free(cb);
}

void Wait_Pass()
{
    Host_Pump_Events_Throttled();
    AIL_idle();
}

} // namespace

void Timer_Startup()
{
    g_totalTime = 0;
    g_frameInterval = 100 / 30;
    g_lastFrameTime = 0;
    // The flip's frame-time measurement counts from this clock.
    g_lastCheckedTime = 0;
    g_frameRate = 0;
    g_minFrameRate = 10000;
    g_callBacks = nullptr;
    tickMark = 0;
    frameMark = Frame_Count();

    AIL_startup_reg();
    g_timerHandle = AIL_register_timer(Timer_Default_Handler);
    if (g_timerHandle == -1)
        Safe_Abort("Failed to register AIL timer signal\n");
    AIL_set_timer_frequency(g_timerHandle, 100);
    AIL_start_timer(g_timerHandle);
}

void Timer_Shutdown()
{
    AIL_shutdown();
    g_timerHandle = -1;
    CallBack_Retire_List(g_callBacks);
    g_callBacks = nullptr;
}

dword Timer_Time_Now() { return g_totalTime.load(std::memory_order_relaxed); }

void Timer_Wait(udword duration)
{
    dword start = Timer_Time_Now();
    while ((udword)Sub32(Timer_Time_Now(), start) < duration)
        Wait_Pass();
}

void Timer_Reset()
{
    AIL_lock();
    g_totalTime = 0;
    g_lastFrameTime = 0;
    g_lastCheckedTime = 0;
    AIL_unlock();
}

void Timer_Set_Frame_Rate(dword framesPerSecond)
{
    // A rate of 0 or less has no interval; it leaves frames unpaced rather than dividing by 0.
    g_frameInterval = framesPerSecond > 0 ? (udword)(100 / framesPerSecond) : 0;
}

void Timer_Wait_Frame()
{
    dword due = Add32((dword)g_lastFrameTime, (dword)g_frameInterval);
    while (Sub32(Timer_Time_Now(), due) < 0)
        Wait_Pass();
    g_lastFrameTime = (udword)Timer_Time_Now();
}

void Timer_Set_CallBack(void (*func)(void*), void* arg, dword wait, dword period)
{
    AIL_lock();
    CallBack* cb = CallBack_Add(func, arg, &g_callBacks);
    cb->period = period;
    cb->target = Add32(Timer_Time_Now(), wait);
    if (cb == calling)
    {
        callingRenewed = true;
        callingCancelled = false;
    }
    AIL_unlock();
}

void Timer_Cancel_CallBack(void (*func)(void*))
{
    AIL_lock();
    CallBack* cb = CallBack_Find(func, g_callBacks);
    if (cb && cb == calling)
    {
        // Freed by the walk once the function returns.
        callingCancelled = true;
    }
    else if (cb)
    {
        if (cb == callingNext)
            callingNext = cb->next;
        Retire(cb);
    }
    AIL_unlock();
}

void Timer_Callback()
{
    AIL_lock();
    // Re-entered from a callback (which should not happen), the outer walk goes on alone.
    if (calling)
    {
        AIL_unlock();
        return;
    }
    CallBack* cb = g_callBacks;
    while (cb)
    {
        callingNext = cb->next;
        if (cb->target <= Timer_Time_Now())
        {
            calling = cb;
            callingRenewed = false;
            callingCancelled = false;
            cb->func(cb->arg);
            calling = nullptr;
            if (callingCancelled || (!callingRenewed && cb->period == 0))
                Retire(cb);
            else if (!callingRenewed)
                cb->target = Add32(Timer_Time_Now(), cb->period);
        }
        cb = callingNext;
    }
    callingNext = nullptr;
    AIL_unlock();
}

void Timer_Default_Handler(udword)
{
    g_totalTime.fetch_add(1, std::memory_order_relaxed);
    if (tickMark == MEASURE_TICKS)
    {
        tickMark = 0;
        udword frames = Frame_Count();
        uword rate = (uword)(frames - frameMark);
        g_frameRate.store(rate, std::memory_order_relaxed);
        if (frames > WARMUP_FRAMES && rate < g_minFrameRate.load(std::memory_order_relaxed))
            g_minFrameRate.store(rate, std::memory_order_relaxed);
        frameMark = frames;
    }
    else
    {
        tickMark++;
    }
    // The list is only changed under the service's lock, which this function runs under.
    if (g_callBacks)
        Timer_Callback();
}
