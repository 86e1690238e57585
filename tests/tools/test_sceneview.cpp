// The scene viewer's world rendered headless from its fixed camera positions and compared
// pixel for pixel with reference images under ref/. Run with SCENEVIEW_WRITE_REFS=1 to write
// them afresh (then look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/texture.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/view.h"
#include "support/fatal.h"
#include "support/png_io.h"
#include "world.h"

namespace {

class SceneView : public ::testing::Test
{
  protected:
    static constexpr int W = 320, H = 200;
    std::vector<ubyte> screen;
    sceneview::World world{};

    void SetUp() override
    {
        Engine_Startup();
        Native_Texture_Startup();
        Native_Poly2_Startup();
        Native_Line2_Startup();
        Native_Sprite2_Startup();
        // A frame buffer of our own stands for the screen.
        screen.assign(W * H, 0);
        g_videoWidth = W;
        g_videoHeight = H;
        g_videoBuffer = screen.data();
        g_videoRowBytes = W;
        g_viewRectClear = Native_Video_Clear_Rect;
        sceneview::Palette_And_Tables();
        std::string dir = Test_Temp_Dir() + "/scene";
        ASSERT_TRUE(sceneview::Write_Files(dir));
        sceneview::Load(&world, dir);
        sceneview::Build(&world);
    }

    void TearDown() override
    {
        sceneview::Unload(&world);
        Native_Texture_Shutdown();
        g_viewRectClear = nullptr;
        g_videoBuffer = nullptr;
        g_videoWidth = g_videoHeight = 0;
        Engine_Shutdown();
    }

    void Run(int frames)
    {
        for (int i = 0; i < frames; i++)
        {
            sceneview::Frame(&world);
            g_videoFrameCount++;
        }
    }

    PngImage Frame() const
    {
        PngImage img;
        img.width = W;
        img.height = H;
        img.pixels.assign(screen.begin(), screen.end());
        img.palette.assign(g_palette, g_palette + 768);
        return img;
    }
};

TEST_F(SceneView, FramesMatchTheReferenceImages)
{
    struct Case
    {
        const char* file;
        int start;
        int frames; // run from the previous case's end
    };
    // The mobile's arms, the lamp's aura and streak, the cone's beam and pool, the static
    // pedestal and the grid, each in view at least once; the motions run on between cases.
    const Case cases[] = {
        {"sceneview_front.png", 0, 30},
        {"sceneview_spot.png", 1, 25},
        {"sceneview_lamp.png", 2, 40},
    };
    bool write = getenv("SCENEVIEW_WRITE_REFS") != nullptr;
    for (const Case& c : cases)
    {
        sceneview::Place_Camera(&world, c.start);
        Run(c.frames);
        EXPECT_GT(world.view->numPolys, 100) << c.file;
        std::string path = std::string(TEST_SOURCE_DIR) + "/tools/ref/" + c.file;
        PngImage frame = Frame();
        if (write)
        {
            ASSERT_TRUE(Png_Write(path, frame)) << path;
            continue;
        }
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        ASSERT_EQ(ref.width, W);
        ASSERT_EQ(ref.height, H);
        EXPECT_EQ(ref.palette, frame.palette) << c.file;
        dword differ = 0, first = -1;
        for (size_t i = 0; i < frame.pixels.size(); i++)
            if (frame.pixels[i] != ref.pixels[i] && differ++ == 0)
                first = (dword)i;
        EXPECT_EQ(differ, 0) << c.file << ": first difference at x " << first % W << ", y "
                             << first / W;
    }
}

TEST_F(SceneView, MobileArmsTurnAtTheirOwnRates)
{
    dword hub = world.mobile->ry, left = world.joints[0]->ry, right = world.joints[1]->ry;
    Run(10);
    EXPECT_EQ(world.mobile->ry - hub, 30);
    EXPECT_EQ(world.joints[0]->ry - left, -70);
    EXPECT_EQ(world.joints[1]->ry - right, 50);
    // The pedestal is static: transformed once, then latched.
    EXPECT_TRUE(world.pedestal->flags & GROUP_TRANSFORM_DONE);
}

} // namespace
