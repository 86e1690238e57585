// Banded drawing of the render queue (software driver): the sorted queue is drawn in horizontal
// bands of the screen, one a worker thread, each band drawing every item in queue order clipped
// to its rows, so the frame is the one a single pass draws. "-renderThreads N" sets the number
// of threads (the machine's cores by default; 1 draws the queue in one pass on the caller).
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

// Reads the setting and takes over the drawing of the queue from RenderQ_Render.
void Native_Bands_Startup();

void Native_Set_Render_Threads(dword threads);
dword Native_Render_Threads();

// Draws the queue in bands; a queue holding an item of a renderer that is not the driver's own
// (which may not clip to a band) is drawn in one pass.
void Native_Render_Queue();
