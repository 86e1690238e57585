// The hardware driver (cgl driver): loads the accelerator library and installs the driver's
// video operations, texture hooks and render functions in place of the software driver's.
#pragma once

void CGL_Startup();
void CGL_Shutdown();
