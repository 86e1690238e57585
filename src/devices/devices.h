// The devices layer: video, palette, keyboard, mouse and timer over the services layer.
#pragma once

#include "platform/types.h"

extern dword g_devicesStarted;

void Devices_Startup();
void Devices_Shutdown();
