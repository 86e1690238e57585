#include "render3d/map.h"

#include <cstring>

#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/litpoly.h"
#include "render3d/math3d.h"
#include "services/args.h"
#include "services/memory.h"
#include "services/resource.h"
#include "services/safe.h"

Stack* g_cellSetStack = nullptr;
Transient* g_mapTrans = nullptr;
Ptr32<Cell> g_renderCells = nullptr;
dword g_mapMaxDepth = 32;
dword g_mapMinDepth = 0;
udword g_mapRenderMode = 0;
ubyte g_mapRestrict = 127;
uword g_colour = 0;
dword g_mapNumCellsRendered = 0;
dword g_mapNewRender = 0;

// A window stamp no 16-bit render stamp equals: the window was not passed in this walk.
constexpr udword WINDOW_UNSTAMPED = 0xFFFFFFFF;

// The map the render list belongs to, so that the list is forgotten before that map goes.
static const Map* s_listMap = nullptr;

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
    s_listMap = nullptr;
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
    s_listMap = nullptr;
}

void Rect_Combine(Rect* dest, const Rect* r0, const Rect* r1)
{
    // Built in a local because dest may be one of the inputs, as when a render request widens a
    // cell's rectangle in place. The result is a bounding box, so a gap between the two is covered
    // as well.
    Rect r;
    r.x0 = r0->x0 < r1->x0 ? r0->x0 : r1->x0;
    r.y0 = r0->y0 < r1->y0 ? r0->y0 : r1->y0;
    r.x1 = r0->x1 > r1->x1 ? r0->x1 : r1->x1;
    r.y1 = r0->y1 > r1->y1 ? r0->y1 : r1->y1;
    *dest = r;
}

// Signed distance along the plane's normal: positive on the side the normal points to, negative
// behind. The shift takes the normal's fixed-point scale out of the dot product.
static Scalar Plane_Dist(const Plane* p, const Vec* v)
{
    dword dx = Sub32(v->x, p->pos.x), dy = Sub32(v->y, p->pos.y), dz = Sub32(v->z, p->pos.z);
    return Sar32(
        Add32(Add32(Mul32(dx, p->normal.x), Mul32(dy, p->normal.y)), Mul32(dz, p->normal.z)),
        UNIT_SHIFT);
}

Scalar Poly_Point_Dist(const Poly* poly, const Vec* vec) { return Plane_Dist(&poly->plane, vec); }

// Returns the first test wall from index i whose plane is nearer than the radius, or -1, so a
// caller can resume at i + 1. With radius 0 a hit means the centre is strictly behind the wall; a
// point on the plane counts as inside. If no wall is tested, dist is left unset.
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
    // With the radius at zero the two tests ask whether the centre itself is behind a plane, so
    // the first cell with no hit contains it. Null means no cell matched.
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

// Passes the sphere on once its centre is behind a window's plane, whatever its radius. One call
// crosses at most one window, and a centre behind several goes through the lowest-numbered one.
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
        // The distance is below the radius here, so push is positive: radius 100 at distance 30
        // moves the centre 70 along the normal, and at distance -20, 120. Later walls are measured
        // from the moved centre, and the window test comes last to see the final position.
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
    // Loading relocates the array heads first because the loops below index through them. A
    // negative base goes the other way, back to offsets, so there the heads must stay usable until
    // the loops are done.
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

constexpr udword MAP_HEADER_SIZE = sizeof(Map);

[[noreturn]] static void Map_Damaged(Resource r, const char* why)
{
    const char* name =
        r > 0 && r < g_numResources && g_resData[r].filename ? g_resData[r].filename : "?";
    Safe_Abort("Map_Check(%d : %s) : damaged map, %s\n%s", r, name, why, Resource_Where(r));
}

// An array of `count` records of `recSize` bytes at image offset `off` lies inside the image.
static bool Array_Inside(udword off, dword count, udword recSize, udword size)
{
    // The count is known non-negative before the cast, and the sum is done in 64 bits: offset
    // 4294967292 plus one 8-byte record would wrap to 4 in 32 bits and pass, but here gives
    // 4294967300.
    return count >= 0 && off % 4 == 0 && off >= MAP_HEADER_SIZE &&
           (uint64_t)off + (uint64_t)count * recSize <= size;
}

// Offset `off` starts record 0..count-1 of the array at `base`.
static bool Record_Of(udword off, udword base, dword count, udword recSize)
{
    // The first test keeps the subtraction from wrapping. With base 100 and 20-byte records,
    // offset 140 is record 2 and needs a count of at least 3, while 150 fails the remainder test.
    return off >= base && (off - base) % recSize == 0 && (off - base) / recSize < (udword)count;
}

// A run of `n` records from offset `off` lies inside the array at `base` of `count` records;
// an empty run may start anywhere, since nothing reads it.
static bool Run_Inside(udword off, dword n, udword base, dword count, udword recSize)
{
    if (n == 0)
        return true;
    return n > 0 && Record_Of(off, base, count, recSize) &&
           (off - base) / recSize + (udword)n <= (udword)count;
}

static bool Disjoint(udword a, uint64_t an, udword b, uint64_t bn)
{
    return an == 0 || bn == 0 || a + an <= b || b + bn <= a;
}

struct MapArrays
{
    udword off[5];
    uint64_t len[5];
};

// A polygon's corners lie in the corner array and each corner's vertex in the vertex array.
static bool Poly_Inside(const Poly* p, const Map* map, const ubyte* image)
{
    udword edges = map->edges.off, verts = map->verts.off;
    if (p->numEdges < 3 || p->numEdges > (udword)map->numEdges ||
        !Run_Inside(p->edges.off, (dword)p->numEdges, edges, map->numEdges, sizeof(Edge)))
        return false;
    const Edge* e = (const Edge*)(image + p->edges.off);
    for (udword c = 0; c < p->numEdges; c++)
        if (!Record_Of(e[c].vert.off, verts, map->numVerts, sizeof(Vert)))
            return false;
    return true;
}

void Map_Check(const Map* map, udword size, Resource r)
{
    if (size < MAP_HEADER_SIZE)
        Map_Damaged(r, "image too small");
    const ubyte* image = (const ubyte*)map;
    udword cells = map->cells.off, windows = map->windows.off, walls = map->walls.off;
    udword verts = map->verts.off, edges = map->edges.off;
    if (!Array_Inside(cells, map->numCells, sizeof(Cell), size))
        Map_Damaged(r, "cells outside the image");
    if (!Array_Inside(verts, map->numVerts, sizeof(Vert), size))
        Map_Damaged(r, "vertices outside the image");
    if (!Array_Inside(edges, map->numEdges, sizeof(Edge), size))
        Map_Damaged(r, "corners outside the image");
    if (!Array_Inside(windows, map->numWindows, sizeof(Window), size))
        Map_Damaged(r, "windows outside the image");
    if (!Array_Inside(walls, map->numWalls, sizeof(Wall), size))
        Map_Damaged(r, "walls outside the image");
    // The remap relocates fields array by array and rendering writes vertices and corners:
    // shared bytes would be relocated twice or overwrite a pointer.
    const MapArrays a = {{cells, verts, edges, windows, walls},
                         {(uint64_t)sizeof(Cell) * (udword)map->numCells,
                          (uint64_t)sizeof(Vert) * (udword)map->numVerts,
                          (uint64_t)sizeof(Edge) * (udword)map->numEdges,
                          (uint64_t)sizeof(Window) * (udword)map->numWindows,
                          (uint64_t)sizeof(Wall) * (udword)map->numWalls}};
    for (int i = 0; i < 5; i++)
        for (int j = i + 1; j < 5; j++)
            if (!Disjoint(a.off[i], a.len[i], a.off[j], a.len[j]))
                Map_Damaged(r, "arrays overlap");
    if (map->numCells < 1)
        Map_Damaged(r, "no cells");
    const Cell* cell = (const Cell*)(image + cells);
    for (dword i = 0; i < map->numCells; i++)
    {
        const Cell& c = cell[i];
        if (!Run_Inside(c.walls.off, c.numWalls, walls, map->numWalls, sizeof(Wall)))
            Map_Damaged(r, "cell walls outside the wall array");
        if (c.numTestWalls < 0 || c.numTestWalls > c.numWalls)
            Map_Damaged(r, "more test walls than walls");
        if (!Run_Inside(c.windows.off, c.numWindows, windows, map->numWindows, sizeof(Window)))
            Map_Damaged(r, "cell windows outside the window array");
        if (c.occupants.off != 0 || c.lights.off != 0)
            Map_Damaged(r, "cell with stored occupants or lights");
    }
    const Window* win = (const Window*)(image + windows);
    for (dword i = 0; i < map->numWindows; i++)
    {
        const Window& w = win[i];
        udword self = windows + (udword)i * sizeof(Window);
        if (!Record_Of(w.cell.off, cells, map->numCells, sizeof(Cell)))
            Map_Damaged(r, "window of no cell");
        const Cell& c = *(const Cell*)(image + w.cell.off);
        if (c.numWindows < 1 || self < c.windows.off ||
            (self - c.windows.off) / sizeof(Window) >= (udword)c.numWindows)
            Map_Damaged(r, "window not among its cell's windows");
        if (!Record_Of(w.partner.off, windows, map->numWindows, sizeof(Window)) ||
            ((const Window*)(image + w.partner.off))->partner.off != self)
            Map_Damaged(r, "window partner not paired");
        if (!Poly_Inside(&w.poly, map, image))
            Map_Damaged(r, "window corners outside their arrays");
        // The shadow test reads the wall a corner names, as it reads it: bit 6 says none,
        // bits 0-5 index the walls of the cell whose list the window is in.
        const Edge* e = (const Edge*)(image + w.poly.edges.off);
        for (udword k = 0; k < w.poly.numEdges; k++)
            if (!(e[k].flags & EDGE_NO_WALL) && (e[k].flags & EDGE_WALL_INDEX) >= c.numWalls)
                Map_Damaged(r, "window corner names no wall of its cell");
        if ((w.poly.flags & POLY_TEXTURED) && w.poly.texture == 0)
            Map_Damaged(r, "textured window without a texture");
    }
    // Walks through a cell's windows take each for one of the cell's own: the shadow test
    // indexes the walls of the cell it walks by the corners of the window it leaves by.
    for (dword i = 0; i < map->numCells; i++)
    {
        udword self = cells + (udword)i * sizeof(Cell);
        const Window* listed = (const Window*)(image + cell[i].windows.off);
        for (dword k = 0; k < cell[i].numWindows; k++)
            if (listed[k].cell.off != self)
                Map_Damaged(r, "window in a cell's list names another cell");
    }
    const Wall* wall = (const Wall*)(image + walls);
    for (dword i = 0; i < map->numWalls; i++)
    {
        if (!Poly_Inside(&wall[i], map, image))
            Map_Damaged(r, "wall corners outside their arrays");
        if ((wall[i].flags & POLY_TEXTURED) && wall[i].texture == 0)
            Map_Damaged(r, "textured wall without a texture");
    }
}

Map* Map_Load(Resource mapRes)
{
    if (mapRes == 0)
        return nullptr;
    Resource_Lock(mapRes);
    bool resident = mapRes > 0 && mapRes < g_numResources && g_resPointers[mapRes];
    if (!resident)
        Resource_Check_Type(mapRes, RES_TYPE_MAP, MAP_TYPE_NAME); // a texture page is no map
    Map* map = (Map*)Resource_Get(mapRes, RES_TYPE_MAP, MAP_TYPE_NAME);
    // The record carries no mark of its remap: an image is remapped exactly when it was just
    // read, after its check, and a resident one is already in pointers.
    if (!resident)
    {
        Map_Check(map, (udword)g_resData[mapRes].size, mapRes);
        Map_Remap(map, (dword)Mem32_Offset(map));
        for (dword i = 0; i < map->numWindows; i++)
            map->windows[i].lastRender = WINDOW_UNSTAMPED;
    }
    return map;
}

void Map_Unload(Map* map, Resource mapRes)
{
    if (!map || mapRes == 0)
        return;
    // Once unlocked the budget may free the image under the render list.
    Map_Forget_Render(map);
    Resource_Unlock(mapRes);
}

Resource Map_Resource(const Map* map)
{
    for (Resource r = 1; map && r < g_numResources; r++)
        if (g_resPointers[r] == map)
            return r;
    return 0;
}

bool Map_Has_Cell(const Map* map, const Cell* cell)
{
    return map && cell && cell >= map->cells.get() && cell < map->cells.get() + map->numCells;
}

void Map_Forget_Render(const Map* map)
{
    if (map && map != s_listMap)
        return;
    // A walk stamps only partners of the windows of the cells it lists: unstamped, no window
    // keeps a 16-bit stamp that a walk 65536 stamps later would take for its own.
    for (Cell* c = g_renderCells; c; c = c->next)
    {
        c->clip = nullptr;
        for (dword i = 0; i < c->numWindows; i++)
            c->windows[i].partner->lastRender = WINDOW_UNSTAMPED;
    }
    g_renderCells = nullptr;
    s_listMap = nullptr;
}

ClipRect* Map_Make_ClipRect(const Rect* rect, dword sortTag)
{
    // Taken from a pool emptied as a whole by Map_Render_Init, so no rectangle is freed singly and
    // none may be kept past the next render.
    ClipRect* c = (ClipRect*)Transient_Alloc(g_mapTrans, sizeof(ClipRect));
    c->bounds = *rect;
    c->sortTag = (ubyte)sortTag;
    c->next = nullptr;
    return c;
}

// Appends at the tail: prev is the link to fill, at first g_renderCells itself, and the returned
// address of the new cell's next link is what the caller passes next time.
Ptr32<Cell>* Cell_Link_Render(Cell* cell, Ptr32<Cell>* prev, const Rect* rect, dword tag)
{
    cell->lastRender = g_renderCount;
    cell->next = nullptr;
    *prev = cell;
    cell->clip = Map_Make_ClipRect(rect, tag);
    return &cell->next;
}

void Map_Render_Init()
{
    g_currentGroup = nullptr;
    Transient_Reset(g_mapTrans);
    Map_Forget_Render(nullptr);
    g_mapNumCellsRendered = 0;
    g_lightRestrict = g_mapRestrict;
    Light_Set_Horizon(g_minHorizon, g_farClipDistance);
}

void Map_Render_Request(Map* map, Cell* source, const Transform* camToWorld, Rect* rect)
{
    g_camToLocal = *camToWorld;
    Map_Render_Request_New(map, source ? source : map->cells.get(), rect);
}

void Map_Render_Request_New(Map* map, Cell* src, Rect* initRect)
{
    Map_Render_Init();
    if (!src)
        return;
    s_listMap = map;
    g_renderCount++;
    Ptr32<Cell>* tail = Cell_Link_Render(src, &g_renderCells, initRect, MAP_FIRST_TAG);
    const Vec& cam = g_camToLocal.t;
    // The list grows while it is walked: cells linked at the tail below are reached later because
    // cell->next is read after the body, which gives a breadth-first spread from the source.
    for (Cell* cell = g_renderCells; cell; cell = cell->next)
    {
        g_colour = (uword)((cell - map->cells.get()) * 16 + 14);
        Cell_Render(cell);
        g_mapNumCellsRendered++;
        ClipRect* clip = cell->clip;
        for (dword i = 0; i < cell->numWindows; i++)
        {
            Window* win = &cell->windows[i];
            // Already crossed from the other side in this render. The stamp goes on the partner
            // below, even when the measuring then fails.
            if (win->lastRender == g_renderCount)
                continue;
            Scalar d = Poly_Point_Dist(&win->poly, &cam);
            if (d < 0)
                continue;
            // Close to an opening its projection is useless and the whole rectangle goes on;
            // a closed window is measured anyway, for its fill, and never passed.
            bool near = d < MAP_NEAR_WINDOW && (win->flags & WINDOW_OPEN);
            Rect r;
            const Rect* pass = &r;
            Window* partner = win->partner;
            partner->lastRender = g_renderCount;
            if (!near && !Window_Clip_Rect(&r, win))
                continue;
            if (near || (win->flags & WINDOW_FULL_CLIP))
                pass = &clip->bounds;
            Cell* target = partner->cell;
            // Membership by the rectangle: cells of an earlier list lost theirs in the reset,
            // whatever their stamps say.
            if (target->clip)
                Rect_Combine(&target->clip->bounds, &target->clip->bounds, pass);
            else
            {
                // The tag grows by one step per window crossed and is held at 255, since it is
                // stored in a ubyte, where 260 would become 4.
                dword tag = clip->sortTag + MAP_TAG_STEP;
                tail = Cell_Link_Render(target, tail, pass, tag > 255 ? 255 : tag);
            }
        }
    }
}

// Screen position of a camera-space point at 32 bits, for rectangles that must not wrap.
static void Widen(Rect* rect, dword x, dword y)
{
    if (x < rect->x0)
        rect->x0 = x;
    if (x > rect->x1)
        rect->x1 = x;
    if (y < rect->y0)
        rect->y0 = y;
    if (y > rect->y1)
        rect->y1 = y;
}

// A crossing point projected at the near plane and pushed 100 times as far from the centre,
// held within the starting bounds of a rectangle so that the product cannot wrap.
static dword Push_Out(dword s, dword origin)
{
    // With origin 320, a crossing at 350 goes out to 320 + 30 * 100 = 3320, and one at 10 to
    // -30680.
    int64_t p = (int64_t)origin + ((int64_t)s - origin) * 100;
    if (p > 100000000)
        p = 100000000;
    if (p < -100000000)
        p = -100000000;
    return (dword)p;
}

// Measures a window on screen, fills it if needed, and returns true if the view may go on through
// it. It changes g_lightSet and g_clipRect, so code that draws afterwards has to set its own.
bool Window_Clip_Rect(Rect* rect, Window* win)
{
    Poly* p = &win->poly;
    Cell* home = win->cell;
    if (win->flags & WINDOW_FILLED)
    {
        if (p->texture != 0)
            p->flags = 0x67;
        // Static lights may still hold the context of the last part drawn with them.
        g_lightSet = home->lights;
        LightSet_Restore_Context(g_lightSet);
    }
    else
    {
        p->flags = 0;
        g_lightSet = nullptr;
    }
    Poly_Transform_Light(p);
    ClipRect* hc = home->clip;
    Rect* bounds = hc ? &hc->bounds : &g_clipBounds;
    g_clipRect = bounds;
    ubyte andO, orO;
    Poly_Force_Outcodes(p, &andO, &orO);
    if (andO & OUT_NEAR)
        return false;

    rect->x0 = rect->y0 = 100000000;
    rect->x1 = rect->y1 = -100000000;
    Scalar nearest = 10000000;
    const Scalar n = g_nearClipDistance;
    Edge* e = p->edges;
    for (udword c = 0; c < p->numEdges; c++)
    {
        const Vec& a = e[c].vert->cameraPos;
        const Vec& b = e[c + 1 < p->numEdges ? c + 1 : 0].vert->cameraPos;
        dword da = Sub32(a.z, n), db = Sub32(b.z, n);
        if (a.z < nearest)
            nearest = a.z;
        // A corner on the near plane projects as well as one beyond it.
        if (da >= 0)
        {
            dword sx, sy;
            Project_Point(a.x, a.y, a.z, &sx, &sy);
            Widen(rect, sx, sy);
        }
        // This edge crosses the near plane. The signs differ, so the divisor cannot be zero: da =
        // 100 and db = -300 give r = 100 / 400, a quarter of the way from a to b.
        if ((da < 0) != (db < 0))
        {
            dword r = ddiv_dword(da, Sub32(da, db));
            dword x = Add32(a.x, dmul_dword(Sub32(b.x, a.x), r));
            dword y = Add32(a.y, dmul_dword(Sub32(b.y, a.y), r));
            dword sx, sy;
            Project_Point(x, y, n, &sx, &sy);
            // The part of the window nearer than the near plane spreads outward on screen, so
            // pushing the crossing out makes the rectangle cover it; the clip below trims the
            // excess.
            Widen(rect, Push_Out(sx, g_xOrigin), Push_Out(sy, g_yOrigin));
        }
    }
    if (!Clip2_Clip_Rect(rect, rect, bounds))
        return false;

    dword tag = hc ? hc->sortTag : 0;
    // Too far means deeper than g_mapMaxDepth, or beyond the far clip even at the nearest corner.
    // An open window in that state is filled with flat colour 1 and ends the view there.
    bool tooFar = tag > g_mapMaxDepth || nearest > g_farClipDistance;
    if ((win->flags & WINDOW_FILLED) || tooFar)
    {
        ubyte flags = p->flags, colour = p->colour;
        p->flags = 0;
        p->colour = 1;
        g_mipMapShift = 0;
        Poly_Clip3d(p);
        g_clipRect = bounds;
        g_sortTag = (ubyte)tag;
        Poly2_End();
        p->colour = colour;
        p->flags = flags;
    }
    return (win->flags & WINDOW_OPEN) && !tooFar;
}

// Draws a cell's walls inside its clip rectangle. A cell below g_mapMinDepth is skipped here,
// though the caller still follows its windows.
void Cell_Render(Cell* cell)
{
    ClipRect* clip = cell->clip;
    if (!clip || clip->sortTag < g_mapMinDepth)
        return;
    // Only the dynamic lights shine at draw time: static light is in the corners' gStatic.
    LightSet* lights = cell->lights;
    // Cuts the light list at its first static light while the walls are drawn, which relies on
    // dynamic lights coming first. A static first light gives a null head, and a list without one
    // is used whole. No return may be added before the link is mended at the end.
    LightSet* cut = lights;
    while (cut && !(cut->light->flags & LIGHT_STATIC))
        cut = cut->next;
    LightSet* head = cut == lights ? nullptr : lights;
    if (cut && cut->prev)
        cut->prev->next = nullptr;
    LightSet_Restore_Context(head);
    g_clipRect = &clip->bounds;
    g_sortTag = clip->sortTag;
    const Vec& cam = g_camToLocal.t;
    bool flat = (g_mapRenderMode & MAP_RENDER_FLAT) != 0;
    for (dword i = 0; i < cell->numWalls; i++)
    {
        Wall* wall = &cell->walls[i];
        ubyte flags = wall->flags, colour = wall->colour;
        if (flat)
        {
            wall->flags = 0;
            wall->colour = (ubyte)(g_colour - (uword)(i % 13));
        }
        g_lightSet = head;
        // Walls seen from behind or edge-on are skipped before their corners are transformed.
        // Flags and colour are restored here too because flat drawing has already changed them.
        if (Poly_Point_Dist(wall, &cam) < 1)
        {
            wall->visMask &= ~VIS_FACING;
            wall->flags = flags;
            wall->colour = colour;
            continue;
        }
        wall->visMask |= VIS_FACING;
        Scalar nearest = 100000000, farthest = -100000000;
        Edge* e = wall->edges;
        for (udword c = 0; c < wall->numEdges; c++)
        {
            Vert* v = e[c].vert;
            Vert_Transform_Project(v);
            Scalar z = v->cameraPos.z;
            if (z < nearest)
                nearest = z;
            if (z > farthest)
                farthest = z;
            // The cap from this corner's own depth: the vertex's scratch shade may have been
            // rewritten by a window measured since it was transformed.
            dword g = Add32(LightSet_Apply(head, &v->pos, &wall->plane.normal), (word)e[c].gStatic);
            // The sum stays at 32 bits until it has been limited; narrowing it earlier could wrap
            // a bright corner to a dark one.
            e[c].g = (ubyte)Light_Fade_Level(g, z);
        }
        g_mipMapShift = Poly_Mip_Level(wall->mipMapFactor, nearest, farthest);
        Poly_Clip3d(wall);
        Poly2_End();
        wall->flags = flags;
        wall->colour = colour;
    }
    if (cut && cut->prev)
        cut->prev->next = cut;
}
