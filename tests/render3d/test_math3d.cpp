#include <gtest/gtest.h>

#include <climits>

#include "render2d/math2d.h"
#include "render3d/math3d.h"

namespace {

class Math3d : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        Math2_Startup();
        Math3d_Startup();
    }
};

void Expect_Matrix(const Unit* m, const Unit (&want)[9], const char* what)
{
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m[i], want[i]) << what << ": m[" << i << "]";
}

void Expect_Vec(const Vec& v, Scalar x, Scalar y, Scalar z, const char* what)
{
    EXPECT_EQ(v.x, x) << what << ": x";
    EXPECT_EQ(v.y, y) << what << ": y";
    EXPECT_EQ(v.z, z) << what << ": z";
}

const Unit IDENTITY[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};

TEST(Math3dWide, DmulKeepsTheLowWordOfTheWideShiftedProduct)
{
    struct Case
    {
        dword a, b, want;
    };
    const Case cases[] = {
        {-1, 1, -1}, // the shift rounds toward minus infinity
        {-3, 5, -1},
        {16384, 123456789, 123456789},
        {100000, 100000, 610351},          // 10^10 needs more than 32 bits before the shift
        {0x7FFFFFFF, 0x7FFFFFFF, -262144}, // 2^48 - 2^18 keeps only its low word
        {INT_MIN, INT_MIN, 0},
        {INT_MIN, 16384, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dmul_dword(c.a, c.b), c.want) << "dmul_dword(" << c.a << ", " << c.b << ")";
}

TEST(Math3dWide, DdivTruncatesTowardZeroAndKeepsTheLowWord)
{
    struct Case
    {
        dword a, b, want;
    };
    const Case cases[] = {
        {1, 3, 5461},
        {-1, 3, -5461},
        {1, -3, -5461},
        {200000, 400000, 8192},    // 200000 * 16384 needs more than 32 bits
        {1000000, 7, -1954395868}, // quotient beyond 32 bits: its low word
        {INT_MIN, -1, 0},          // no trap on the one quotient a 32-bit divide faults on
        {5, 0, 0},                 // outside the contract; answers 0 instead of trapping
    };
    for (const Case& c : cases)
        EXPECT_EQ(ddiv_dword(c.a, c.b), c.want) << "ddiv_dword(" << c.a << ", " << c.b << ")";
}

TEST_F(Math3d, StartupValues)
{
    EXPECT_EQ(g_xOrigin, 160);
    EXPECT_EQ(g_yOrigin, 100);
    EXPECT_EQ(g_xProject, 200);
    EXPECT_EQ(g_yProject, 200);
    EXPECT_EQ(g_nearClipDistance, 16);
    EXPECT_EQ(g_farClipDistance, 65536);
    EXPECT_EQ(g_renderCount, 1);
    Expect_Matrix(g_camToLocal.m, IDENTITY, "g_camToLocal");
    Expect_Vec(g_camToLocal.t, 0, 0, 0, "g_camToLocal.t");
}

TEST(Math3dLength, ApproxLength)
{
    struct Case
    {
        Scalar dx, dy, dz, want;
    };
    const Case cases[] = {
        {3, -4, 0, 4},    {0, 0, -7, 7}, {100, 100, 100, 150}, {-10, 3, 2, 11},
        {1, 2, 300, 300}, {0, 0, 0, 0},  {-5, -5, -5, 7},      {400000, 0, 0, 400000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Approx_Length(c.dx, c.dy, c.dz), c.want)
            << "Approx_Length(" << c.dx << ", " << c.dy << ", " << c.dz << ")";
}

TEST_F(Math3d, MatrixFromAngles)
{
    struct Case
    {
        dword rx, ry, rz;
        Unit m[9];
    };
    const Case cases[] = {
        {0, 0, 0, {16384, 0, 0, 0, 16384, 0, 0, 0, 16384}},
        {1024, -1024, 2048, {16384, 0, 0, 0, 16384, 0, 0, 0, 16384}},
        {0, 0, 256, {0, -16384, 0, 16384, 0, 0, 0, 0, 16384}},
        {256, 0, 0, {16384, 0, 0, 0, 0, 16384, 0, -16384, 0}},
        {0, 256, 0, {0, 0, -16384, 0, 16384, 0, 16384, 0, 0}},
        // z first, then x: the order of the single-axis turns shows here.
        {256, 0, 256, {0, 0, -16384, 16384, 0, 0, 0, -16384, 0}},
        // Every product rounds down on its own, in the order of the rule.
        {128, 128, 128, {2400, -8191, -13982, 13982, 8191, -2400, 8191, -11585, 8191}},
    };
    for (const Case& c : cases)
    {
        Unit m[9];
        Matrix_From_Angles(c.rx, c.ry, c.rz, m);
        SCOPED_TRACE(testing::Message() << "angles " << c.rx << ", " << c.ry << ", " << c.rz);
        Expect_Matrix(m, c.m, "Matrix_From_Angles");
    }
}

TEST_F(Math3d, ApplyUsesRowVectorsAndWrapsItsProducts)
{
    Transform tr;
    Matrix_From_Angles(0, 0, 256, tr.m); // x axis onto y, y onto -x
    tr.t = {1000, 2000, 3000};
    Vec p = {10, 20, 30};
    Vec r;
    Transform_Apply(&tr, &p, &r);
    Expect_Vec(r, 1000 + 20, 2000 - 10, 3000 + 30, "quarter turn about z");

    // A half unit rounds toward minus infinity after the one shift of the sum.
    Matrix_From_Angles(0, 0, 0, tr.m);
    tr.m[0] = 8192;
    tr.t = {0, 0, 0};
    p = {-1, 0, 0};
    Transform_Apply(&tr, &p, &r);
    EXPECT_EQ(r.x, -1);

    // 200000 * 16384 passes 2^31: the 32-bit product wraps as the original's did.
    Matrix_From_Angles(0, 0, 0, tr.m);
    tr.t = {5, 0, 0};
    p = {200000, 0, 0};
    Transform_Apply(&tr, &p, &r);
    EXPECT_EQ(r.x, -62144 + 5);

    Transform_Apply(&tr, &r, &r);
    EXPECT_EQ(r.x, -62144 + 10) << "the result may overwrite the point";
}

TEST_F(Math3d, ComposeChildToParentWithParentToWorld)
{
    Transform child, parent, r;
    Matrix_From_Angles(0, 0, 256, child.m);
    child.t = {10, 0, 0};
    Matrix_From_Angles(256, 0, 0, parent.m);
    parent.t = {100, 200, 300};
    Transform_Compose(&child, &parent, &r);
    const Unit both[9] = {0, 0, -16384, 16384, 0, 0, 0, -16384, 0};
    Expect_Matrix(r.m, both, "child turn then parent turn");
    Expect_Vec(r.t, 110, 200, 300, "child origin in the world");

    // The composed transform maps a child point where the two steps in turn would.
    Vec p = {1, 2, 3}, viaParent, direct;
    Transform_Apply(&child, &p, &viaParent);
    Transform_Apply(&parent, &viaParent, &viaParent);
    Transform_Apply(&r, &p, &direct);
    Expect_Vec(direct, viaParent.x, viaParent.y, viaParent.z, "composed against stepwise");
}

TEST_F(Math3d, ComposeCarriesTranslationsAtSixtyFourBitsAndMatricesAtThirtyTwo)
{
    Transform a, b, r;
    Matrix_From_Angles(0, 0, 0, a.m);
    Matrix_From_Angles(0, 0, 0, b.m);
    a.t = {200000, -300000, 5};
    b.t = {1, 2, 3};
    Transform_Compose(&a, &b, &r);
    Expect_Vec(r.t, 200001, -299998, 8, "translation through dmul_dword");

    // Matrix sums are 32-bit: 8.0 * 8.0 in Units is 2^34, which wraps to 0 before the shift.
    a.m[0] = 131072;
    b.m[0] = 131072;
    Transform_Compose(&a, &b, &r);
    EXPECT_EQ(r.m[0], 0);
}

TEST_F(Math3d, ComposeMayWriteOverEitherInput)
{
    Transform a, b, want;
    Matrix_From_Angles(0, 0, 256, a.m);
    a.t = {10, 20, 30};
    Matrix_From_Angles(256, 0, 0, b.m);
    b.t = {100, 200, 300};
    Transform_Compose(&a, &b, &want);

    Transform r = a;
    Transform_Compose(&r, &b, &r);
    Expect_Matrix(r.m, want.m, "r is a");
    Expect_Vec(r.t, want.t.x, want.t.y, want.t.z, "r is a");

    r = b;
    Transform_Compose(&a, &r, &r);
    Expect_Matrix(r.m, want.m, "r is b");
    Expect_Vec(r.t, want.t.x, want.t.y, want.t.z, "r is b");
}

// Relative undoes Compose: a child's to-world seen from its parent is its to-parent again,
// with the translation turned at 64 bits, and the result may overwrite either input.
TEST_F(Math3d, RelativeGivesBackWhatComposeMade)
{
    Transform child, parent, world, r;
    Matrix_From_Angles(0, 0, 256, child.m);
    child.t = {200000, -7, 3};
    Matrix_From_Angles(256, 0, 0, parent.m);
    parent.t = {100, 200, 300};
    Transform_Compose(&child, &parent, &world);
    Transform_Relative(&world, &parent, &r);
    Expect_Matrix(r.m, child.m, "to-parent");
    Expect_Vec(r.t, 200000, -7, 3, "to-parent");

    r = world;
    Transform_Relative(&r, &parent, &r);
    Expect_Matrix(r.m, child.m, "r is a");
    Expect_Vec(r.t, 200000, -7, 3, "r is a");
    r = parent;
    Transform_Relative(&world, &r, &r);
    Expect_Matrix(r.m, child.m, "r is b");
    Expect_Vec(r.t, 200000, -7, 3, "r is b");
}

TEST_F(Math3d, CameraSpaceIsTheInverseOfTheCameraTransform)
{
    // Camera at (0, 0, -100), turned a quarter about z: its x axis is the model's y.
    Matrix_From_Angles(0, 0, 256, g_camToLocal.m);
    g_camToLocal.t = {0, 0, -100};
    Vec p = {10, 20, 0}, c, back;
    Transform_To_Camera(&p, &c);
    Expect_Vec(c, -20, 10, 100, "camera space");
    Transform_Apply(&g_camToLocal, &c, &back);
    Expect_Vec(back, 10, 20, 0, "back through the camera transform");

    // The model origin's depth is the third row against -t.
    Vec origin = {0, 0, 0};
    Transform_To_Camera(&origin, &c);
    EXPECT_EQ(c.z, 100);

    // Each row's sum is shifted once and rounds toward minus infinity.
    Matrix_From_Angles(0, 0, 0, g_camToLocal.m);
    g_camToLocal.m[0] = 8192;
    g_camToLocal.t = {1, 0, 0};
    Transform_To_Camera(&origin, &c);
    EXPECT_EQ(c.x, -1);
}

TEST_F(Math3d, ApplyInverseWrapsItsProductsAtThirtyTwoBits)
{
    Transform tr;
    Matrix_From_Angles(0, 0, 0, tr.m);
    tr.t = {-100000, 0, 0};
    Vec p = {100000, 0, 0}, r;
    Transform_Apply_Inverse(&tr, &p, &r);
    EXPECT_EQ(r.x, -62144);
}

TEST_F(Math3d, RotateInverseTurnsDirectionsAndIgnoresTheTranslation)
{
    // A model turned a quarter about z and moved far away: the world's y axis is its -x, and
    // a world direction comes back into its axes as a point would from its origin.
    Transform tr;
    Matrix_From_Angles(0, 0, 256, tr.m);
    tr.t = {5000, -7000, 300};
    UVec n = {0, 16384, 0}, r;
    Transform_Rotate_Inverse(&tr, &n, &r);
    EXPECT_EQ(r.x, -16384);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 0);

    Vec p = {Add32(tr.t.x, 123), Add32(tr.t.y, -45), Add32(tr.t.z, 6)}, viaPoint;
    Transform_Apply_Inverse(&tr, &p, &viaPoint);
    UVec d = {123, -45, 6};
    Transform_Rotate_Inverse(&tr, &d, &d);
    EXPECT_EQ(d.x, viaPoint.x) << "the result may overwrite the direction";
    EXPECT_EQ(d.y, viaPoint.y);
    EXPECT_EQ(d.z, viaPoint.z);
}

TEST_F(Math3d, ProjectPoint)
{
    struct Case
    {
        Scalar x, y, z;
        dword sx, sy;
    };
    const Case cases[] = {
        {0, 0, 16, 160, 100},
        {0, 0, 65536, 160, 100},
        {100, 100, 200, 260, 0}, // positive camera y lands above the origin
        {-100, -100, 400, 110, 150},
        {-300, 300, 300, -40, -99},    // factor 10922 truncated; products floor
        {200000, 0, 200, -61984, 100}, // x * 16384 wraps at 32 bits
    };
    for (const Case& c : cases)
    {
        dword sx = 0, sy = 0;
        Project_Point(c.x, c.y, c.z, &sx, &sy);
        EXPECT_EQ(sx, c.sx) << "Project_Point(" << c.x << ", " << c.y << ", " << c.z << ")";
        EXPECT_EQ(sy, c.sy) << "Project_Point(" << c.x << ", " << c.y << ", " << c.z << ")";
    }
}

TEST_F(Math3d, ProjectPointFollowsTheViewGlobals)
{
    g_xOrigin = 320;
    g_yOrigin = 200;
    g_xProject = 280;
    g_yProject = 140;
    dword sx, sy;
    Project_Point(100, 100, 280, &sx, &sy);
    EXPECT_EQ(sx, 420);
    EXPECT_EQ(sy, 150);
}

} // namespace
