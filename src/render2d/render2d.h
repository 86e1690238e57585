// The 2D layer: sine table, render queue, text and 2D clipping over the devices layer.
#pragma once

void Render2d_Startup();
void Render2d_Shutdown();
