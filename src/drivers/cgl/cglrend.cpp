/*
 * Brings the hardware driver up and down: the library is loaded before the driver's modules start
 * and unloaded only after the mode, textures and stream are done with.
 */
#include "drivers/cgl/cglrend.h"

#include <cstdio>

#include "drivers/cgl/cglliner.h"
#include "drivers/cgl/cglpolyr.h"
#include "drivers/cgl/cglsprit.h"
#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cgltextr.h"
#include "drivers/cgl/cgltextu.h"
#include "drivers/cgl/cglvideo.h"

void CGL_Startup()
{
    CGL_INT16 status = cglLoad(".", 0, 0);
    if (status != CGL_OK)
    {
        printf("\nError #%d loading CGL modules.\n", status);
        CGL_Fail();
    }
    CGL_Video_Startup();
    CGL_Texture_Startup();
    CGL_Stream_Startup();
    CGL_Poly2_Startup();
    CGL_Text2_Startup();
    CGL_Line2_Startup();
    CGL_Sprite_Startup();
}

// The render functions' own shutdowns are empty, so none is called here.
void CGL_Shutdown()
{
    CGL_Video_Unset_Mode();
    CGL_Texture_Shutdown();
    CGL_Stream_Shutdown();
    cglUnload();
}
