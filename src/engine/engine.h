// The engine's start-up and shutdown chain: every module, layer by layer.
#pragma once

#include "types.h"

extern dword g_engineStarted;

void Engine_Startup();
void Engine_Shutdown();
