// The part viewer's scene rendered headless from fixed angles and compared pixel for pixel
// with reference images under ref/. Run with PARTVIEW_WRITE_REFS=1 to write them afresh
// (then look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/texture.h"
#include "render3d/render3d.h"
#include "support/fatal.h"
#include "support/png_io.h"
#include "tools/partview/scene.h"

namespace {

class PartView : public ::testing::Test
{
  protected:
    static constexpr int W = 320, H = 200;
    std::vector<ubyte> screen;
    partview::Scene scene;

    void SetUp() override
    {
        Render3d_Startup();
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
        partview::Palette_And_Tables();
        scene.dir = Test_Temp_Dir();
        ASSERT_TRUE(partview::Write_Files(&scene));
        partview::Load(&scene);
    }

    void TearDown() override
    {
        partview::Unload(&scene);
        Native_Texture_Shutdown();
        g_videoBuffer = nullptr;
        g_videoWidth = g_videoHeight = 0;
        Render3d_Shutdown();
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

TEST_F(PartView, FramesMatchTheReferenceImages)
{
    struct Case
    {
        const char* file;
        dword yaw, pitch, phase;
    };
    // From the front, from the left rear and from the right: every model, both panes, the
    // cone's pool and the point light's glow in view at least once.
    const Case cases[] = {
        {"partview_front.png", 0, 70, 0},
        {"partview_left.png", 300, 70, 31},
        {"partview_right.png", 700, 70, 71},
    };
    bool write = getenv("PARTVIEW_WRITE_REFS") != nullptr;
    for (const Case& c : cases)
    {
        partview::Render(&scene, c.yaw, c.pitch, c.phase);
        EXPECT_GT(g_rqCount, 100) << c.file;
        std::string path = std::string(TEST_SOURCE_DIR) + "/render3d/ref/" + c.file;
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
            if (frame.pixels[i] != ref.pixels[i])
            {
                if (differ++ == 0)
                    first = (dword)i;
            }
        EXPECT_EQ(differ, 0) << c.file << ": first difference at x " << first % W << ", y "
                             << first / W;
    }
}

TEST_F(PartView, LoadedPartsAreTheOnesBuilt)
{
    struct Case
    {
        partview::Model model;
        dword polys, edges, verts;
    };
    const Case cases[] = {
        {partview::STAGE, 100, 400, 121}, {partview::CUBE, 6, 24, 8},
        {partview::SPHERE, 98, 364, 86},  {partview::GEM, 28, 98, 23},
        {partview::GLASS, 2, 8, 4},       {partview::GRATE, 2, 8, 4},
    };
    for (const Case& c : cases)
    {
        Part* p = Part_Get(scene.models[c.model]);
        EXPECT_TRUE(p->flags & PART_REMAPPED) << partview::MODEL_FILES[c.model];
        EXPECT_EQ(p->numPolys, c.polys) << partview::MODEL_FILES[c.model];
        EXPECT_EQ(p->numEdges, c.edges) << partview::MODEL_FILES[c.model];
        EXPECT_EQ(p->numVerts, c.verts) << partview::MODEL_FILES[c.model];
    }
    // The cube's faces refer to the brick page under this table's number.
    Part* cube = Part_Get(scene.models[partview::CUBE]);
    EXPECT_EQ(cube->polys[0].texture, Resource_Find("%root%/brick.tex"));
    Sprite* glow = (Sprite*)Part_Get(scene.models[partview::GLOW]);
    EXPECT_TRUE(glow->flags & PART_SPRITE);
    EXPECT_EQ(glow->texture, Resource_Find("%root%/glow.tex"));
}

} // namespace
