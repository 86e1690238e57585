/*
 * Checks how lights are faded, aimed, moved into a model's coordinates and summed at a surface,
 * with expected results worked out by hand. Factors and unit vectors use 16384 for 1.0, and 1024
 * angle steps make a full turn. Most tests follow one path: a light goes onto the head of a linked
 * set, a preparation call fills its local fields from its world fields, and LightSet_Apply reads
 * the local ones to give a shade. Lights, set nodes, planes and plane nodes come from fixed pools,
 * so whatever a test takes must be given back. The last test runs the startup itself, because pool
 * sizes are read from the settings at that moment.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "geometry_fixture.h"
#include "services/args.h"
#include "services/memory.h"
#include "support/fatal.h"

namespace {

class Lights : public GeometryTest
{
  protected:
    // Head of the list, and so the most recently added light. It is null when the set is empty,
    // which ends the loop in TearDown.
    LightSet* set = nullptr;

    void TearDown() override
    {
        // Removal frees the node and moves the head on, but only hands the light back, so the
        // light has to be retired separately.
        while (set)
            Light_Retire(Light_Remove_From_Set(set, &set));
        GeometryTest::TearDown();
    }

    // A light already in model terms (as after full preparation) at `pos`.
    Light* Point(Vec pos, Unit bright, Scalar minDist, Scalar maxDist, udword flags = 0)
    {
        Light* l = Light_Make(flags, 0, bright, minDist, maxDist, 0, 0);
        // Both positions are set: the preparation calls start from worldPos, while tests that skip
        // preparation have localPos read directly.
        l->worldPos = l->localPos = pos;
        Light_Add_To_Set(l, &set);
        return l;
    }
};

TEST_F(Lights, DistanceFactorFallsFromMinToMax)
{
    Light* l = Point({0, 0, 0}, 100, 100, 300);
    struct Case
    {
        Scalar d;
        Unit f;
    };
    // Full strength holds up to and including 100, then falls in a straight line: at 200, (300 -
    // 200) / (300 - 100) is one half, 8192, and at 250 it is a quarter, 4096. The far limit itself
    // already gives 0.
    const Case cases[] = {{0, 16384}, {100, 16384}, {200, 8192}, {250, 4096},
                          {300, 0},   {301, 0},     {5000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Light_Distance_Factor(l, c.d), c.f) << "at " << c.d;
}

TEST_F(Lights, ConeFactorOnAndOffTheAxis)
{
    // Only the low 10 bits of an angle count: the second pair is the same cone (-64, -128)
    // at the top of the range, where adding the quarter turn wraps.
    const dword angles[][2] = {{64, 128}, {0x7FFFFFC0, 0x7FFFFF80}};
    for (const auto& a : angles)
    {
        // The light joins no set, so TearDown can't reach it and the loop body retires it. The
        // inner angle of 64 is 22.5 degrees and the outer one of 128 is 45 degrees.
        Light* l = Light_Make(LIGHT_CONE, 0, 100, 1000, 2000, a[0], a[1]);
        l->localPos = {0, 0, 0};
        l->localNormal = {0, 0, 16384};
        struct Case
        {
            const char* what;
            Vec pos;
            Unit lo, hi;
        };
        // Between the cones only a range is checked, so the test does not depend on the shape of
        // the falloff; 1 to 16383 still rules out both fully lit and dark.
        const Case cases[] = {
            {"on the axis", {0, 0, 100}, 16384, 16384},
            {"90 degrees off", {100, 0, 0}, 0, 0},
            {"behind", {0, 0, -100}, 0, 0},
            {"between the cones (about 30 degrees)", {57, 0, 100}, 1, 16383},
            {"inside the inner cone (about 11 degrees)", {20, 0, 100}, 16384, 16384},
        };
        for (const Case& c : cases)
        {
            Scalar d = Light_Distance(l, &c.pos);
            Unit k = Light_Cone_Factor(l, &c.pos, d);
            EXPECT_GE(k, c.lo) << c.what << ", angles " << a[0];
            EXPECT_LE(k, c.hi) << c.what << ", angles " << a[0];
        }
        Light_Retire(l);
    }
}

TEST_F(Lights, PointLightAtASurface)
{
    Point({0, 0, 100}, 100, 1000, 2000);
    const Vec at = {0, 0, 0};
    struct Case
    {
        const char* what;
        UVec normal;
        ubyte shade;
    };
    // The point is 100 away, well inside the full-strength distance of 1000, so only the angle
    // matters: a normal with z 8192 has cosine 0.5, and 100 * 0.5 = 50. Surfaces turned away give
    // 0, not a negative shade.
    const Case cases[] = {
        {"facing the light", {0, 0, 16384}, 100},
        {"facing away", {0, 0, -16384}, 0},
        {"edge on", {16384, 0, 0}, 0},
        {"at 60 degrees", {14189, 0, 8192}, 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightSet_Apply(set, &at, &c.normal), c.shade) << c.what;

    // A point exactly at the light gets its full brightness, whatever the normal.
    const Vec on = {0, 0, 100};
    const UVec away = {0, 0, -16384};
    EXPECT_EQ(Light_Apply_Full(set, &on, &away), 100);
    EXPECT_EQ(LightSet_Apply(nullptr, &at, &away), 0);
}

TEST_F(Lights, TotalIsCappedAtTheLightRestriction)
{
    Point({0, 0, 100}, 100, 1000, 2000);
    Point({0, 0, 50}, 90, 1000, 2000);
    const Vec at = {0, 0, 0};
    const UVec up = {0, 0, 16384};
    // Both lights face the surface at full strength, so the sum is 190. The first check meets the
    // limit of 127 and the second a limit raised to 150, which shows that the limit is read on
    // each call.
    EXPECT_EQ(LightSet_Apply(set, &at, &up), 127);
    g_lightRestrict = 150;
    EXPECT_EQ(LightSet_Apply(set, &at, &up), 150);
}

TEST_F(Lights, SimplePreparationTurnsLightsIntoDirections)
{
    // The model sits at (0, 0, 1000) turned a quarter turn about z; the light is 100 above
    // its origin along world y, which is the model's -x after the turn.
    Transform model;
    Matrix_From_Angles(0, 0, 256, model.m);
    model.t = {0, 0, 1000};
    Light* near = Point({0, 100, 1000}, 80, 200, 400);
    near->flags = 0;
    Light* far = Point({0, 500, 1000}, 80, 200, 400);
    Light* dark = Point({0, 100, 1000}, 0, 200, 400);
    LightSet_Prepare_Simple(set, &model);

    // Relative to the model the light is at (0, 100, 0), which the turn takes to (-100, 0, 0).
    // That is within 200 of the origin, so all 80 is kept, and the normal points from the origin
    // toward the light.
    EXPECT_TRUE(near->flags & LIGHT_PARALLEL);
    EXPECT_TRUE(near->flags & LIGHT_LOCAL);
    EXPECT_EQ(near->localBright, 80);
    EXPECT_EQ(near->localPos.x, -100);
    EXPECT_EQ(near->localPos.y, 0);
    EXPECT_EQ(near->localNormal.x, -16384);
    EXPECT_EQ(near->localNormal.y, 0);
    EXPECT_EQ(near->localNormal.z, 0);
    // At 500 from the origin it is past its limit of 400, so its brightness becomes 0 and it is
    // not made a direction.
    EXPECT_EQ(far->localBright, 0);
    EXPECT_FALSE(far->flags & LIGHT_PARALLEL);
    EXPECT_EQ(dark->localBright, 0);
    EXPECT_TRUE(dark->flags & LIGHT_LOCAL);

    // The direction lights every point of the model alike: a surface facing -x anywhere.
    const Vec anywhere = {500, -300, 20};
    const UVec facing = {-16384, 0, 0}, away = {16384, 0, 0};
    EXPECT_EQ(LightSet_Apply(set, &anywhere, &facing), 80);
    EXPECT_EQ(LightSet_Apply(set, &anywhere, &away), 0);

    // Back in world terms for the map.
    LightSet_Restore_Context(set);
    EXPECT_FALSE(near->flags & (LIGHT_PARALLEL | LIGHT_LOCAL));
    // The world position is copied back; the prepared value here was 0.
    EXPECT_EQ(near->localPos.y, 100);
    EXPECT_EQ(near->localBright, 80);
}

TEST_F(Lights, SimplePreparationOfConeLights)
{
    Transform model;
    Matrix_From_Angles(0, 0, 0, model.m);
    model.t = {0, 0, 0};
    // Two cones 100 above the origin: one pointing down at it, one pointing away.
    Light* at = Point({0, 100, 0}, 64, 500, 1000, LIGHT_CONE);
    at->minAngle = 32;
    at->maxAngle = 64;
    at->worldNormal = {0, -16384, 0};
    Light* off = Point({0, 100, 0}, 64, 500, 1000, LIGHT_CONE);
    off->minAngle = 32;
    off->maxAngle = 64;
    off->worldNormal = {0, 16384, 0};
    LightSet_Prepare_Simple(set, &model);

    EXPECT_TRUE(at->flags & LIGHT_PARALLEL);
    EXPECT_EQ(at->localBright, 64);
    // This is the direction toward the light, opposite to its axis. The other cone shows the same
    // number below, but there it is the axis itself.
    EXPECT_EQ(at->localNormal.y, 16384);
    // Outside its cone the light stays a point light with its own axis and full brightness,
    // tested per point.
    EXPECT_FALSE(off->flags & LIGHT_PARALLEL);
    EXPECT_EQ(off->localBright, 64);
    EXPECT_EQ(off->localNormal.y, 16384);
}

TEST_F(Lights, FullPreparationMovesLightsIntoModelCoordinates)
{
    Transform model;
    Matrix_From_Angles(0, 0, 256, model.m);
    model.t = {50, 0, 0};
    Light* l = Point({50, 100, 0}, 70, 100, 300, LIGHT_CONE | LIGHT_PARALLEL);
    l->worldNormal = {0, -16384, 0};
    // The set's head is this light's node, so the plane hangs on it and is converted along with
    // the light.
    LightSet_Add_Plane(set, &l->worldPos, &l->worldNormal);
    LightSet_Prepare_Full(set, &model);
    EXPECT_EQ(l->localPos.x, -100);
    EXPECT_EQ(l->localPos.y, 0);
    EXPECT_EQ(l->localNormal.x, 16384);
    EXPECT_FALSE(l->flags & LIGHT_PARALLEL);
    EXPECT_EQ(l->localBright, 70);
    EXPECT_EQ(set->planes->plane->localPlane.pos.x, -100);
    EXPECT_EQ(set->planes->plane->localPlane.normal.x, 16384);
}

TEST_F(Lights, SetsAndPlanesReturnToTheirPools)
{
    // stkPtr drops by one for each item taken, so equal values before and after mean that nothing
    // leaked.
    dword lights = g_lightStack->stkPtr, nodes = g_lightSetStack->stkPtr;
    dword planes = g_planeStack->stkPtr, planeNodes = g_planeSetStack->stkPtr;
    Light* a = Light_Make(0, 0, 10, 1, 2, 0, 0);
    Light* b = Light_Make(0, 0, 10, 1, 2, 0, 0);
    LightSet* list = nullptr;
    LightSet* na = Light_Add_To_Set(a, &list);
    LightSet* nb = Light_Add_To_Set(b, &list);
    EXPECT_EQ(list, nb);
    EXPECT_EQ(nb->next, na);
    EXPECT_EQ(na->prev, nb);

    // One plane shared by both nodes: it goes back only when the last user lets go.
    const Vec pos = {1, 2, 3};
    const UVec n = {0, 16384, 0};
    LightSet_Add_Plane(na, &pos, &n);
    ShadowPlane* plane = na->planes->plane;
    EXPECT_EQ(plane->refCount, 1);
    // A second plane node takes another reference to the same plane instead of a new plane from
    // the pool.
    nb->planes = PlaneSet_Make(plane);
    EXPECT_EQ(plane->refCount, 2);
    EXPECT_EQ(g_planeStack->stkPtr, planes - 1);

    EXPECT_EQ(Light_Remove_From_Set(na, &list), a);
    EXPECT_EQ(plane->refCount, 1);
    EXPECT_EQ(g_planeStack->stkPtr, planes - 1);
    EXPECT_EQ(list, nb);
    EXPECT_EQ(nb->next, nullptr);
    EXPECT_EQ(Light_Remove_From_Set(nb, &list), b);
    EXPECT_EQ(list, nullptr);
    Light_Retire(a);
    Light_Retire(b);
    EXPECT_EQ(g_lightStack->stkPtr, lights);
    EXPECT_EQ(g_lightSetStack->stkPtr, nodes);
    EXPECT_EQ(g_planeStack->stkPtr, planes);
    EXPECT_EQ(g_planeSetStack->stkPtr, planeNodes);
}

TEST_F(Lights, DistanceFadeCap)
{
    struct Case
    {
        Scalar min, max, z;
        dword cap;
    };
    const Case cases[] = {
        // Start-up values: no fade before the horizon.
        {65535, 65536, 0, 127},
        {65535, 65536, 65534, 127},
        {65535, 65536, 65535, 127},
        {65535, 65536, 65536, 0},
        {65535, 65536, 70000, 0},
        // A fade from 1000 to 2000: straight from 127 down to 0.
        {1000, 2000, 999, 127},
        {1000, 2000, 1000, 126}, // the slope truncates toward zero
        {1000, 2000, 1500, 63},
        {1000, 2000, 2000, 0},
        {1000, 2000, 2001, 0},
    };
    for (const Case& c : cases)
    {
        Light_Set_Horizon(c.min, c.max);
        EXPECT_EQ(Light_Fade_Cap(c.z), c.cap) << c.min << ".." << c.max << " at " << c.z;
        EXPECT_EQ(g_farClipDistance, c.max);
    }
}

TEST(LightsStartup, StartValuesAndPoolSizesFromTheSettings)
{
    Math2_Startup();
    Math3d_Startup();
    std::string file = Test_Temp_Dir() + "/engine.set";
    std::ofstream(file) << "-lightStack2 -planeStack1\n";
    // The settings must be loaded before Lights_Startup, which sizes the pools from them, and can
    // be released straight after it.
    Args_Load_Settings(file.c_str());
    Lights_Startup();
    Args_Free_Memory();
    EXPECT_EQ(g_ambient, 32);
    EXPECT_EQ(g_lightRestrict, 127);
    EXPECT_EQ(g_minHorizon, 65535);
    EXPECT_EQ(g_lightSet, nullptr);
    // maxPtr is the highest index, so these pools hold 4096 and 1024 nodes.
    EXPECT_EQ(g_lightSetStack->maxPtr, 4095);
    EXPECT_EQ(g_planeSetStack->maxPtr, 1023);
    Light_Make(0, 0, 1, 1, 2, 0, 0);
    Light_Make(0, 0, 1, 1, 2, 0, 0);
    EXPECT_EQ(Fatal_Text([] { Light_Make(0, 0, 1, 1, 2, 0, 0); }),
              Engine_Error_Text("Stack_Pop(lightStack) : Empty stack\nthe setting -lightStack "
                                "in engine.set is too small: 2 (the default is 256)\n"));
    LightSet* list = nullptr;
    // The light pool is empty by now. A node without a light is enough here, since planes attach
    // to the node.
    LightSet* node = Light_Add_To_Set(nullptr, &list);
    const Vec p = {0, 0, 0};
    const UVec n = {0, 0, 16384};
    LightSet_Add_Plane(node, &p, &n);
    EXPECT_EQ(Fatal_Text([&] { LightSet_Add_Plane(node, &p, &n); }),
              Engine_Error_Text("Stack_Pop(planeStack) : Empty stack\nthe setting -planeStack "
                                "in engine.set is too small: 1 (the default is 256)\n"));
    Lights_Shutdown();
}

} // namespace
