/*
 * Brings up the devices layer before the 2D modules and takes it down last, after clipping and the
 * render queue.
 */
#include "render2d/render2d.h"

#include "devices/devices.h"
#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

void Render2d_Startup()
{
    Devices_Startup();
    Math2_Startup();
    RenderQ_Startup();
    Text2_Startup();
    Clip2_Startup();
}

void Render2d_Shutdown()
{
    Clip2_Shutdown();
    RenderQ_Shutdown();
    Devices_Shutdown();
}
