// Fixers: the fixed group keeps its world placement while the chain above it is posed, and
// the root moves to match.
#include "engine/anim_fixture.h"

#include "engine/fixer.h"

namespace {

// Poses a four-group chain under one fixer. Frame runs the update and transform passes alone and
// Fixed_Frame puts the solve between them, so tests can compare placements with and without the
// fixer.
class Fixers : public AnimTest
{
  protected:
    // root -> hip -> knee -> foot, each hung 40 below the last with its own turn.
    Group* root = nullptr;
    Group* hip = nullptr;
    Group* knee = nullptr;
    Group* foot = nullptr;
    Fixer* fixer = nullptr;

    void SetUp() override
    {
        AnimTest::SetUp();
        root = Group_Make(0);
        root->pos = {100, 200, 300};
        root->offset = {5, 0, -5};
        root->ry = 100;
        hip = Hang(root, {0, -40, 0}, 30);
        knee = Hang(hip, {0, -40, 0}, -60);
        foot = Hang(knee, {10, -40, 0}, 20);
        fixer = Fixer_Make(root);
        // Tests read toWorld straight after SetUp, so one full frame has to run here.
        Frame();
    }

    void TearDown() override
    {
        // The fixer goes before the root it was made on; retiring the root then takes the whole
        // chain with it.
        Fixer_Retire(fixer);
        Group_Retire(root);
        AnimTest::TearDown();
    }

    static Group* Hang(Group* parent, Vec pos, dword rx)
    {
        Group* g = Group_Make(0);
        Vec offset{0, 0, 0};
        Group_Connect(parent, g, &pos, &offset);
        // Set after the connect, which clears the child's angles.
        g->rx = rx;
        return g;
    }

    void Frame()
    {
        Group_Update(root);
        Group_Transform(root);
    }

    // Updates, solves with the fixer and transforms, as a scene's passes do with a loop's fixer.
    void Fixed_Frame()
    {
        Group_Update(root);
        // The solve adjusts root->toParent, which the update has just built and the transform is
        // about to read, so it has to stand between the two.
        Fixer_Apply(fixer);
        Group_Transform(root);
    }

    // m bounds the matrix elements, where 16384 is one, and t the position. The usual 8 and 2
    // allow about 0.05 percent of rotation error and two units of drift.
    static void Expect_Near(const Transform& a, const Transform& b, dword m, dword t,
                            const char* what)
    {
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(a.m[i], b.m[i], m) << what << " m" << i;
        EXPECT_NEAR(a.t.x, b.t.x, t) << what;
        EXPECT_NEAR(a.t.y, b.t.y, t) << what;
        EXPECT_NEAR(a.t.z, b.t.z, t) << what;
    }
};

TEST_F(Fixers, FreshFixerLeavesTheRootWhereItsPlacementPutsIt)
{
    Transform built = root->toParent;
    Fixer_Apply(fixer);
    EXPECT_EQ(memcmp(&root->toParent, &built, sizeof(Transform)), 0);
}

TEST_F(Fixers, ChangingTheFixedGroupMovesNothing)
{
    Transform before[4] = {root->toWorld, hip->toWorld, knee->toWorld, foot->toWorld};
    Fixer_Set_Group(fixer, foot);
    EXPECT_EQ(fixer->fixGroup, foot);
    // No angle has changed since SetUp, so any shift beyond rounding would come from the switch of
    // the fixed group itself.
    Fixed_Frame();
    Group* gs[4] = {root, hip, knee, foot};
    for (int i = 0; i < 4; i++)
        Expect_Near(gs[i]->toWorld, before[i], 8, 2, "after the change");
}

TEST_F(Fixers, FixedFootStaysAsTheLegBendsAndTheRootMoves)
{
    Fixer_Set_Group(fixer, foot);
    Fixed_Frame();
    // Both references are taken after a solved frame, so the rounding of the first solve does not
    // count as movement.
    Vec foot0 = foot->toWorld.t, root0 = root->toWorld.t;
    knee->rx = 200;
    hip->rx = -20;
    Fixed_Frame();
    EXPECT_NEAR(foot->toWorld.t.x, foot0.x, 2);
    EXPECT_NEAR(foot->toWorld.t.y, foot0.y, 2);
    EXPECT_NEAR(foot->toWorld.t.z, foot0.z, 2);
    // With the foot held, the bend has to show up at the root. Without this check the test would
    // also pass if the new angles had no effect at all.
    dword moved = std::abs(root->toWorld.t.y - root0.y) + std::abs(root->toWorld.t.z - root0.z);
    EXPECT_GT(moved, 10);
}

TEST_F(Fixers, GroupUpdateAppliesTheFixerOfItsLoop)
{
    Loop* loop = Loop_Make(30, 0);
    loop->fixer = fixer;
    fixer->loop = loop;
    // With the loop on the root, the plain Frame below solves as well, without a call of
    // Fixer_Apply.
    root->loop = loop;
    Fixer_Set_Group(fixer, foot);
    Frame();
    Vec foot0 = foot->toWorld.t;
    knee->rx = 150;
    Frame();
    EXPECT_NEAR(foot->toWorld.t.x, foot0.x, 2);
    EXPECT_NEAR(foot->toWorld.t.y, foot0.y, 2);
    EXPECT_NEAR(foot->toWorld.t.z, foot0.z, 2);
    root->loop = nullptr;
}

TEST_F(Fixers, NewOffsetKeepsTheFixedGroupInPlace)
{
    Fixer_Set_Group(fixer, foot);
    Fixed_Frame();
    Transform before = foot->toWorld;
    Vec off{30, -7, 12};
    Fixer_Set_Offset(fixer, &off);
    Fixed_Frame();
    Expect_Near(foot->toWorld, before, 8, 2, "after the offset");
    EXPECT_EQ(fixer->fixOffset.x, 30);
}

TEST_F(Fixers, RootUnderAMovedParentIsSolvedInItsParentsFrame)
{
    Group* carrier = Group_Make(0);
    carrier->pos = {-500, 50, 900};
    carrier->rz = 300;
    Vec pos = root->pos, offset = root->offset;
    Group_Connect(carrier, root, &pos, &offset);
    // The connect cleared the root's angles, so the turn from SetUp is put back.
    root->ry = 100;
    Group_Update(carrier);
    Group_Transform(carrier);
    // Under the carrier the root's toParent and toWorld differ, so a solve that wrote a world
    // placement into toParent would be off by the carrier's position and turn.
    Transform before[2] = {root->toWorld, foot->toWorld};
    Fixer_Set_Group(fixer, foot);
    Group_Update(carrier);
    Fixer_Apply(fixer);
    Group_Transform(carrier);
    Expect_Near(root->toWorld, before[0], 8, 2, "root");
    Expect_Near(foot->toWorld, before[1], 8, 2, "foot");
    // Taken off first, so that retiring the carrier leaves the root for TearDown.
    Group_Disconnect(root);
    Group_Retire(carrier);
}

TEST_F(Fixers, GroupsOutsideTheHierarchyAreRefused)
{
    Group* stranger = Group_Make(0);
    Fixer_Set_Group(fixer, stranger);
    EXPECT_EQ(fixer->fixGroup, root);
    // A fixed group taken out of the hierarchy afterwards: applying leaves everything be.
    Fixer_Set_Group(fixer, foot);
    Group_Disconnect(foot);
    Transform before = root->toParent;
    Fixer_Apply(fixer);
    EXPECT_EQ(memcmp(&root->toParent, &before, sizeof(Transform)), 0);
    // And a snapshot naming it is not read back.
    Loop* loop = Loop_Make(30, 0);
    fixer->loop = loop;
    loop->fixer = fixer;
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 3));
    // Differs from the group in the key, so that a refused read can be told from one that restored
    // the foot.
    fixer->fixGroup = root;
    EXPECT_FALSE(Fixer_Read_Frame(fixer, 4));
    EXPECT_EQ(fixer->fixGroup, root);
    // Back under the knee, so that TearDown's retiring of the root reaches the foot too.
    Group_Reconnect(knee, foot);
    Group_Retire(stranger);
}

TEST_F(Fixers, SnapshotsAreReadFromTheLatestKeyAtOrBefore)
{
    Loop* loop = Loop_Make(30, LOOP_LOOPING);
    fixer->loop = loop;
    loop->fixer = fixer;
    Fixer_Set_Group(fixer, knee);
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 5));
    Transform kneeTrans = fixer->fixTrans;
    Fixer_Set_Group(fixer, foot);
    Vec off{1, 2, 3};
    Fixer_Set_Offset(fixer, &off);
    ASSERT_TRUE(Fixer_Write_Frame(fixer, 20));
    struct Case
    {
        float frame;
        Group* group;
    };
    // The keys stand at 5 and 20. Frame 19.5 still takes the one at 5, while frame 2 has no key
    // before it and wraps round to the last one, at 20.
    const Case cases[] = {{5, knee}, {19.5f, knee}, {20, foot}, {29, foot}, {2, foot}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Fixer_Read_Frame(fixer, c.frame)) << c.frame;
        EXPECT_EQ(fixer->fixGroup, c.group) << c.frame;
        EXPECT_EQ(fixer->fixOffset.x, c.group == foot ? 1 : 0) << c.frame;
    }
    Fixer_Read_Frame(fixer, 6);
    EXPECT_EQ(memcmp(&fixer->fixTrans, &kneeTrans, sizeof(Transform)), 0);
    EXPECT_FALSE(Fixer_Read_Frame(fixer, -1));
    EXPECT_FALSE(Fixer_Read_Frame(nullptr, 5));
    EXPECT_FALSE(Fixer_Write_Frame(nullptr, 5));
}

TEST_F(Fixers, WritingNeedsALoop)
{
    EXPECT_FALSE(Fixer_Write_Frame(fixer, 1));
    EXPECT_FALSE(Fixer_Read_Frame(fixer, 1));
}

} // namespace
