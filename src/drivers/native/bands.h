// Banded drawing of the render queue (software driver): the sorted queue is drawn in horizontal
// bands of the screen on worker threads, each band drawing every item in queue order clipped
// to its rows, so the frame is the one a single pass draws. "-renderThreads N" sets the most
// threads (the machine's cores by default; 1 draws the queue in one pass on the caller); each
// frame takes as many of them as its work pays for, and a small queue is drawn in one pass.
#pragma once

#include "platform/types.h"

// The rows the current thread draws into: everything outside a band is drawn by the others.
struct RenderBand
{
    dword top, bottom; // inclusive
};

constexpr dword BAND_ALL_ROWS = 1 << 30;

extern thread_local RenderBand g_band;

// For harnesses (tests and benchmarks): when nonzero it stands in for the setting at startup.
extern dword g_renderThreadsForced;

// A frame takes one thread for every this much of its work (pixels of fill, about a
// nanosecond each): waking a thread, the bands' walks of the queue and the edges scanned again
// at band bounds cost about what drawing a few tens of thousands of pixels does. Harnesses set
// 1 to band every queue.
constexpr udword BAND_WORK_PER_THREAD = 96 * 1024;
extern udword g_bandWorkPerThread;

// Reads the setting and takes over the drawing of the queue from RenderQ_Render.
void Native_Bands_Startup();

void Native_Set_Render_Threads(dword threads);
dword Native_Render_Threads();

// Draws the queue in bands; a queue holding an item of a renderer that is not the driver's own
// (which may not clip to a band) is drawn in one pass.
void Native_Render_Queue();

// The threads the last queue was drawn on (1: in one pass on the caller).
dword Native_Last_Threads();
