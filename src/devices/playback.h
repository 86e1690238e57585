// Input recording and playback (devices layer): every displayed frame's keyboard and mouse
// state written to a file, or read back from one in place of the live devices, so a run can
// be repeated exactly. Both work by swapping functions in the flip list and the int 9 handler.
#pragma once

#include <cstddef>
#include <cstdio>

#include "devices/keyboard.h"
#include "platform/types.h"

void Playback_Startup();
void Playback_Shutdown();

// One record per page flip, no header, no padding, integers little-endian.
struct __attribute__((packed)) PlaybackRecord
{
    udword keyVec[KEY_VEC_WORDS];
    ubyte lastKey;
    dword mouseX;
    dword mouseY;
    udword mouseButtons;
};

static_assert(sizeof(PlaybackRecord) == 45);
static_assert(offsetof(PlaybackRecord, lastKey) == 32 && offsetof(PlaybackRecord, mouseX) == 33 &&
              offsetof(PlaybackRecord, mouseY) == 37 &&
              offsetof(PlaybackRecord, mouseButtons) == 41);

constexpr int PLAYBACK_NAME_SIZE = 144; // a name of up to 143 characters and its terminator

extern FILE* g_fp;
extern char g_recordFile[PLAYBACK_NAME_SIZE];
extern char g_appendFile[PLAYBACK_NAME_SIZE];
extern dword g_appendMode;
extern void (*g_playbackFn)(void*);

// A name too long for PLAYBACK_NAME_SIZE is refused like a file that cannot be opened: false,
// nothing changed.
bool Record_Start(const char* file);
bool Record_Append();
void Record_Stop();
bool Playback_Start(const char* file);
bool Playback_Combine_Start(const char* file);
bool Append_Start(const char* file);
void Playback_Stop();

// In the flip list while recording or playing.
void Record_Function(void* ignored);
void Playback_Function(void* ignored);
void Playback_Combine_Function(void* ignored);

void Record_Key_Handler();
void Playback_Key_Handler();
