#include "devices/devices.h"

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/palette.h"
#include "devices/playback.h"
#include "devices/timer.h"
#include "devices/video.h"
#include "services/safe.h"
#include "services/services.h"

dword g_devicesStarted = 0;

void Devices_Startup()
{
    if (g_devicesStarted)
        return;
    // A fatal stop from here on must release the devices as well.
    g_safeDevicesShutdown = Devices_Shutdown;
    Services_Startup();
    Video_Startup();
    Palette_Startup();
    Keyboard_Startup();
    Mouse_Startup();
    Timer_Startup();
    // Last: recording and playback replace what the keyboard and mouse put in the flip list.
    Playback_Startup();
    g_devicesStarted = 1;
}

void Devices_Shutdown()
{
    if (!g_devicesStarted)
        return;
    // First: a record file is closed while a fatal stop still finds the devices up.
    Playback_Shutdown();
    Timer_Shutdown();
    Mouse_Shutdown();
    Keyboard_Shutdown();
    Palette_Shutdown();
    Video_Shutdown();
    Services_Shutdown();
    g_devicesStarted = 0;
}
