// The services layer: checked allocation, paths, resources and link files.
#pragma once

#include "platform/types.h"

extern dword g_servicesStarted;

void Services_Startup();
void Services_Shutdown();
