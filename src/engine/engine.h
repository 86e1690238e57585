// The engine's start-up and shutdown chain: every module, layer by layer.
#pragma once

#include "platform/types.h"

extern dword g_engineStarted;

void Engine_Startup();
void Engine_Shutdown();

// Only the modules trees of groups need (the sine tables, lights, the group, collision and
// motion pools): for tools and tests that build and play skeletons without a screen or sound.
void Engine_Groups_Startup();
void Engine_Groups_Shutdown();
