// Test support: a 320 x 200 frame buffer of the test's own stands for the screen, with the
// native texture, polygon, line and sprite drawers started. For the test programs that link
// the native drivers.
#pragma once

#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/texture.h"
#include "support/ref_image.h"

class NativeScreen
{
  public:
    static constexpr int W = 320, H = 200;
    std::vector<ubyte> pixels;

    // After the layers below the drivers have started.
    void Start()
    {
        Native_Texture_Startup();
        Native_Poly2_Startup();
        Native_Line2_Startup();
        Native_Sprite2_Startup();
        pixels.assign(W * H, 0);
        g_videoWidth = W;
        g_videoHeight = H;
        g_videoBuffer = pixels.data();
        g_videoRowBytes = W;
    }

    void Stop()
    {
        Native_Texture_Shutdown();
        g_videoBuffer = nullptr;
        g_videoWidth = g_videoHeight = 0;
    }

    // What the screen shows, in the palette set now.
    PngImage Frame() const { return Png_Frame(pixels.data(), W, H, g_palette); }
};
