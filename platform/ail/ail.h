// The sound library's timer service (platform layer): registered functions run on a service
// thread at their set frequencies, held off between AIL_lock and AIL_unlock. A manual clock,
// advanced by the caller, makes runs exact and repeatable. Digital playback: digital.h.
#pragma once

#include "platform/types.h"

typedef dword HTIMER;
typedef void (*AILTIMERCB)(udword user);

constexpr int AIL_MAX_TIMERS = 16;

// Starts the library. ENGINE_MANUAL_CLOCK=1 in the environment selects the manual clock.
void AIL_startup_reg();
// Stops every timer, uninstalls the digital driver, releases every handle and the service
// thread.
void AIL_shutdown();
// Whether the library is started.
int AIL_started();

// A handle for `callback`, stopped, at 100 Hz; -1 when the library is not started or every
// handle is taken.
HTIMER AIL_register_timer(AILTIMERCB callback);
void AIL_release_timer_handle(HTIMER timer);
void AIL_set_timer_user(HTIMER timer, udword user);
void AIL_set_timer_frequency(HTIMER timer, udword hertz);
void AIL_set_timer_period(HTIMER timer, udword microseconds);
void AIL_start_timer(HTIMER timer);
void AIL_stop_timer(HTIMER timer);

// Holds the timer service off: no timer function starts until the matching unlock. Nests,
// and a timer function may take it too.
void AIL_lock();
void AIL_unlock();

// The manual clock: while on, timers run only when the caller advances the clock, on the
// caller's thread. Back on the real clock, each timer counts its next period from then.
void AIL_set_manual_clock(int on);
int AIL_manual_clock();
// Advances the manual clock by `ticks` hundredths of a second, running each started timer as
// often as its period fits (a 100 Hz timer exactly `ticks` times). Nothing on the real clock.
void AIL_advance(udword ticks);
// Called on every pass of a wait on the clock: on the manual clock it lets one hundredth of
// a second pass, so the wait ends; on the real clock it does nothing.
void AIL_idle();
// Runs, on the caller's thread, every started timer whose time has come on the real clock, as
// often as its period has passed (a second late at most). For hosts without a service thread;
// elsewhere the service thread does this.
void AIL_serve();
