// The hardware driver's line renderer (cgl driver): lines go into the render stream in pairs.
#pragma once

void CGL_Line2_Startup();
void CGL_Line2_Shutdown();
void CGL_Line2_Render(void* item);
