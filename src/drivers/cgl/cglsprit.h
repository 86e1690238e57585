// The hardware driver's sprite renderer (cgl driver): sprites go into the render stream as
// corner pairs, always textured and masked.
#pragma once

void CGL_Sprite_Startup();
void CGL_Sprite_Shutdown();
void CGL_Sprite_Render(void* item);
