#include "render2d/render2d.h"

#include "devices/devices.h"

void Render2d_Startup()
{
    Devices_Startup();
}

void Render2d_Shutdown()
{
    Devices_Shutdown();
}
