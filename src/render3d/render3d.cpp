#include "render3d/render3d.h"

#include "render2d/render2d.h"

void Render3d_Startup()
{
    Render2d_Startup();
}

void Render3d_Shutdown()
{
    Render2d_Shutdown();
}
