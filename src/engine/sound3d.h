// Positional sound (engine layer): samples attached to groups, played on the sound library's
// channels with volume, pan and priority from the listener; one stream fed from a file
// through two buffers; plain samples without a source group.
#pragma once

#include <cstdio>

#include "platform/ail/digital.h"
#include "services/callback.h"
#include "platform/types.h"

struct Group;

// One mixer channel.
struct Sound
{
    Group* srcGroup;        // whose sound plays here; null for no group
    Resource soundResource; // the sample, locked while it plays; 0 for none
    ubyte* sample;
    dword length; // bytes
    dword loop;   // loop count given to the library: 1 plays once, 0 forever
    dword volume; // 0..127
    dword pitch;  // samples per second
    dword panPos; // 64 centre, lower left, higher right
    dword priority;
    Scalar lastDist; // from the listener at the last computation
    HSAMPLE ailHandle;
    CallBackFunc callBackFn; // called once when the channel is released, or null
    void* callBackData;
    bool busy; // occupied without a source group: a plain sample or the stream
};

void Sound_Startup();
void Sound_Shutdown();

extern Sound* g_soundChannels;
extern dword g_soundNumChannels;
extern bool g_soundEnabled; // the library's digital driver is installed
extern HDIGDRIVER g_soundDriver;
extern Transform* g_soundMicToWorld; // the listener: a pointer, so later changes are seen
extern dword g_soundFadeConst;
extern dword g_soundPanConst;
extern dword g_soundDopplerConst;

// Streaming from a file of 16-bit signed mono at 22050 samples a second.
extern ubyte* g_soundBuf[2];
extern dword g_sampleBufSize;
extern Sound* g_bufChannel; // the streaming channel, or null
extern FILE* g_soundFP;
extern FILE* g_soundStartFP;
extern long g_soundStartPos; // where the stream's data begins in its file
extern dword g_soundFileSize;
extern dword g_soundFileLeft; // bytes still to read before the end (or the next loop)
extern bool g_soundLoopFlag;
extern dword g_bufSize; // bytes of the last chunk read

void Sound_Set_Listener(Transform* toWorld);
// False when the sound could not start (no driver, no sound, no listener, no channel free).
bool Sound_Start(Group* g, dword loop, CallBackFunc callBack, void* data);
// Releases every channel playing g's sound.
void Sound_Stop(Group* g);
// Recomputes every playing channel from the listener, releases the finished ones and feeds
// the stream one chunk.
void Sound_Update_All();
void Sound_Update(Sound* s);
void Sound_Play(Sound* s);
// Releases the channel if it plays a group's sound.
void Sound_Retire(Sound* s);

dword Sound_Volume(dword volume, dword dist);
dword Sound_Priority(dword volume, dword dist, dword priority);
dword Sound_Doppler_Pitch(dword dist, dword pitch);
dword Sound_Pan_Pos(Vec* vec);
// The channel a sound of this priority may have: a free one, else the one of lowest priority
// below it; -1 for none. The stream's channel is never given away.
dword Sound_Find_Channel(dword priority);

// Streams `fileSize` bytes from the file's current position, from the start again at the end
// when `loopFlag` is set. A stream already playing is stopped first. The caller keeps the
// file and closes it after the stream is stopped or has ended.
bool Sound_Start_Buffered(FILE* fp, dword fileSize, bool loopFlag);
// Ends the stream; false when none was playing.
bool Sound_Stop_Buffered();

// Plays a file of 8-bit unsigned mono at 11025 samples a second, centred at full volume.
bool Sound_Play_8Bit_11kHz_Mono(const char* filename, dword loop);
// Ends and releases what plays on that channel (a stream ends through Sound_Stop_Buffered).
void Sound_Stop_8Bit_11kHz_Mono(Sound* s);
