/*
 * Starts the driver's video, texture and render parts in turn, and on shutdown frees the frame
 * buffers before the texture part is shut down.
 */
#include "drivers/native/native.h"

#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/textrend.h"
#include "drivers/native/texture.h"

void Native_Startup()
{
    Native_Video_Startup();
    Native_Texture_Startup();
    Native_Poly2_Startup();
    Native_Text2_Startup();
    Native_Line2_Startup();
    Native_Sprite2_Startup();
}

void Native_Shutdown()
{
    Native_Video_Unset_Mode();
    Native_Texture_Shutdown();
}
