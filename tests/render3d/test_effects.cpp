/*
 * Exercises the light halo and light beam effects through the render queue rather than through
 * pixels. Each test empties the queue, calls one effect function with 3D positions, then looks at
 * the number of queued polygons or at the polygons themselves. The fixture's reader checks the
 * fields that effect polygons share and hands back screen positions and brightness, which are
 * compared with figures worked out by hand. Polygons are picked by index, so the order in which an
 * effect queues them is pinned here too.
 */
#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "render3d/effects.h"

namespace {

class Effects : public GeometryTest
{
  protected:
    struct P
    {
        // The default for g lets dark points, such as those on a rim, be written as a bare x, y
        // pair.
        dword x, y, g = 0;
    };

    // Every queued item is an effect polygon at depth z; its vertices in ring order.
    std::vector<std::vector<P>> Polys(dword z, uword colour)
    {
        // The checks here are EXPECTs because gtest's ASSERT macros return void and cannot stand
        // in a function with a result. The walk goes on after a mismatch, so callers assert the
        // sizes before they index.
        std::vector<std::vector<P>> out;
        for (dword i = 0; i < g_rqCount; i++)
        {
            const Poly2* p = Item(i);
            EXPECT_EQ(p->flags, EFFECT_POLY_FLAGS) << "item " << i;
            EXPECT_EQ(p->colour, colour) << "item " << i;
            EXPECT_EQ(p->shade, 0) << "item " << i;
            EXPECT_EQ(p->texturePage, nullptr);
            EXPECT_EQ(p->sourcePoly, nullptr);
            EXPECT_EQ(p->sourceGroup, nullptr);
            EXPECT_EQ(g_sortDepth[i], z) << "item " << i;
            std::vector<P> ring;
            for (Vert2* v : Ring(p))
            {
                EXPECT_EQ(v->z, z);
                // The OR is zero only when both values are.
                EXPECT_EQ(v->s | v->t, 0);
                ring.push_back({v->x, v->y, v->g});
            }
            out.push_back(ring);
        }
        return out;
    }

    // Finds an exact match anywhere in the ring, for checks that should not depend on a vertex's
    // place in it.
    static bool Has(const std::vector<P>& ring, dword x, dword y, dword g)
    {
        for (const P& p : ring)
            if (p.x == x && p.y == y && p.g == g)
                return true;
        return false;
    }
};

TEST_F(Effects, AuraDrawsItsDiscAndStreakOnlyWhereTheyCanBeSeen)
{
    // At depth 200 one world unit is one pixel: radius 24 gives a screen radius of 24.
    struct Case
    {
        const char* what;
        Vec pos;
        bool rays;
        dword items;
    };
    // Screen x is 160 + 200 * x / z. At x = 200 the centre lands on 360 and the leftmost rim point
    // on 336, past the last column, 319. At x = 182 that point is 342 - 24 = 318, while its
    // diagonal neighbours are at 325, so just the two triangles sharing it are queued. A full disc
    // is 8 triangles and the streak adds 8.
    const Case cases[] = {
        {"before the near plane", {0, 0, 10}, true, 0},
        {"beyond the far clip distance", {0, 0, 70000}, true, 0},
        {"rim wholly right of the screen", {200, 0, 200}, true, 0},
        {"rim reaching onto the screen: the two triangles there", {182, 0, 200}, false, 2},
        {"on the optical axis: no streak", {0, 0, 200}, true, 8},
        {"off the axis without rays", {100, 0, 200}, false, 8},
        {"off the axis with rays", {100, 0, 200}, true, 16},
    };
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        Vec pos = c.pos;
        Effects_Light_Aura(&pos, 24, 228, 40, c.rays);
        EXPECT_EQ(g_rqCount, c.items) << c.what;
    }
}

TEST_F(Effects, AuraDiscIsBrightAtItsCentreAndDarkAtItsRim)
{
    RenderQ_Reset();
    Vec pos = {100, 0, 200};
    Effects_Light_Aura(&pos, 24, 128 + 100, 40, false);
    auto polys = Polys(200, 40);
    ASSERT_EQ(polys.size(), 8u);
    // Rim point k at angle 128k (an eighth of a turn), screen y downwards; R = 24.
    const P rim[8] = {{284, 100}, {276, 116}, {260, 124}, {243, 116},
                      {236, 100}, {243, 83},  {260, 76},  {276, 83}};
    // The diagonal offsets are 24 * cos 45 = 16.97 rounded down, not toward zero: +16 on the
    // positive side, -17 on the negative. Around 260 that gives 276 and 243, so the disc is a
    // pixel lopsided.
    for (int k = 0; k < 8; k++)
    {
        ASSERT_EQ(polys[k].size(), 3u);
        const P& a = polys[k][0];
        const P& b = polys[k][1];
        const P& c = polys[k][2];
        EXPECT_TRUE(a.x == rim[k].x && a.y == rim[k].y && a.g == 0) << "triangle " << k;
        // The mask wraps the index, so triangle 7 closes the disc with rim point 0.
        const P& r1 = rim[(k + 1) & 7];
        EXPECT_TRUE(b.x == r1.x && b.y == r1.y && b.g == 0) << "triangle " << k;
        // Vertex brightness carries 8 fraction bits: 100 * 256 = 0x6400.
        EXPECT_TRUE(c.x == 260 && c.y == 100 && c.g == 0x6400) << "triangle " << k;
    }
}

TEST_F(Effects, AuraStreakCrossesTheLineToTheScreenCentre)
{
    // The light is right of the centre: the arms run up and down, w = 36 and h = 3.
    RenderQ_Reset();
    Vec pos = {100, 0, 200};
    Effects_Light_Aura(&pos, 24, 228, 40, true);
    auto polys = Polys(200, 40);
    ASSERT_EQ(polys.size(), 16u);
    const dword B = 0x6400;
    struct Tri
    {
        P a, b, c;
    };
    // Q0..Q3 below the light, Q4..Q7 above.
    const P Q0 = {263, 118, 0}, Q1 = {260, 136, 0}, Q2 = {257, 118, 0}, Q3 = {260, 118, B};
    // An arm's tip is w from the light (100 - 36 = 64) and its widest part is at half of that (100
    // - 18 = 82), h = 3 pixels to either side.
    const P Q4 = {257, 82, 0}, Q5 = {260, 64, 0}, Q6 = {263, 82, 0}, Q7 = {260, 82, B};
    // The light's own point is dark in the streak although it is the bright centre of the disc;
    // each arm is lit at its middle, Q3 or Q7.
    const P C = {260, 100, 0};
    const Tri want[8] = {{C, Q0, Q3}, {C, Q3, Q2}, {Q3, Q1, Q2}, {Q3, Q0, Q1},
                         {C, Q4, Q7}, {C, Q7, Q6}, {Q7, Q5, Q6}, {Q7, Q4, Q5}};
    for (int i = 0; i < 8; i++)
    {
        // The disc's eight triangles are queued first, so the streak starts at index 8.
        const auto& got = polys[8 + i];
        ASSERT_EQ(got.size(), 3u);
        const P* w = &want[i].a;
        for (int v = 0; v < 3; v++)
            EXPECT_TRUE(got[v].x == w[v].x && got[v].y == w[v].y && got[v].g == w[v].g)
                << "streak triangle " << i << " vertex " << v << ": got (" << got[v].x << ", "
                << got[v].y << ", " << got[v].g << ")";
    }
}

TEST_F(Effects, ConeIsABeamWithARoundedFarEnd)
{
    struct Case
    {
        const char* what;
        Vec p0, p1;
        dword items;
    };
    // In the first case both ends project to (170, 90): 10 * 200 / 200 and 20 * 200 / 400 are both
    // 10. The beam then has no direction on the screen and nothing is drawn.
    const Case cases[] = {
        {"both ends on one pixel", {10, 10, 200}, {20, 20, 400}, 0},
        {"near end before the near plane", {0, 0, 10}, {50, 0, 200}, 0},
        {"far end before the near plane", {0, 0, 200}, {50, 0, 10}, 0},
        {"level beam", {-50, 0, 200}, {50, 0, 200}, 6},
    };
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        Vec p0 = c.p0, p1 = c.p1;
        Effects_Light_Cone(&p0, &p1, 10, 20, 90);
        EXPECT_EQ(g_rqCount, c.items) << c.what;
    }
}

TEST_F(Effects, ConeSidesStandAcrossTheBeamAndItsCapBeyondTheFarEnd)
{
    // P0 and P1 on the screen, radii 10 and 20 pixels at depth 200.
    struct Case
    {
        const char* what;
        Vec p0, p1;
        P s, s2; // side points at P0
        P c2;    // middle of the cap
    };
    // S lies to the left as seen when travelling from P0 to P1, so it changes sides when the beam
    // is reversed. C2 is the far radius beyond P1: for the first case 210 + 20 = 230.
    const Case cases[] = {
        {"level, to the right", {-50, 0, 200}, {50, 0, 200}, {110, 90}, {110, 110}, {230, 100}},
        {"level, to the left", {50, 0, 200}, {-50, 0, 200}, {210, 110}, {210, 90}, {90, 100}},
        {"downwards on the screen", {0, 50, 200}, {0, -50, 200}, {170, 50}, {150, 50}, {160, 170}},
        {"upwards on the screen", {0, -50, 200}, {0, 50, 200}, {150, 150}, {170, 150}, {160, 30}},
    };
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        Vec p0 = c.p0, p1 = c.p1;
        Effects_Light_Cone(&p0, &p1, 10, 20, 90);
        auto polys = Polys(200, EFFECT_CONE_COLOUR);
        // Two side polygons come first, then four cap triangles at indices 2 to 5.
        ASSERT_EQ(polys.size(), 6u) << c.what;
        ASSERT_EQ(polys[0].size(), 4u);
        const dword L = 90 << 8;
        // The beam is split along its axis: the axis ends P0 and P1 carry the full brightness and
        // the side point S is dark, so the light fades outwards.
        P P0 = polys[0][0], S = polys[0][1], P1 = polys[0][3];
        EXPECT_EQ(P0.g, L);
        EXPECT_EQ(P1.g, L);
        EXPECT_TRUE(S.x == c.s.x && S.y == c.s.y && S.g == 0)
            << c.what << ": S at (" << S.x << ", " << S.y << ")";
        EXPECT_TRUE(Has(polys[1], c.s2.x, c.s2.y, 0)) << c.what << ": S'";
        // The cap's middle point (C2) closes the second and opens the third cap triangle.
        EXPECT_TRUE(polys[3][2].x == c.c2.x && polys[3][2].y == c.c2.y)
            << c.what << ": C2 at (" << polys[3][2].x << ", " << polys[3][2].y << ")";
        EXPECT_TRUE(Has(polys[4], c.c2.x, c.c2.y, 0)) << c.what;
    }
}

} // namespace
