// The part viewer's scene rendered headless from fixed angles and compared pixel for pixel
// with reference images under ref/. Run with PARTVIEW_WRITE_REFS=1 to write them afresh
// (then look at them before committing).
#include <gtest/gtest.h>

#include <string>

#include "render3d/render3d.h"
#include "support/fatal.h"
#include "support/native_screen.h"
#include "support/ref_image.h"
#include "tools/partview/scene.h"

namespace {

class PartView : public ::testing::Test
{
  protected:
    NativeScreen screen;
    partview::Scene scene;

    void SetUp() override
    {
        Render3d_Startup();
        screen.Start();
        partview::Palette_And_Tables();
        scene.dir = Test_Temp_Dir();
        ASSERT_TRUE(partview::Write_Files(&scene));
        partview::Load(&scene);
    }

    void TearDown() override
    {
        partview::Unload(&scene);
        screen.Stop();
        Render3d_Shutdown();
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
    for (const Case& c : cases)
    {
        partview::Render(&scene, c.yaw, c.pitch, c.phase);
        EXPECT_GT(g_rqCount, 100) << c.file;
        ASSERT_NO_FATAL_FAILURE(Check_Reference(std::string(TEST_SOURCE_DIR) + "/render3d/ref",
                                                c.file, screen.Frame(), "PARTVIEW_WRITE_REFS"));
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
