// The scene viewer's world rendered headless from its fixed camera positions and compared
// pixel for pixel with reference images under ref/. Run with SCENEVIEW_WRITE_REFS=1 to write
// them afresh (then look at them before committing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/groups.h"
#include "engine/view.h"
#include "sceneview_fixture.h"
#include "support/fatal.h"
#include "support/ref_image.h"

namespace {

class SceneView : public ::testing::Test
{
  protected:
    SceneViewRig rig;
    sceneview::World& world = rig.world;

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(rig.Start(Test_Temp_Dir() + "/scene")); }
    void TearDown() override { rig.Stop(); }
    void Run(int frames) { rig.Run(frames); }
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
    for (const Case& c : cases)
    {
        sceneview::Place_Camera(&world, c.start);
        Run(c.frames);
        EXPECT_GT(world.view->numPolys, 100) << c.file;
        ASSERT_NO_FATAL_FAILURE(Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", c.file,
                                                rig.screen.Frame(), "SCENEVIEW_WRITE_REFS"));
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

namespace {

// A directory is replaced only by a complete one; a failed fill leaves the old one as it was
// and no temporary behind.
TEST(SceneViewFiles, WriteDirReplacesOnlyWhenEveryFileIsWritten)
{
    namespace fs = std::filesystem;
    for (bool fills : {true, false})
    {
        std::string dir = Test_Temp_Dir() + "/out";
        fs::create_directories(dir);
        std::ofstream(dir + "/old") << "old";
        bool ok = sceneview::Write_Dir(dir, [&](const std::string& tmp) {
            std::ofstream(tmp + "/new") << "new";
            return fills;
        });
        EXPECT_EQ(ok, fills);
        EXPECT_EQ(fs::exists(dir + "/new"), fills) << fills;
        EXPECT_EQ(fs::exists(dir + "/old"), !fills) << fills;
        EXPECT_FALSE(fs::exists(dir + ".tmp")) << fills;
        fs::remove_all(dir);
    }
}

} // namespace
