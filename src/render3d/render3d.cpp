/*
 * Starts the 2D layer, 3D math, lights and map in that order, and shuts them down in reverse.
 */
#include "render3d/render3d.h"

#include "render2d/render2d.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/math3d.h"

void Render3d_Startup()
{
    Render2d_Startup();
    Math3d_Startup();
    Lights_Startup();
    Map_Startup();
}

void Render3d_Shutdown()
{
    Map_Shutdown();
    Lights_Shutdown();
    Math3d_Shutdown();
    Render2d_Shutdown();
}
