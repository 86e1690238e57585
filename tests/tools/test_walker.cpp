// The scene viewer's walking figure: frames of its walk, seen from a fixed camera, compared
// pixel for pixel with reference images under ref/ (SCENEVIEW_WRITE_REFS=1 writes them
// afresh; look at them before committing), and the walk's root advance and stride.
#include <gtest/gtest.h>

#include <string>

#include "engine/groups.h"
#include "sceneview_fixture.h"
#include "support/fatal.h"
#include "support/ref_image.h"
#include "walker.h"

namespace {

class Walker : public ::testing::Test
{
  protected:
    SceneViewRig rig;
    sceneview::World& world = rig.world;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(rig.Start(Test_Temp_Dir() + "/scene"));
        sceneview::Walker_Camera(&world);
    }
    void TearDown() override { rig.Stop(); }
    void Run(int frames) { rig.Run(frames); }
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
    for (const Case& c : cases)
    {
        Run(c.frames);
        ASSERT_NO_FATAL_FAILURE(Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", c.file,
                                                rig.screen.Frame(), "SCENEVIEW_WRITE_REFS"));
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
