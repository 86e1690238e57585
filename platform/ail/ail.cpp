// The timer service. One service thread runs every started timer at its period, sleeping
// until the earliest deadline; deadlines advance by whole periods from the start, so the rate
// holds without drift. A timer function runs under the service lock, which is what AIL_lock
// takes; it is recursive so a timer function may lock too. Table edits take a second, inner
// lock that is never held while a timer function runs. A host without threads (a browser page)
// has no service thread: it calls AIL_serve at its waiting points and every frame instead.
#include "platform/ail/ail.h"

#include "platform/ail/digital.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Micro = std::chrono::microseconds;

constexpr udword TICK_US = 10000; // the manual clock's step: 1/100 s
// A service thread that fell this far behind (a stopped debugger, a suspended machine) starts
// afresh instead of running every missed tick in a burst.
constexpr Micro MAX_LATE = std::chrono::seconds(1);

struct Timer
{
    bool used;
    bool running;
    AILTIMERCB callback;
    udword user;
    udword periodUs;
    Clock::time_point next; // real clock: the next deadline
    udword manualUs;        // manual clock: time gathered toward the next call
};

Timer g_timers[AIL_MAX_TIMERS];
bool g_started = false;
std::atomic<int> g_manual{0};

std::recursive_mutex g_serviceLock;
std::mutex g_stateLock;
std::condition_variable g_wake;
std::thread g_thread;
bool g_stop = false;
thread_local int g_lockDepth = 0;

bool Valid(HTIMER t) { return t >= 0 && t < AIL_MAX_TIMERS && g_timers[t].used; }

// Runs timer t's function under the service lock if it is still the one that was due.
void Run_Timer(HTIMER t, AILTIMERCB cb, udword user)
{
    std::lock_guard<std::recursive_mutex> service(g_serviceLock);
    {
        std::lock_guard<std::mutex> state(g_stateLock);
        if (!g_timers[t].used || !g_timers[t].running || g_timers[t].callback != cb)
            return;
    }
    cb(user);
}

// The earliest due timer on the real clock, or -1 when none is started; under the state lock.
HTIMER Earliest()
{
    HTIMER due = -1;
    for (HTIMER t = 0; t < AIL_MAX_TIMERS; t++)
    {
        if (g_timers[t].used && g_timers[t].running &&
            (due < 0 || g_timers[t].next < g_timers[due].next))
            due = t;
    }
    return due;
}

// A timer's deadline has come: the next is a period on (or a period from now, when late).
void Pass_Deadline(Timer& tm, Clock::time_point now)
{
    tm.next += Micro(tm.periodUs);
    if (now - tm.next > MAX_LATE)
        tm.next = now + Micro(tm.periodUs);
}

#ifndef __EMSCRIPTEN__
void Service_Thread()
{
    std::unique_lock<std::mutex> state(g_stateLock);
    while (!g_stop)
    {
        HTIMER due = Earliest();
        if (g_manual.load(std::memory_order_relaxed) || due < 0)
        {
            g_wake.wait(state);
            continue;
        }
        Clock::time_point now = Clock::now();
        Timer& tm = g_timers[due];
        if (now < tm.next)
        {
            g_wake.wait_until(state, tm.next);
            continue;
        }
        Pass_Deadline(tm, now);
        AILTIMERCB cb = tm.callback;
        udword user = tm.user;
        state.unlock();
        Run_Timer(due, cb, user);
        state.lock();
    }
}
#endif

// A program that ends without AIL_shutdown still stops the service thread before the locks
// it uses are destroyed.
struct ShutdownAtExit
{
    ~ShutdownAtExit() { AIL_shutdown(); }
} g_shutdownAtExit;
} // namespace

void AIL_startup_reg()
{
    std::lock_guard<std::mutex> state(g_stateLock);
    if (g_started)
        return;
    const char* manual = std::getenv("ENGINE_MANUAL_CLOCK");
    if (manual && std::strcmp(manual, "1") == 0)
        g_manual.store(1, std::memory_order_relaxed);
    for (Timer& t : g_timers)
        t = Timer{};
    g_stop = false;
#ifndef __EMSCRIPTEN__
    g_thread = std::thread(Service_Thread);
#endif
    g_started = true;
}

void AIL_shutdown()
{
    // A fatal stop may come here with the lock held; the service thread could then never end.
    while (g_lockDepth > 0)
        AIL_unlock();
    // The digital driver goes first: a WAV output is mixed by one of the timers.
    Dig_Shutdown();
    std::thread thread;
    {
        std::lock_guard<std::mutex> state(g_stateLock);
        if (!g_started)
            return;
        g_started = false;
        g_stop = true;
        for (Timer& t : g_timers)
            t = Timer{};
        thread = std::move(g_thread);
    }
    g_wake.notify_all();
    // Shut down from inside a timer function, the thread cannot wait for itself.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else if (thread.joinable())
        thread.join();
}

int AIL_started()
{
    std::lock_guard<std::mutex> state(g_stateLock);
    return g_started;
}

HTIMER AIL_register_timer(AILTIMERCB callback)
{
    std::lock_guard<std::mutex> state(g_stateLock);
    if (!g_started || !callback)
        return -1;
    for (HTIMER t = 0; t < AIL_MAX_TIMERS; t++)
    {
        if (!g_timers[t].used)
        {
            g_timers[t] = Timer{};
            g_timers[t].used = true;
            g_timers[t].callback = callback;
            g_timers[t].periodUs = 1000000 / 100;
            return t;
        }
    }
    return -1;
}

void AIL_release_timer_handle(HTIMER timer)
{
    std::lock_guard<std::mutex> state(g_stateLock);
    if (Valid(timer))
        g_timers[timer] = Timer{};
}

void AIL_set_timer_user(HTIMER timer, udword user)
{
    std::lock_guard<std::mutex> state(g_stateLock);
    if (Valid(timer))
        g_timers[timer].user = user;
}

void AIL_set_timer_period(HTIMER timer, udword microseconds)
{
    {
        std::lock_guard<std::mutex> state(g_stateLock);
        if (!Valid(timer) || microseconds == 0)
            return;
        Timer& t = g_timers[timer];
        t.periodUs = microseconds;
        t.next = Clock::now() + Micro(microseconds);
        t.manualUs = 0;
    }
    g_wake.notify_all();
}

void AIL_set_timer_frequency(HTIMER timer, udword hertz)
{
    if (hertz == 0)
        return;
    AIL_set_timer_period(timer, 1000000 / hertz > 0 ? 1000000 / hertz : 1);
}

void AIL_start_timer(HTIMER timer)
{
    {
        std::lock_guard<std::mutex> state(g_stateLock);
        if (!Valid(timer) || g_timers[timer].running)
            return;
        Timer& t = g_timers[timer];
        t.running = true;
        t.next = Clock::now() + Micro(t.periodUs);
        t.manualUs = 0;
    }
    g_wake.notify_all();
}

void AIL_stop_timer(HTIMER timer)
{
    std::lock_guard<std::mutex> state(g_stateLock);
    if (Valid(timer))
        g_timers[timer].running = false;
}

void AIL_lock()
{
    g_serviceLock.lock();
    g_lockDepth++;
}

void AIL_unlock()
{
    // An unlock without its lock must not release a lock this thread does not hold.
    if (g_lockDepth == 0)
        return;
    g_lockDepth--;
    g_serviceLock.unlock();
}

void AIL_set_manual_clock(int on)
{
    {
        std::lock_guard<std::mutex> state(g_stateLock);
        int was = g_manual.exchange(on ? 1 : 0, std::memory_order_relaxed);
        // Back on the real clock, every started timer counts its next period from now.
        if (was && !on)
        {
            for (Timer& t : g_timers)
                t.next = Clock::now() + Micro(t.periodUs);
        }
    }
    g_wake.notify_all();
}

int AIL_manual_clock() { return g_manual.load(std::memory_order_relaxed); }

void AIL_advance(udword ticks)
{
    if (!AIL_manual_clock())
        return;
    for (udword i = 0; i < ticks; i++)
    {
        for (HTIMER t = 0; t < AIL_MAX_TIMERS; t++)
        {
            AILTIMERCB cb;
            udword user;
            udword calls = 0;
            {
                std::lock_guard<std::mutex> state(g_stateLock);
                Timer& tm = g_timers[t];
                if (!tm.used || !tm.running)
                    continue;
                tm.manualUs += TICK_US;
                while (tm.manualUs >= tm.periodUs)
                {
                    tm.manualUs -= tm.periodUs;
                    calls++;
                }
                cb = tm.callback;
                user = tm.user;
            }
            for (udword c = 0; c < calls; c++)
                Run_Timer(t, cb, user);
        }
    }
}

void AIL_idle()
{
    if (AIL_manual_clock())
        AIL_advance(1);
#ifdef __EMSCRIPTEN__
    else
        AIL_serve();
#endif
}

void AIL_serve()
{
    if (AIL_manual_clock())
        return;
    // Timer functions held off by AIL_lock wait for the unlock, as on the service thread.
    if (g_lockDepth > 0)
        return;
    Clock::time_point now = Clock::now();
    for (;;)
    {
        AILTIMERCB cb;
        udword user;
        HTIMER due;
        {
            std::lock_guard<std::mutex> state(g_stateLock);
            due = Earliest();
            if (!g_started || due < 0 || now < g_timers[due].next)
                return;
            Pass_Deadline(g_timers[due], now);
            cb = g_timers[due].callback;
            user = g_timers[due].user;
        }
        Run_Timer(due, cb, user);
    }
}
