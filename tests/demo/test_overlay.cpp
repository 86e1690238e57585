#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "demo.h"
#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "engine/view.h"
#include "support/png_io.h"
#include "world_fixture.h"

namespace {

class Overlay : public DemoWorldTest
{
  protected:
    static constexpr int W = 1024, H = 768;
    // The shown frame's rows outside the view (0..95 and 672..767 at 1024x768).
    static size_t Band_Pixels_Set(const ubyte* shown)
    {
        size_t set = 0;
        for (int y = 0; y < H; y++)
            if (y < g_view->rect.y0 || y > g_view->rect.y1)
                for (int x = 0; x < W; x++)
                    set += shown[y * W + x] != 0;
        return set;
    }
};

// At 1024x768 the overlay's lines stand above the view, where nothing else paints: the band is
// cleared every frame, so the figures stay legible while they change (0 fps at the start, 100
// a second later on the manual clock), and hidden they leave it black.
TEST_F(Overlay, TheBandIsClearedEveryFrameAtTheLargerModes)
{
    std::ofstream("engine.set") << "demoWidth=1024 demoHeight=768\n";
    Start();
    ASSERT_EQ(g_videoWidth, (udword)W);
    for (int f = 0; f < 150; f++)
        Frame();
    const ubyte* shown = g_videoBackBuffer;
    EXPECT_GT(Band_Pixels_Set(shown), 100u) << "the overlay's text is in the band";

    PngImage img;
    img.width = W;
    img.height = H;
    img.pixels.assign(shown, shown + W * H);
    img.palette.assign(g_palette, g_palette + 768);
    std::string path = std::string(TEST_SOURCE_DIR) + "/demo/ref/overlay_1024x768.png";
    if (getenv("DEMO_WRITE_REFS"))
        ASSERT_TRUE(Png_Write(path, img)) << path;
    else
    {
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        ASSERT_EQ(ref.pixels.size(), img.pixels.size());
        size_t differ = 0, at = 0;
        for (size_t i = 0; i < img.pixels.size(); i++)
            if (img.pixels[i] != ref.pixels[i] && differ++ == 0)
                at = i;
        EXPECT_EQ(differ, 0u) << "first difference at x " << at % W << ", y " << at / W;
    }

    Press_Frame(DEMO_KEY_OVERLAY);
    Frame();
    EXPECT_EQ(Band_Pixels_Set(g_videoBackBuffer), 0u) << "hidden, the overlay leaves no trace";
    Press_Frame(DEMO_KEY_OVERLAY);
    EXPECT_GT(Band_Pixels_Set(g_videoBackBuffer), 100u);
}

} // namespace
