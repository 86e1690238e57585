// Long runs without a display: the environment's ENGINE_PLAYBACK_LOOP=N replays the record
// file whenever it has played out until the run has shown N frames, and ENGINE_MEM_EVERY=K
// prints the engine memory in use, the process's resident memory and the resource
// budget left every K frames.
#pragma once

// After each frame of the main loop, before the loop asks whether input is left.
void Demo_Soak_Frame();
