#include <gtest/gtest.h>

#include "geometry_fixture.h"
#include "render3d/line3d.h"
#include "support/fatal.h"

namespace {

class Line3d : public GeometryTest
{
};

TEST_F(Line3d, LinesAreClippedProjectedAndQueued)
{
    const Scalar N = 16;
    struct Case
    {
        const char* what;
        Vec p, q;
        bool queued;
        Line2 want; // flags and colour aside
        uword depth;
    };
    // At depth 100 one world unit is 2 pixels; at the near plane 12.5.
    const Case cases[] = {
        {"inside", {0, 0, 100}, {40, -40, 100}, true, {0, 0, 160, 100, 240, 180}, 100},
        {"partly left of the screen",
         {-100, 10, 100},
         {40, 10, 100},
         true,
         {0, 0, 0, 80, 240, 80},
         100},
        {"first endpoint behind the near plane",
         {0, -20, N - 10},
         {0, 0, N + 10},
         true,
         {0, 0, 160, 199, 160, 100},
         (N + N + 10) / 2},
        {"both behind the near plane", {0, 0, 5}, {10, 10, 10}, false, {}, 0},
        {"wholly left of the screen", {-1000, 0, 100}, {-900, 50, 100}, false, {}, 0},
    };
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        // An unfinished item is discarded before the line starts.
        RenderQ_Alloc(64);
        Vec p = c.p, q = c.q;
        Line3_Add(9, &p, &q);
        ASSERT_EQ(g_rqCount, c.queued ? 1 : 0) << c.what;
        if (!c.queued)
        {
            EXPECT_EQ(g_rqCurrent, g_rqAdr) << c.what;
            EXPECT_EQ(g_rqAdr, g_rqStart) << c.what;
            continue;
        }
        const Line2* l = (const Line2*)g_sortItems[0];
        EXPECT_EQ((ubyte*)l, g_rqStart) << c.what;
        EXPECT_EQ(l->flags, 0x100u) << c.what;
        EXPECT_EQ(l->col, 9) << c.what;
        EXPECT_EQ(l->x0, c.want.x0) << c.what;
        EXPECT_EQ(l->y0, c.want.y0) << c.what;
        EXPECT_EQ(l->x1, c.want.x1) << c.what;
        EXPECT_EQ(l->y1, c.want.y1) << c.what;
        EXPECT_EQ(g_sortDepth[0], c.depth) << c.what;
    }
}

TEST_F(Line3d, ClippedLineLeftOfTheScreenIsAFault)
{
    // The check after the clip holds the start to the screen, not to the rectangle: a
    // rectangle reaching left of the screen lets a clipped start land there.
    clip = {-20, 0, 319, 199};
    RenderQ_Reset();
    Vec p = {-100, 10, 100}, q = {40, 10, 100};
    EXPECT_EQ(Fatal_Text([&] { Line3_Add(9, &p, &q); }),
              Engine_Error_Text("3d Clip line fucked up...\n"));
}

} // namespace
