#include "render3d/map.h"

#include "services/args.h"
#include "services/memory.h"

Stack* g_cellSetStack = nullptr;
Transient* g_mapTrans = nullptr;
Cell* g_renderCells = nullptr;
dword g_mapMaxDepth = 32;
dword g_mapMinDepth = 0;
udword g_mapRenderMode = 0;
ubyte g_mapRestrict = 127;
uword g_colour = 0;
dword g_mapNumCellsRendered = 0;
dword g_mapNewRender = 0;

void Map_Startup()
{
    dword numCellSets = MAP_CELL_SET_DEFAULT, transSize = MAP_TRANS_DEFAULT;
    Args_Get_Settings("-mapStack%d -mapTrans%d", &numCellSets, &transSize);
    g_cellSetStack = Stack_Make("cellSetStack", numCellSets, sizeof(CellSet));
    g_mapTrans = Transient_Make("mapTrans", (udword)transSize);
    g_renderCells = nullptr;
    g_mapMaxDepth = 32;
    g_mapMinDepth = 0;
    g_mapRenderMode = 0;
    g_mapRestrict = 127;
    g_colour = 0;
    g_mapNumCellsRendered = 0;
}

void Map_Shutdown()
{
    if (g_mapTrans)
        Transient_Retire(g_mapTrans);
    if (g_cellSetStack)
        Stack_Retire(g_cellSetStack);
    g_mapTrans = nullptr;
    g_cellSetStack = nullptr;
    g_renderCells = nullptr;
}

void Rect_Combine(Rect* dest, const Rect* r0, const Rect* r1)
{
    Rect r;
    r.x0 = r0->x0 < r1->x0 ? r0->x0 : r1->x0;
    r.y0 = r0->y0 < r1->y0 ? r0->y0 : r1->y0;
    r.x1 = r0->x1 > r1->x1 ? r0->x1 : r1->x1;
    r.y1 = r0->y1 > r1->y1 ? r0->y1 : r1->y1;
    *dest = r;
}

static Scalar Plane_Dist(const Plane* p, const Vec* v)
{
    dword dx = Sub32(v->x, p->pos.x), dy = Sub32(v->y, p->pos.y), dz = Sub32(v->z, p->pos.z);
    return Sar32(
        Add32(Add32(Mul32(dx, p->normal.x), Mul32(dy, p->normal.y)), Mul32(dz, p->normal.z)),
        UNIT_SHIFT);
}

Scalar Poly_Point_Dist(const Poly* poly, const Vec* vec) { return Plane_Dist(&poly->plane, vec); }

dword Wall_Collision(const Cell* cell, dword i, const Sphere* sphere, Scalar* dist)
{
    for (; i < cell->numTestWalls; i++)
    {
        *dist = Poly_Point_Dist(&cell->walls[i], &sphere->centre);
        if (*dist < sphere->radius)
            return i;
    }
    return -1;
}

dword Window_Collision(const Cell* cell, dword i, const Sphere* sphere, Scalar* distR)
{
    *distR = 0;
    for (; i < cell->numWindows; i++)
    {
        *distR = Poly_Point_Dist(&cell->windows[i].poly, &sphere->centre);
        if (*distR < sphere->radius)
            return i;
    }
    return -1;
}

void Cell_Centroid(Vec* centre, const Cell* cell) { *centre = cell->centroid; }

Cell* Map_Find_Cell(const Map* map, Sphere* sphere)
{
    Scalar radius = sphere->radius, d;
    sphere->radius = 0;
    Cell* found = nullptr;
    for (dword i = 0; i < map->numCells && !found; i++)
    {
        Cell* cell = &map->cells[i];
        if (Wall_Collision(cell, 0, sphere, &d) < 0 && Window_Collision(cell, 0, sphere, &d) < 0)
            found = cell;
    }
    sphere->radius = radius;
    return found;
}

Cell* Map_Maintain_Simple(Cell* cell, Sphere* sphere)
{
    if (!cell)
        return nullptr;
    Scalar radius = sphere->radius, d;
    sphere->radius = 0;
    dword i = Window_Collision(cell, 0, sphere, &d);
    sphere->radius = radius;
    return i < 0 ? cell : cell->windows[i].partner->cell.get();
}

Cell* Map_Maintain_Inside(Cell* cell, Sphere* sphere)
{
    if (!cell)
        return nullptr;
    Scalar d;
    for (dword i = Wall_Collision(cell, 0, sphere, &d); i >= 0;
         i = Wall_Collision(cell, i + 1, sphere, &d))
    {
        const UVec* n = &cell->walls[i].plane.normal;
        dword push = Sub32(sphere->radius, d);
        sphere->centre.x = Add32(sphere->centre.x, FMul(push, n->x));
        sphere->centre.y = Add32(sphere->centre.y, FMul(push, n->y));
        sphere->centre.z = Add32(sphere->centre.z, FMul(push, n->z));
    }
    return Map_Maintain_Simple(cell, sphere);
}

static void Relocate_Arrays(Map* map, dword base)
{
    map->cells.Relocate(base);
    map->verts.Relocate(base);
    map->edges.Relocate(base);
    map->windows.Relocate(base);
    map->walls.Relocate(base);
}

void Map_Remap(Map* map, dword base)
{
    if (base >= 0)
        Relocate_Arrays(map, base);
    for (dword i = 0; i < map->numCells; i++)
    {
        Cell* cell = &map->cells[i];
        cell->walls.Relocate(base);
        cell->windows.Relocate(base);
        cell->clip = nullptr;
        cell->next = nullptr;
        cell->aux = nullptr;
    }
    for (dword i = 0; i < map->numEdges; i++)
        Edge_Remap(&map->edges[i], base);
    for (dword i = 0; i < map->numWindows; i++)
    {
        Window* win = &map->windows[i];
        win->partner.Relocate(base);
        win->cell.Relocate(base);
        Poly_Remap(&win->poly, base);
    }
    for (dword i = 0; i < map->numWalls; i++)
        Poly_Remap(&map->walls[i], base);
    if (base < 0)
        Relocate_Arrays(map, base);
}
