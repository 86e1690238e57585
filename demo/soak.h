// Long runs without a display: the environment's ENGINE_PLAYBACK_LOOP=N replays the record
// file whenever it has played out until the run has shown N frames, each pass from the state
// the first began in (the engine, the driver and the scene started anew), and ENGINE_MEM_EVERY=K
// prints the engine memory in use, the process's resident memory and the resource
// budget left every K frames.
#pragma once

// After each frame of the main loop, before the loop asks whether input is left: true when
// the record has played out and a looped playback is to start its next pass.
bool Demo_Soak_Frame();
// The record file a looped playback plays.
const char* Demo_Soak_File();
