// The scene viewer's walking figure: frames of its walk, seen from a fixed camera, compared
// pixel for pixel with reference images under ref/ (SCENEVIEW_WRITE_REFS=1 writes them
// afresh; look at them before committing), and the walk's root advance and stride.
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
#include "walker.h"
#include "world.h"

namespace {

class Walker : public ::testing::Test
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
        sceneview::Walker_Camera(&world);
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

TEST_F(Walker, WalkFramesMatchTheReferenceImages)
{
    struct Case
    {
        const char* file;
        int frames; // run from the previous case's end
    };
    // The first frame shown is walk frame 0: left leg forward, legs apart; frame 8, legs
    // together; frame 16, right leg forward; a whole cycle on, carried 96 further.
    const Case cases[] = {
        {"walker_stride_left.png", 1},
        {"walker_passing.png", 8},
        {"walker_stride_right.png", 8},
        {"walker_next_cycle.png", 32},
    };
    bool write = getenv("SCENEVIEW_WRITE_REFS") != nullptr;
    for (const Case& c : cases)
    {
        Run(c.frames);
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

TEST_F(Walker, RootAdvancesThreeAFrameAlongXAndTheLegsSwingApart)
{
    Group* root = sceneview::Walker_Root();
    ASSERT_NE(root, nullptr);
    Scalar x0 = root->pos.x;
    Run(17);
    // 17 updates move the handle 17 frames on; its own z axis points along +x.
    EXPECT_EQ(root->pos.x - x0, 51);
    EXPECT_EQ(root->pos.z, -1000);
    // Walk frame 16 shown last: the legs (elements 5 and 6: legL, legR) stand apart, one
    // turned forward and one back by the same angle.
    const Group* legL = sceneview::Walker_Part(5);
    const Group* legR = sceneview::Walker_Part(6);
    EXPECT_GT(legL->toParent.m[5], 4000); // sine of the swing, in the y row's z column
    EXPECT_NEAR(legL->toParent.m[5], -legR->toParent.m[5], 2);
}

} // namespace
