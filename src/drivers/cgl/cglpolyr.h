// The hardware driver's polygon renderer (cgl driver): polygons go into the render stream.
#pragma once

void CGL_Poly2_Startup();
void CGL_Poly2_Shutdown();
void CGL_Poly2_Render(void* item);
