#include "flight.h"

#include <cmath>

#include "devices/timer.h"
#include "engine/camera.h"
#include "engine/groups.h"
#include "render3d/map.h"

bool g_flightFree = false;

namespace {

constexpr double RADIUS = FLIGHT_RADIUS;
// No step moves the centre more than half the radius, so it never jumps a wall's whole depth.
constexpr double STEP = FLIGHT_RADIUS / 2;
constexpr int RESOLVE_PASSES = 4;

dword g_lastTick = -1;

struct D3
{
    double x, y, z;
};

D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
D3 Of(const Vec& v) { return {(double)v.x, (double)v.y, (double)v.z}; }

double Plane_Side(const Poly* p, D3 c)
{
    const Plane& pl = p->plane;
    D3 n = {pl.normal.x / 16384.0, pl.normal.y / 16384.0, pl.normal.z / 16384.0};
    return Dot(c - Of(pl.pos), n);
}

// The nearest point of a convex polygon to c and its distance; false when c is behind the
// polygon's plane (a surface is met from its front only).
bool Nearest(const Poly* p, D3 c, D3* at, double* dist)
{
    const Plane& pl = p->plane;
    D3 n = {pl.normal.x / 16384.0, pl.normal.y / 16384.0, pl.normal.z / 16384.0};
    double d = Dot(c - Of(pl.pos), n);
    if (d < 0 || d >= RADIUS || p->numEdges < 3)
        return false;
    D3 q = c - n * d;
    udword count = p->numEdges;
    int sign = 0;
    bool inside = true;
    for (udword i = 0; i < count && inside; i++)
    {
        D3 a = Of(p->edges[i].vert->pos), b = Of(p->edges[(i + 1) % count].vert->pos);
        double s = Dot(Cross(b - a, q - a), n);
        int sg = s > 0 ? 1 : (s < 0 ? -1 : 0);
        if (sg != 0 && sign != 0 && sg != sign)
            inside = false;
        if (sg != 0)
            sign = sg;
    }
    if (inside)
    {
        *at = q;
        *dist = d;
        return true;
    }
    double best = 1e300;
    for (udword i = 0; i < count; i++)
    {
        D3 a = Of(p->edges[i].vert->pos), b = Of(p->edges[(i + 1) % count].vert->pos);
        D3 ab = b - a;
        double len2 = Dot(ab, ab);
        double t = len2 > 0 ? Dot(c - a, ab) / len2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        D3 e = a + ab * t;
        double d2 = Dot(c - e, c - e);
        if (d2 < best)
        {
            best = d2;
            *at = e;
        }
    }
    *dist = std::sqrt(best);
    return true;
}

// Pushes c out of one surface; true when it was inside the sphere.
bool Push(const Poly* p, D3* c)
{
    D3 at = *c;
    double dist;
    if (!Nearest(p, *c, &at, &dist) || dist >= RADIUS)
        return false;
    D3 away = *c - at;
    if (dist < 1e-9)
    {
        const Plane& pl = p->plane;
        away = {pl.normal.x / 16384.0, pl.normal.y / 16384.0, pl.normal.z / 16384.0};
        dist = 0;
    }
    else
        away = away * (1 / dist);
    *c = *c + away * (RADIUS - dist);
    return true;
}

// What a cell shows the sphere: its walls and the windows it may not pass.
bool Push_Cell(const Cell* cell, D3* c)
{
    bool touched = false;
    for (dword i = 0; i < cell->numWalls; i++)
        touched = Push(&cell->walls[i], c) || touched;
    for (dword i = 0; i < cell->numWindows; i++)
        if (!Window_Passable(&cell->windows[i]))
            touched = Push(&cell->windows[i].poly, c) || touched;
    return touched;
}

bool Resolve(const Cell* cell, D3* c)
{
    bool touched = false;
    for (int pass = 0; pass < RESOLVE_PASSES; pass++)
    {
        bool any = Push_Cell(cell, c);
        // Reaching through an opening, the sphere meets the next cell's surfaces too.
        for (dword i = 0; i < cell->numWindows; i++)
        {
            const Window* w = &cell->windows[i];
            if (Window_Passable(w) && Plane_Side(&w->poly, *c) < RADIUS)
                any = Push_Cell(w->partner->cell, c) || any;
        }
        touched = touched || any;
        if (!any)
            break;
    }
    return touched;
}

// The cell the centre has moved into: through a passable window it has gone behind, or the
// same cell. Null when it went behind a wall or a closed window (the step is refused).
const Cell* Follow(const Cell* cell, D3 c)
{
    for (dword i = 0; i < cell->numTestWalls; i++)
        if (Plane_Side(&cell->walls[i], c) < 0)
            return nullptr;
    for (dword i = 0; i < cell->numWindows; i++)
    {
        const Window* w = &cell->windows[i];
        if (Plane_Side(&w->poly, c) < 0)
            return Window_Passable(w) ? w->partner->cell.get() : nullptr;
    }
    return cell;
}

bool Cell_Holds(const Cell* cell, const Vec& p)
{
    for (dword i = 0; i < cell->numTestWalls; i++)
        if (Poly_Point_Dist(&cell->walls[i], &p) < 0)
            return false;
    for (dword i = 0; i < cell->numWindows; i++)
        if (Poly_Point_Dist(&cell->windows[i].poly, &p) < 0)
            return false;
    return true;
}

} // namespace

bool Window_Passable(const Window* w)
{
    // A full clip only widens what the walk hands on; the opening itself is as open as any.
    return (w->flags & WINDOW_OPEN) && !(w->flags & WINDOW_FILLED);
}

Cell* Flight_Move(const Map* map, Cell* cell, Vec from, Vec* to)
{
    if (!cell || !Map_Has_Cell(map, cell) || !Cell_Holds(cell, from))
    {
        Sphere s = {from, 0};
        cell = Map_Find_Cell(map, &s);
    }
    if (!cell)
        return nullptr;
    D3 c = Of(from), goal = Of(*to);
    D3 move = goal - c;
    double len = std::sqrt(Dot(move, move));
    int steps = (int)std::ceil(len / STEP);
    if (steps < 1)
        steps = 1;
    const Cell* at = cell;
    bool touched = Resolve(at, &c);
    for (int k = 1; k <= steps; k++)
    {
        // Each step aims at the same share of the move: what a surface took is not made up.
        D3 next = c + move * (1.0 / steps);
        touched = Resolve(at, &next) || touched;
        const Cell* into = Follow(at, next);
        if (!into)
        {
            touched = true;
            break;
        }
        // A second opening in the same step is left to the next one.
        const Cell* beyond = into != at ? Follow(into, next) : into;
        if (!beyond)
        {
            touched = true;
            break;
        }
        at = into;
        c = next;
    }
    if (touched)
        *to = {(Scalar)std::lround(c.x), (Scalar)std::lround(c.y), (Scalar)std::lround(c.z)};
    Sphere s = {*to, 0};
    Cell* end = Map_Maintain_Simple((Cell*)at, &s);
    return end;
}

void Flight_Start() { g_lastTick = -1; }

void Flight_Pace(bool byFrame)
{
    dword now = g_totalTime.load();
    dword ticks = g_lastTick < 0 ? 1 : Sub32(now, g_lastTick);
    g_lastTick = now;
    if (byFrame)
    {
        g_camSpeedStep = CAM_SPEED_STEP;
        return;
    }
    // A stall (a window dragged, a breakpoint) is not a burst of speed.
    ticks = ticks < 0 ? 0 : (ticks > 25 ? 25 : ticks);
    g_camSpeedStep = Mul32(CAM_SPEED_STEP, ticks);
}

void Flight_Constrain(Group* camGroup, const Map* map, Vec from)
{
    if (g_flightFree || !map)
        return;
    Vec to = camGroup->pos;
    if (to.x == from.x && to.y == from.y && to.z == from.z)
        return;
    Cell* cell = Flight_Move(map, camGroup->cell, from, &to);
    // A fast move may cross two openings in a frame, and cell tracking follows one a frame.
    if (cell)
        camGroup->cell = cell;
    camGroup->pos = to;
    camGroup->toParent.t = to;
}
