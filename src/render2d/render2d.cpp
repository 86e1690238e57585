#include "render2d/render2d.h"

#include "devices/devices.h"
#include "render2d/math2d.h"

void Render2d_Startup()
{
    Devices_Startup();
    Math2_Startup();
}

void Render2d_Shutdown()
{
    Devices_Shutdown();
}
