// Fuzzes the map compiler's description text: every input must be refused with a fault
// naming a line of the text, or give a map that passes the engine's own load checks, whose
// cells each hold their centroid, whose polygons are convex and clockwise seen from inside,
// whose faces with openings are tiled exactly and whose windows are paired. Seeds:
// make_seeds.py (mapdesc).
#include "fuzz/fuzz_harness.h"
#include "mapcompile.h"
#include "mapgeom.h"
#include "platform/pc/mem32.h"
#include "render3d/map.h"
#include "services/safe.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using mapbuild::I2;

int Drop_Axis(const UVec& n)
{
    dword ax = n.x < 0 ? -n.x : n.x, ay = n.y < 0 ? -n.y : n.y, az = n.z < 0 ? -n.z : n.z;
    return ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
}

I2 Flat(const Vec& p, int drop)
{
    return drop == 0 ? I2{p.y, p.z} : (drop == 1 ? I2{p.z, p.x} : I2{p.x, p.y});
}

// Twice the signed area of a polygon projected along its normal's main axis.
int64_t Flat_Area(const Poly* p, int drop)
{
    int64_t a = 0;
    for (udword i = 0; i < p->numEdges; i++)
    {
        I2 u = Flat(p->edges[(dword)i].vert->pos, drop);
        I2 v = Flat(p->edges[(dword)((i + 1) % p->numEdges)].vert->pos, drop);
        a += u.a * v.b - u.b * v.a;
    }
    return a < 0 ? -a : a;
}

// Convex and clockwise seen from the side its normal faces.
bool Convex_Facing(const Poly* p)
{
    int64_t total = 0;
    const UVec& n = p->plane.normal;
    for (udword i = 0; i < p->numEdges; i++)
    {
        const Vec& a = p->edges[(dword)i].vert->pos;
        const Vec& b = p->edges[(dword)((i + 1) % p->numEdges)].vert->pos;
        const Vec& c = p->edges[(dword)((i + 2) % p->numEdges)].vert->pos;
        mapbuild::IVec u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - b.x, c.y - b.y, c.z - b.z};
        int64_t t = mapbuild::Dot(mapbuild::Cross(u, v), {n.x, n.y, n.z});
        if (t < 0)
            return false;
        total += t;
    }
    return total > 0;
}

bool Same_Plane(const Poly* a, const Poly* b)
{
    return a->plane.normal.x == b->plane.normal.x && a->plane.normal.y == b->plane.normal.y &&
           a->plane.normal.z == b->plane.normal.z && Poly_Point_Dist(a, &b->plane.pos) >= -1 &&
           Poly_Point_Dist(a, &b->plane.pos) <= 1;
}

// The walls and windows in the plane of each window tile the cell's face there: their areas
// sum to the area of the hull of their corners.
bool Faces_Tiled(const Cell* cell)
{
    for (dword k = 0; k < cell->numWindows; k++)
    {
        const Poly* w = &cell->windows[k].poly;
        int drop = Drop_Axis(w->plane.normal);
        int64_t sum = 0;
        std::vector<I2> corners;
        auto take = [&](const Poly* p) {
            if (!Same_Plane(p, w))
                return;
            sum += Flat_Area(p, drop);
            for (udword i = 0; i < p->numEdges; i++)
                corners.push_back(Flat(p->edges[(dword)i].vert->pos, drop));
        };
        for (dword i = 0; i < cell->numWalls; i++)
            take(&cell->walls[i]);
        for (dword i = 0; i < cell->numWindows; i++)
            take(&cell->windows[i].poly);
        std::vector<int> h = mapbuild::Hull2(corners);
        int64_t hull = 0;
        for (size_t i = 0; i < h.size(); i++)
        {
            I2 u = corners[h[i]], v = corners[h[(i + 1) % h.size()]];
            hull += u.a * v.b - u.b * v.a;
        }
        if (sum != hull)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init();
    const char* text = (const char*)data;
    MapImage image;
    mapbuild::MapError err;
    if (!MapBuild_Compile(text, size, &image, &err))
    {
        int lines = (int)std::count(text, text + size, '\n') + 1;
        if (err.message.empty() || err.line < 0 || err.line > lines)
            abort();
        return 0;
    }
    udword n = (udword)image.bytes.size();
    Map* map = (Map*)Safe_Malloc(n);
    memcpy(map, image.bytes.data(), n);
    // Loading would link each texture name to its resource; any number stands in here.
    const Resource standIn = 1;
    for (const MapLink& l : image.links)
        memcpy((ubyte*)map + l.offset, &standIn, sizeof standIn);
    try
    {
        Map_Check(map, n, 0);
    }
    catch (const FuzzStop&)
    {
        abort(); // the compiler made a map the engine refuses
    }
    Map_Remap(map, (dword)Mem32_Offset(map));
    for (dword i = 0; i < map->numCells; i++)
    {
        Cell* cell = &map->cells[i];
        Sphere s = {cell->centroid, 0};
        if (Map_Find_Cell(map, &s) != cell || !Faces_Tiled(cell))
            abort();
        for (dword w = 0; w < cell->numWalls; w++)
            if (!Convex_Facing(&cell->walls[w]))
                abort();
        for (dword w = 0; w < cell->numWindows; w++)
            if (!Convex_Facing(&cell->windows[w].poly))
                abort();
    }
    for (dword i = 0; i < map->numWindows; i++)
    {
        Window* w = &map->windows[i];
        if (w->partner->partner != w || w->partner->cell == w->cell ||
            w->partner->poly.numEdges != w->poly.numEdges)
            abort();
    }
    Safe_Free(map);
    return 0;
}
