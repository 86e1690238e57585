// Worker threads of the host (pc platform): runs one job for each index 0..jobs-1 on a pool of
// threads kept between calls, the caller taking its share, and returns when every job is done.
#pragma once

#include <cstdint>

constexpr uint32_t WORKERS_MAX = 64; // threads of one call at most

typedef void (*WorkerJob)(uint32_t index, void* context);

// The machine's hardware threads (at least 1).
uint32_t Workers_Cores();

// Runs job(i, context) for every i < jobs on `threads` threads (the caller's among them; capped
// at WORKERS_MAX), each taking the next job left when it is free, and returns after the last.
// Called from one thread at a time.
void Workers_Run(uint32_t jobs, uint32_t threads, WorkerJob job, void* context);
