// Checked allocation and fatal stops (services layer). A fatal stop puts the screen back in
// text mode, shuts the devices down, prints a framed message and ends the program; callers
// of these functions never see a failure.
#pragma once

#include "platform/types.h"

#define SAFE_PRINTF(f, a) __attribute__((format(printf, f, a)))

void Safe_Startup();
void Safe_Shutdown();

void* Safe_Malloc(udword size);
void* Safe_Msg_Malloc(udword size, const char* fmt, ...) SAFE_PRINTF(2, 3);
// The run-time's free for every block of the engine heap.
void Safe_Free(void* p);

[[noreturn]] void Safe_Abort(const char* fmt, ...) SAFE_PRINTF(1, 2);
[[noreturn]] void Safe_User_Abort(const char* fmt, ...) SAFE_PRINTF(1, 2);
[[noreturn]] void Safe_Crash(int signalNumber);
void Safe_Mode();

void Debug(const char* fmt, ...) SAFE_PRINTF(1, 2);
void Fprint(const char* file, const char* fmt, ...) SAFE_PRINTF(2, 3);

// The layers above install these so a fatal stop can undo them without the services layer
// depending on them: whether a video mode is set (video width plus height non-zero), and
// the device shutdown.
extern dword (*g_safeVideoSet)();
extern void (*g_safeDevicesShutdown)();

constexpr int SAFE_MSG_SIZE = 144;
