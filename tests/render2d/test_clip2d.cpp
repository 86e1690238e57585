// 2D clipping: rectangles, outcode lines, polygons edge by edge, sprites.
#include "raster_fixture.h"

namespace {

class Clip2 : public RasterTest
{
};

// SetUp has already started with a 64 by 48 screen, so the size is zeroed and startup run again.
// Bounds are inclusive, which makes the last column 0 - 1 = -1; an end before its start is how an
// empty rectangle looks.
TEST_F(Clip2, StartupBeforeAnyModeGivesAnEmptyRectangle)
{
    g_videoWidth = g_videoHeight = 0;
    Clip2_Startup();
    EXPECT_EQ(g_clipRect, &g_clipBounds);
    EXPECT_EQ(g_clipBounds.x0, 0);
    EXPECT_EQ(g_clipBounds.y0, 0);
    EXPECT_EQ(g_clipBounds.x1, -1);
    EXPECT_EQ(g_clipBounds.y1, -1);
}

TEST_F(Clip2, SetBoundsWritesTheRectangleInForceWithinTheScreen)
{
    ClipRect view = {{0, 0, 0, 0}, 2, nullptr};
    // Clip2_Set_Bounds writes through g_clipRect, so the caller's own rectangle changes, clamped
    // to the screen: -5 becomes 0 and 1000 becomes 63. Clip2_Reset_Bounds then points g_clipRect
    // back at g_clipBounds, before view goes out of scope.
    g_clipRect = &view.bounds;
    Clip2_Set_Bounds(-5, 3, 1000, 20);
    EXPECT_EQ(view.bounds.x0, 0);
    EXPECT_EQ(view.bounds.y0, 3);
    EXPECT_EQ(view.bounds.x1, W - 1);
    EXPECT_EQ(view.bounds.y1, 20);
    Clip2_Reset_Bounds();
    EXPECT_EQ(g_clipRect, &g_clipBounds);
}

TEST_F(Clip2, RectangleIntersection)
{
    struct Case
    {
        Rect a, b, want;
        bool ok;
    };
    // The result takes the larger start and the smaller end. Ends are inclusive, so rectangles
    // that share column 10 still meet, while starts of 11 against an end of 10 do not.
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 5, 20, 20}, {10, 5, 10, 10}, true}, // one shared column
        {{0, 0, 10, 10}, {11, 0, 20, 10}, {11, 0, 10, 10}, false},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
        {{0, 0, 10, 10}, {0, 11, 10, 12}, {0, 11, 10, 10}, false},
    };
    for (const Case& c : cases)
    {
        Rect a = c.a, b = c.b, d;
        EXPECT_EQ(Clip2_Clip_Rect(&d, &a, &b), c.ok);
        // Checked for the failing cases too: the destination is written even when the answer is
        // false, and holds the reversed rectangle.
        EXPECT_EQ(d.x0, c.want.x0);
        EXPECT_EQ(d.y0, c.want.y0);
        EXPECT_EQ(d.x1, c.want.x1);
        EXPECT_EQ(d.y1, c.want.y1);
    }
}

TEST_F(Clip2, OutcodeLines)
{
    Rect r = {0, 0, 100, 100};
    g_clipRect = &r;
    struct Case
    {
        Line2 in;
        bool ok;
        dword x0, y0, x1, y1;
    };
    // The first line has ends outside different edges, so no shared outcode rejects it at once;
    // cut at x = 0 it is at y = 150, still below the rectangle. The second enters at 50 + 10 * 100
    // / 60 = 66.7, kept as 66, and leaves at y = 100 where x = -10 + 50 * 60 / 100 = 20. The
    // vertical line shows that the ends keep their order.
    const Case cases[] = {
        {{0x100, 1, -10, 50, 10, 250}, false, 0, 0, 0, 0},
        {{0x100, 1, -10, 50, 50, 150}, true, 0, 66, 20, 100},
        {{0x100, 1, 5, 50, 95, 50}, true, 5, 50, 95, 50},
        {{0x100, 1, -20, -20, 120, 120}, true, 0, 0, 100, 100},
        {{0x100, 1, 50, 150, 50, -50}, true, 50, 100, 50, 0},
        {{0x100, 1, 101, 0, 200, 100}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Line2 l = c.in;
        SCOPED_TRACE(testing::Message()
                     << c.in.x0 << "," << c.in.y0 << " " << c.in.x1 << "," << c.in.y1);
        ASSERT_EQ(Clip2_Clip_Line(&l), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(l.x0, c.x0);
        EXPECT_EQ(l.y0, c.y0);
        EXPECT_EQ(l.x1, c.x1);
        EXPECT_EQ(l.y1, c.y1);
    }
}

// Builds a polygon through the queue's protocol and clips it the way Poly2_End does.
TEST_F(Clip2, TriangleAboveTheTopGainsTwoVerticesAndLosesOne)
{
    Clip2_Set_Bounds(0, 10, 63, 47);
    // Poly2_End is not called, so the polygon stays open in the queue and its vertices can be
    // inspected after the clip.
    Poly2* p = Poly2_Begin(POLY_TEXTURED | POLY_GOURAUD, 0, 0, page, 0, nullptr, nullptr);
    Poly2_Add_Vert(20, 0, 100, 0, 0, 0);
    Poly2_Add_Vert(40, 20, 100, 20 << 14, 0, 0x2000);
    Poly2_Add_Vert(0, 20, 300, 0, 20 << 14, 0x4000);
    ASSERT_TRUE(Clip2_Clip_Poly());
    ASSERT_EQ(p->numVerts, 4);
    std::vector<std::pair<dword, dword>> pts;
    Vert2* v = p->verts;
    for (int i = 0; i < 4; i++, v = v->next)
    {
        pts.push_back({v->x, v->y});
        EXPECT_EQ(v->outcode, 0u);
    }
    // The vertices form a ring: four steps from the head must lead back to it, or the clipper has
    // broken a link.
    EXPECT_EQ(v, p->verts);
    // Cut at y = 10, halfway down both edges from (20, 0).
    EXPECT_EQ(pts, (std::vector<std::pair<dword, dword>>{{30, 10}, {40, 20}, {0, 20}, {10, 10}}));
    // The cut of the second edge (from (0,20) at z 300 to (20,0) at z 100): a = b = 10 in y,
    // p = 300 * 10 / (300 * 10 + 100 * 10) = 0.75 of the way toward the top vertex.
    Vert2* cut = p->verts->next->next->next;
    // The position is cut halfway, at x = 10, but depth and the other attributes move 0.75 of the
    // way because the ends differ in depth. That gives z = 300 - 150 = 150, g = 0x1000 and t = 5
    // << 14.
    EXPECT_EQ(cut->z, 300 + (dword)((100 - 300) * 0.75f));
    EXPECT_EQ(cut->g, (dword)(0x4000 * 0.25f));
    EXPECT_EQ(cut->t, (dword)((20 << 14) * 0.25f));
    // The first edge has equal depths: its cut is halfway in every attribute.
    EXPECT_EQ(p->verts->s, 10 << 14);
    EXPECT_EQ(p->verts->g, 0x1000);
}

TEST_F(Clip2, PolygonsLeftWithFewerThanThreeVerticesAreDropped)
{
    Poly2* p = Poly2_Begin(0, 0, 0, nullptr, 0, nullptr, nullptr);
    Poly2_Add_Vert(10, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(20, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(30, 10, 1, 0, 0, 0);
    // The outcodes are set by hand to test the removal alone. The head is among the vertices
    // removed, so p->verts has to move on to the survivor at x = 30, which then links to itself.
    p->verts->outcode = p->verts->next->outcode = OUT_LEFT;
    EXPECT_FALSE(Clip2_Remove_Verts(p, OUT_LEFT));
    EXPECT_EQ(p->numVerts, 1);
    EXPECT_EQ(p->verts->x, 30);
    EXPECT_EQ(p->verts->next, p->verts);

    // Everything beyond one edge: rejected without clipping.
    Poly2_Begin(0, 0, 0, nullptr, 0, nullptr, nullptr);
    Poly2_Add_Vert(-5, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(-1, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(-3, 20, 1, 0, 0, 0);
    EXPECT_FALSE(Clip2_Clip_Poly());
    // The return value of Poly2_Begin was not kept; g_rqAdr still marks the start of the
    // uncommitted polygon.
    EXPECT_EQ(((Poly2*)g_rqAdr)->numVerts, 0);
}

TEST_F(Clip2, PolygonOverEveryEdgeIsCutToTheRectangle)
{
    Clip2_Set_Bounds(10, 10, 30, 30);
    Poly2* p = Poly2_Begin(0, 0, 0, nullptr, 0, nullptr, nullptr);
    // Each vertex lies beyond a different edge, so they share no outcode and the polygon cannot be
    // rejected early. The diamond reaches 40 from (20, 20), counted as |dx| + |dy|, and a corner
    // of the square is at 10 + 10 = 20, well inside.
    Poly2_Add_Vert(20, -20, 1, 0, 0, 0);
    Poly2_Add_Vert(60, 20, 1, 0, 0, 0);
    Poly2_Add_Vert(20, 60, 1, 0, 0, 0);
    Poly2_Add_Vert(-20, 20, 1, 0, 0, 0);
    ASSERT_TRUE(Clip2_Clip_Poly());
    Vert2* v = p->verts;
    for (dword i = 0; i < p->numVerts; i++, v = v->next)
    {
        EXPECT_GE(v->x, 10);
        EXPECT_LE(v->x, 30);
        EXPECT_GE(v->y, 10);
        EXPECT_LE(v->y, 30);
    }
    EXPECT_EQ(p->numVerts, 4); // the diamond covers the square: its four corners remain
}

TEST_F(Clip2, SpritesShrinkScreenAndTexelRectanglesTogether)
{
    Rect r = {0, 0, 100, 50};
    g_clipRect = &r;
    struct Case
    {
        Sprite2 in;
        bool ok;
        word x0, y0, x1, y1;
        uword s0, t0, s1, t1;
    };
    // Texels are cut in proportion to pixels. The first sprite loses 10 of its 20 columns on the
    // left, so s0 becomes 5120 * 10 / 20 = 2560; the second loses half on the right and bottom, so
    // s1 and t1 drop to 2560. The next two miss the rectangle by one pixel, and the last lies
    // inside and must come back unchanged.
    const Case cases[] = {
        {{0x300, nullptr, -10, 0, 10, 20, 0, 0, 5120, 5120},
         true,
         0,
         0,
         10,
         20,
         2560,
         0,
         5120,
         5120},
        {{0x300, nullptr, 90, 40, 110, 60, 0, 0, 5120, 5120},
         true,
         90,
         40,
         100,
         50,
         0,
         0,
         2560,
         2560},
        {{0x300, nullptr, 101, 0, 120, 20, 0, 0, 5120, 5120}, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {{0x300, nullptr, 10, -30, 20, -1, 0, 0, 5120, 5120}, false, 0, 0, 0, 0, 0, 0, 0, 0},
        {{0x300, nullptr, 5, 5, 15, 15, 100, 200, 300, 400},
         true,
         5,
         5,
         15,
         15,
         100,
         200,
         300,
         400},
    };
    for (const Case& c : cases)
    {
        Sprite2 s = c.in;
        ASSERT_EQ(Clip2_Clip_Sprite(&s), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(s.x0, c.x0);
        EXPECT_EQ(s.y0, c.y0);
        EXPECT_EQ(s.x1, c.x1);
        EXPECT_EQ(s.y1, c.y1);
        EXPECT_EQ(s.s0, c.s0);
        EXPECT_EQ(s.t0, c.t0);
        EXPECT_EQ(s.s1, c.s1);
        EXPECT_EQ(s.t1, c.t1);
    }
}

} // namespace
