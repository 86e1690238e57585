#include <gtest/gtest.h>

#include <vector>

#include "engine/grid.h"
#include "render3d/geometry_fixture.h"
#include "render3d/line3d.h"

namespace {

class Grid : public GeometryTest
{
  protected:
    Transform grid = {}, cam = {};

    void SetUp() override
    {
        GeometryTest::SetUp();
        Matrix_From_Angles(0, 0, 0, grid.m);
    }

    void Camera(Vec pos, dword rx, dword ry = 0)
    {
        Matrix_From_Angles(rx, ry, 0, cam.m);
        cam.t = pos;
    }

    static std::vector<Line2> Lines()
    {
        std::vector<Line2> out;
        for (dword i = 0; i < g_rqCount; i++)
            out.push_back(*(const Line2*)g_sortItems[i]);
        return out;
    }
};

TEST_F(Grid, DrawsEveryLineOfTheSquaresOnce)
{
    struct Case
    {
        dword squares;
        dword items;
    };
    // Seen from straight above, the whole grid of the scene defaults lies on the screen.
    const Case cases[] = {{8, 544}, {1, 12}, {0, 0}, {-3, 0}};
    Camera({0, 5000, 0}, 256);
    for (const Case& c : cases)
    {
        RenderQ_Reset();
        Grid_Draw(256, c.squares, &grid, &cam);
        EXPECT_EQ(g_rqCount, c.items) << c.squares << " squares";
    }

    RenderQ_Reset();
    Grid_Draw(256, 8, &grid, &cam);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 544u);
    // The first line starts at the corner (-2048, 0, -2048), the bottom left of the screen:
    // qx = 200·16384/5000 = 655, so 2048 units are 82 pixels.
    EXPECT_EQ(lines[0].x0, 160 - 82);
    EXPECT_EQ(lines[0].y0, 100 + 82);
    // Segments of one line share their endpoints.
    for (int i = 1; i < 16; i++)
    {
        EXPECT_EQ(lines[i].x0, lines[i - 1].x1) << "segment " << i;
        EXPECT_EQ(lines[i].y0, lines[i - 1].y1) << "segment " << i;
    }
}

TEST_F(Grid, LinesCrossingTheNearPlaneLeaveTheRestOfTheGridInPlace)
{
    // Standing inside the grid and looking back along its z axis, lines run from the front to
    // behind the camera, so the near plane cuts the end of a segment that the next one starts
    // from; the camera stands just above a line so that its cut end lies on the screen. Each
    // must come out as if it had been queued from its own two grid points (exactly:
    // with the axes of the grid, the steps are exact).
    Camera({69, -7, 30}, 0, 512);
    grid.t = {64, -10, 0};
    const Scalar S = 256;
    const dword n = 4, w = S * n;
    std::vector<Line2> want;
    RenderQ_Reset();
    // Grid point (gx, gz) in camera space: the camera's rows applied to its offset from the camera.
    auto At = [&](dword gx, dword gz) {
        Vec world = {gx + grid.t.x - cam.t.x, grid.t.y - cam.t.y, gz + grid.t.z - cam.t.z};
        Vec c;
        c.x = dmul_dword(world.x, cam.m[0]) + dmul_dword(world.y, cam.m[1]) +
              dmul_dword(world.z, cam.m[2]);
        c.y = dmul_dword(world.x, cam.m[3]) + dmul_dword(world.y, cam.m[4]) +
              dmul_dword(world.z, cam.m[5]);
        c.z = dmul_dword(world.x, cam.m[6]) + dmul_dword(world.y, cam.m[7]) +
              dmul_dword(world.z, cam.m[8]);
        return c;
    };
    for (int pass = 0; pass < 2; pass++)
        for (dword row = 0; row <= 2 * n; row++)
            for (dword seg = 0; seg < 2 * n; seg++)
            {
                dword a = -w + seg * S, b = a + S, r = -w + row * S;
                Vec p = pass == 0 ? At(a, r) : At(r, a);
                Vec q = pass == 0 ? At(b, r) : At(r, b);
                Line3_Add(GRID_COLOUR, &p, &q);
            }
    want = Lines();
    ASSERT_GT(want.size(), 10u);
    ASSERT_LT(want.size(), 2 * (2 * n + 1) * 2 * n) << "some segments must be clipped away";

    RenderQ_Reset();
    Grid_Draw(S, n, &grid, &cam);
    auto got = Lines();
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        EXPECT_EQ(got[i].x0, want[i].x0) << "line " << i;
        EXPECT_EQ(got[i].y0, want[i].y0) << "line " << i;
        EXPECT_EQ(got[i].x1, want[i].x1) << "line " << i;
        EXPECT_EQ(got[i].y1, want[i].y1) << "line " << i;
        EXPECT_EQ(got[i].col, GRID_COLOUR);
    }
}

} // namespace
