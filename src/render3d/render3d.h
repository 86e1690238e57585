// The 3D layer: 3D math, lights and the map over the 2D layer.
#pragma once

void Render3d_Startup();
void Render3d_Shutdown();
