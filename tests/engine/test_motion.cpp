/*
 * Checks how motion records drive a group's position, offset and angles. Motion_Set stores a
 * value, velocity, acceleration or jerk with 14 fraction bits, Group_Update steps the record and
 * writes its whole part to the group's field, and Motion_Read returns the value with its fraction.
 * GROUP_MOBILE stays set as long as a record is left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/group_fixture.h"

namespace {

TEST_F(GroupTest, MotionIntegratesExactlyAndWritesTheWholePart)
{
    struct Case
    {
        Scalar start;
        udword row;
        Acc value;
        std::vector<Scalar> expect;
        const char* what;
    };
    // A step adds velocity to the value, then acceleration to velocity, then jerk to acceleration.
    // Jerk 6 therefore moves the value by 0, 0, 6, 18 and 36, giving 0, 0, 6, 24, 60.
    const Case cases[] = {
        {100, MOTION_VELOCITY, 16384, {101, 102, 103}, "velocity 1.0"},
        {0, MOTION_VELOCITY, 8192, {0, 1, 1, 2}, "velocity 0.5 truncates"},
        {0,
         MOTION_ACCELERATION,
         16384,
         {0, 1, 3, 6},
         "acceleration: the first step adds velocity 0"},
        {0, MOTION_JERK, 6 * 16384, {0, 0, 6, 24, 60}, "jerk 6: n(n-1)(n-2)"},
        {0, MOTION_VELOCITY, -8192, {-1, -1, -2}, "negative values shift toward minus infinity"},
    };
    for (const Case& c : cases)
    {
        Group* g = Group_Make(0);
        // The start must be in the field before Motion_Set, because the new record continues from
        // it: 100 becomes 101 after one step.
        g->pos.x = c.start;
        Motion_Set(g, MOTION_POS | c.row | MOTION_X, c.value, 0, 0);
        ASSERT_TRUE(g->flags & GROUP_MOBILE) << c.what;
        std::vector<Scalar> got;
        for (size_t i = 0; i < c.expect.size(); i++)
        {
            Group_Update(g);
            got.push_back(g->pos.x);
        }
        EXPECT_EQ(got, c.expect) << c.what;
        EXPECT_EQ(g->toParent.t.x, got.back()) << c.what << ": the step comes before the transform";
        Group_Retire(g);
    }
}

TEST_F(GroupTest, MotionOnAnglesTurnsTheGroup)
{
    Group* g = Group_Make(0);
    // 128 angle units a step make 256 after two, a quarter of the 1024 in a full turn.
    Motion_Set(g, MOTION_ANGLES | MOTION_VELOCITY | MOTION_Y, 0, 128 * 16384, 0);
    Group_Update(g);
    Group_Update(g);
    EXPECT_EQ(g->ry, 256);
    EXPECT_EQ(g->toParent.m[2], -16384) << "a quarter turn about y sends x to -z";
    Group_Retire(g);
}

TEST_F(GroupTest, MotionValueWithoutARecordSetsTheFieldItself)
{
    Group* g = Group_Make(0);
    g->pos = {1, 2, 3};
    // Only y is selected, so the 7 and the 9 are ignored.
    Motion_Set(g, MOTION_POS | MOTION_VALUE | MOTION_Y, 7 << 14, 5 << 14, 9 << 14);
    EXPECT_EQ(g->pos.x, 1);
    EXPECT_EQ(g->pos.y, 5);
    EXPECT_EQ(g->pos.z, 3);
    EXPECT_EQ(g->m[MOTION_POS], nullptr) << "a value alone makes no record";

    Acc x, y, z;
    Motion_Read(g, MOTION_POS | MOTION_VELOCITY, &x, &y, &z);
    EXPECT_EQ(x | y | z, 0);
    Motion_Read(g, MOTION_POS | MOTION_VALUE, &x, &y, &z);
    EXPECT_EQ(y, 5 << 14);

    // With a record, the value row is set; every component when none is selected.
    Motion_Make_Mobile(g, MOTION_OFFSET);
    Motion_Set(g, MOTION_OFFSET | MOTION_VALUE, 1 << 14, 2 << 14, 3 << 14);
    Motion_Set(g, MOTION_OFFSET | MOTION_VELOCITY | MOTION_Z, 0, 0, 1 << 13);
    Group_Update(g);
    EXPECT_EQ(g->offset.x, 1);
    EXPECT_EQ(g->offset.y, 2);
    EXPECT_EQ(g->offset.z, 3);
    Motion_Read(g, MOTION_OFFSET | MOTION_VALUE, &x, &y, &z);
    // The record holds 3.5 (49152 + 8192) while the field shows 3.
    EXPECT_EQ(z, (3 << 14) + (1 << 13));
    Group_Retire(g);
}

TEST_F(GroupTest, CancellingTheLastMotionEndsMobility)
{
    Group* g = Group_Make(0);
    Motion_Make_Mobile(g, MOTION_POS);
    Motion_Make_Mobile(g, MOTION_ANGLES);
    Motion* first = g->m[MOTION_POS];
    Motion_Make_Mobile(g, MOTION_POS);
    EXPECT_EQ(g->m[MOTION_POS], first) << "an existing record is kept";
    Motion_Cancel(g, MOTION_POS);
    EXPECT_TRUE(g->flags & GROUP_MOBILE);
    Motion_Cancel(g, MOTION_ANGLES);
    EXPECT_FALSE(g->flags & GROUP_MOBILE);
    // Cancelling a part without a record and passing a null group must both do nothing.
    Motion_Cancel(g, MOTION_ANGLES);
    Motion_Set(nullptr, MOTION_VELOCITY, 1, 1, 1);
    Motion_Step(nullptr);
    Group_Retire(g);
}

} // namespace
