// The timer (devices layer): one clock of 100 ticks a second driven by the sound library's
// timer service, with the frame-rate measurement, frame pacing, timed waits and a list of
// timed callbacks that run inside the timer interrupt.
#pragma once

#include <atomic>

#include "platform/ail/ail.h"
#include "platform/types.h"

struct CallBack;

void Timer_Startup();
void Timer_Shutdown();

// Written by the timer interrupt, read by the main thread: atomic (read them with .load() or
// a cast where a plain value is needed, as in a printf argument).
extern std::atomic<dword> g_totalTime;    // ticks of 1/100 s since start-up or Timer_Reset
extern std::atomic<uword> g_frameRate;    // flips during the last measuring period
extern std::atomic<uword> g_minFrameRate; // lowest g_frameRate once 5 frames were shown

extern HTIMER g_timerHandle;
extern udword g_frameInterval; // ticks per paced frame
extern udword g_lastFrameTime; // tick at which the last paced frame began
extern CallBack* g_callBacks;  // timed callbacks: target is the due tick, period the repeat

dword Timer_Time_Now();
void Timer_Wait(udword duration);
void Timer_Reset();
// `framesPerSecond` must be positive.
void Timer_Set_Frame_Rate(dword framesPerSecond);
void Timer_Wait_Frame();
// Callbacks run inside the timer interrupt: short, no allocation, no printing.
void Timer_Set_CallBack(void (*func)(void*), void* arg, dword wait, dword period);
void Timer_Cancel_CallBack(void (*func)(void*));
void Timer_Callback();
void Timer_Default_Handler(udword user);
