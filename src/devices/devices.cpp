#include "devices/devices.h"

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
    g_devicesStarted = 1;
}

void Devices_Shutdown()
{
    if (!g_devicesStarted)
        return;
    Services_Shutdown();
    g_devicesStarted = 0;
}
