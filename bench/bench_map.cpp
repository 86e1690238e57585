// The map walk (visibility, window measuring and cell drawing into the render queue) over a
// generated grid of box rooms, 10 x 10 and 100 x 100, joined through whole faces. The camera
// stands in a corner room looking along the diagonal, so both maps show the same cells: the
// depth limit stops the walk eight windows out, well inside the smaller grid. The cost must
// not grow with the map.
//   bench_map                    time per visible cell (Google Benchmark)
//   bench_map --count N WALKS    runs WALKS walks over the N x N grid and prints the visible
//                                cells and drawn wall corners of one walk (for callgrind)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/math3d.h"
#include "services/safe.h"
#include "services/services.h"

namespace {

constexpr Scalar ROOM = 100, HEIGHT = 100;

struct Grid
{
    Map* map;
    dword n;
};

// An n x n grid of rooms built straight into one block in engine memory, already remapped:
// every room has a floor and a ceiling (its test walls), and on each side a window to its
// neighbour or a wall at the grid's edge.
Grid Make_Grid(dword n)
{
    dword cells = n * n, sideWindows = 4 * n * (n - 1);
    dword walls = 2 * cells + 4 * n;
    dword polys = walls + sideWindows, verts = (n + 1) * (n + 1) * 2;
    udword size =
        (udword)(sizeof(Map) + sizeof(Cell) * cells + sizeof(Vert) * verts +
                 sizeof(Edge) * 4 * polys + sizeof(Window) * sideWindows + sizeof(Wall) * walls);
    ubyte* block = (ubyte*)Safe_Malloc(size);
    memset(block, 0, size);
    Map* map = (Map*)block;
    ubyte* p = block + sizeof(Map);
    map->numCells = cells;
    map->cells = (Cell*)p;
    p += sizeof(Cell) * cells;
    map->numVerts = verts;
    map->verts = (Vert*)p;
    p += sizeof(Vert) * verts;
    map->numEdges = 4 * polys;
    map->edges = (Edge*)p;
    p += sizeof(Edge) * 4 * polys;
    map->numWindows = sideWindows;
    map->windows = (Window*)p;
    p += sizeof(Window) * sideWindows;
    map->numWalls = walls;
    map->walls = (Wall*)p;
    auto vert = [&](dword i, dword j, dword top) {
        return &map->verts[((i * (n + 1)) + j) * 2 + top];
    };
    for (dword i = 0; i <= n; i++)
        for (dword j = 0; j <= n; j++)
            for (dword t = 0; t < 2; t++)
                vert(i, j, t)->pos = {(Scalar)i * ROOM, (Scalar)t * HEIGHT, (Scalar)j * ROOM};
    Edge* edge = map->edges;
    // Four corners, turned so that the normal points into the room centred at `in`.
    auto make = [&](Poly* poly, Vert* a, Vert* b, Vert* c, Vert* d, Vec in) {
        Vert* v[4] = {a, b, c, d};
        poly->numEdges = 4;
        poly->edges = edge;
        for (int k = 0; k < 4; k++)
            edge[k].vert = v[k];
        Poly_Compute_Normal(poly);
        Scalar dist = Poly_Point_Dist(poly, &in);
        if (dist < 0)
        {
            edge[1].vert = v[3];
            edge[3].vert = v[1];
            Poly_Compute_Normal(poly);
        }
        for (int k = 0; k < 4; k++)
            edge[k].flags = EDGE_NO_WALL;
        edge += 4;
    };
    Wall* wall = map->walls;
    Window* win = map->windows;
    // Window of room (i, j) toward side s (0: -x, 1: +x, 2: -z, 3: +z), for pairing.
    std::vector<Window*> side(cells * 4, nullptr);
    const dword di[4] = {(dword)-1, 1, 0, 0}, dj[4] = {0, 0, (dword)-1, 1};
    for (dword i = 0; i < n; i++)
        for (dword j = 0; j < n; j++)
        {
            Cell* c = &map->cells[i * n + j];
            Vec in = {(Scalar)i * ROOM + ROOM / 2, HEIGHT / 2, (Scalar)j * ROOM + ROOM / 2};
            c->centroid = in;
            c->walls = wall;
            make(wall++, vert(i, j, 0), vert(i + 1, j, 0), vert(i + 1, j + 1, 0), vert(i, j + 1, 0),
                 in);
            make(wall++, vert(i, j, 1), vert(i + 1, j, 1), vert(i + 1, j + 1, 1), vert(i, j + 1, 1),
                 in);
            c->numTestWalls = 2;
            c->windows = win;
            for (dword s = 0; s < 4; s++)
            {
                dword ni = i + di[s], nj = j + dj[s];
                // The side's four corners.
                dword x0 = s == 1 ? i + 1 : i, x1 = s == 0 ? i : i + 1;
                dword z0 = s == 3 ? j + 1 : j, z1 = s == 2 ? j : j + 1;
                Vert *a = vert(x0, z0, 0), *b = vert(x1, z1, 0), *cc = vert(x1, z1, 1),
                     *d = vert(x0, z0, 1);
                bool inside = (udword)ni < (udword)n && (udword)nj < (udword)n;
                if (!inside)
                    continue;
                win->flags = WINDOW_OPEN;
                win->cell = c;
                make(&win->poly, a, b, cc, d, in);
                side[(i * n + j) * 4 + s] = win;
                win++;
            }
            c->numWindows = (dword)(win - c->windows.get());
            for (dword s = 0; s < 4; s++)
            {
                dword ni = i + di[s], nj = j + dj[s];
                if ((udword)ni < (udword)n && (udword)nj < (udword)n)
                    continue;
                dword x0 = s == 1 ? i + 1 : i, x1 = s == 0 ? i : i + 1;
                dword z0 = s == 3 ? j + 1 : j, z1 = s == 2 ? j : j + 1;
                make(wall++, vert(x0, z0, 0), vert(x1, z1, 0), vert(x1, z1, 1), vert(x0, z0, 1),
                     in);
                c->numTestWalls++;
            }
            c->numWalls = (dword)(wall - c->walls.get());
            for (dword k = 0; k < c->numWalls; k++)
            {
                c->walls[k].flags = POLY_GOURAUD;
                c->walls[k].colour = (ubyte)(16 + k);
            }
        }
    const dword opposite[4] = {1, 0, 3, 2};
    for (dword i = 0; i < n; i++)
        for (dword j = 0; j < n; j++)
            for (dword s = 0; s < 4; s++)
                if (Window* w = side[(i * n + j) * 4 + s])
                {
                    dword k = (i + di[s]) * n + (j + dj[s]);
                    w->partner = side[k * 4 + opposite[s]];
                }
    map->numWalls = (dword)(wall - map->walls.get());
    return {map, n};
}

void Start()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    Services_Startup();
    Math2_Startup();
    Math3d_Startup();
    Clip2_Startup();
    RenderQ_Startup();
    Lights_Startup();
    Map_Startup();
    g_polyRenderFlags = 0xFFFFFFFF;
}

// One frame's walk from the corner room, looking along the diagonal.
void Walk(const Grid& g)
{
    Transform cam;
    Matrix_From_Angles(0, 128, 0, cam.m);
    cam.t = {ROOM / 4, HEIGHT / 2, ROOM / 4};
    Rect screen = {0, 0, 319, 199};
    RenderQ_Reset();
    Map_Render_Request(g.map, &g.map->cells[0], &cam, &screen);
}

// Visible cells and the corners of the walls drawn in the last walk.
void Count(dword* cells, dword* corners)
{
    *cells = *corners = 0;
    for (Cell* c = g_renderCells; c; c = c->next)
    {
        (*cells)++;
        for (dword i = 0; i < c->numWalls; i++)
            if (c->walls[i].visMask & VIS_FACING)
                *corners += (dword)c->walls[i].numEdges;
    }
}

void BM_Walk(benchmark::State& state)
{
    Start();
    Grid g = Make_Grid((dword)state.range(0));
    for (auto _ : state)
        Walk(g);
    dword cells, corners;
    Count(&cells, &corners);
    state.counters["cells"] = cells;
    state.counters["corners"] = corners;
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    Map_Forget_Render(g.map);
    Safe_Free(g.map);
}

BENCHMARK(BM_Walk)->Arg(10)->Arg(100)->Name("map_walk");

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && !strcmp(argv[1], "--count"))
    {
        Start();
        Grid g = Make_Grid((dword)atoi(argv[2]));
        int walks = atoi(argv[3]);
        for (int i = 0; i < walks; i++)
            Walk(g);
        dword cells, corners;
        Count(&cells, &corners);
        printf("%d %d %d\n", walks, cells, corners);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
