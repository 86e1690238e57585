// Small maps built in code for the map tests: axis-aligned box cells joined by openings where
// two boxes touch. Every face becomes a test wall, or, when an opening lies on it, a window
// and the wall pieces around the opening after the test walls. Polygons face into their
// cell, vertices are shared, partners use the same vertices in reverse order and each window
// corner names the wall of its cell that borders its side (0x40 when only coplanar pieces
// do). The image is the stored form (offsets); Build() gives a remapped copy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "geometry_fixture.h"
#include "render3d/map.h"
#include "services/memory.h"
#include "services/safe.h"

class MapMaker
{
  public:
    struct Box
    {
        Vec lo, hi;
    };

    ubyte wallFlags = POLY_GOURAUD;

    dword Add_Cell(Vec lo, Vec hi)
    {
        boxes.push_back({lo, hi});
        return (dword)boxes.size() - 1;
    }

    // An opening where boxes a and b touch: the overlap of their touching faces.
    dword Add_Opening(dword a, dword b, udword flags = WINDOW_OPEN)
    {
        openings.push_back({a, b, flags});
        return (dword)openings.size() - 1;
    }

    // The stored image: header, cells, vertices, corners, windows, walls, with offsets.
    std::vector<ubyte> Image()
    {
        Lay_Out();
        udword cellsOff = sizeof(Map);
        udword vertsOff = cellsOff + (udword)(sizeof(Cell) * cells.size());
        udword edgesOff = vertsOff + (udword)(sizeof(Vert) * verts.size());
        udword winOff = edgesOff + (udword)(sizeof(Edge) * edges.size());
        udword wallsOff = winOff + (udword)(sizeof(Window) * windows.size());
        udword size = wallsOff + (udword)(sizeof(Wall) * walls.size());
        std::vector<ubyte> img(size, 0);
        Map m = {};
        m.numCells = (dword)cells.size();
        m.cells.off = cellsOff;
        m.numVerts = (dword)verts.size();
        m.verts.off = vertsOff;
        m.numEdges = (dword)edges.size();
        m.edges.off = edgesOff;
        m.numWindows = (dword)windows.size();
        m.windows.off = winOff;
        m.numWalls = (dword)walls.size();
        m.walls.off = wallsOff;
        std::memcpy(img.data(), &m, sizeof m);
        for (size_t i = 0; i < cells.size(); i++)
        {
            Cell c = cells[i].rec;
            c.walls.off = wallsOff + (udword)sizeof(Wall) * cells[i].firstWall;
            c.windows.off = winOff + (udword)sizeof(Window) * cells[i].firstWindow;
            std::memcpy(&img[cellsOff + sizeof(Cell) * i], &c, sizeof c);
        }
        std::memcpy(&img[vertsOff], verts.data(), sizeof(Vert) * verts.size());
        for (size_t i = 0; i < edges.size(); i++)
        {
            Edge e = edges[i].rec;
            e.vert.off = vertsOff + (udword)sizeof(Vert) * edges[i].vert;
            std::memcpy(&img[edgesOff + sizeof(Edge) * i], &e, sizeof e);
        }
        for (size_t i = 0; i < windows.size(); i++)
        {
            Window w = windows[i].rec;
            w.partner.off = winOff + (udword)sizeof(Window) * windows[i].partner;
            w.cell.off = cellsOff + (udword)sizeof(Cell) * windows[i].cell;
            w.poly.edges.off = edgesOff + (udword)sizeof(Edge) * windows[i].firstEdge;
            std::memcpy(&img[winOff + sizeof(Window) * i], &w, sizeof w);
        }
        for (size_t i = 0; i < walls.size(); i++)
        {
            Wall w = walls[i].rec;
            w.edges.off = edgesOff + (udword)sizeof(Edge) * walls[i].firstEdge;
            std::memcpy(&img[wallsOff + sizeof(Wall) * i], &w, sizeof w);
        }
        return img;
    }

    // A remapped copy in engine memory; free it with Safe_Free.
    Map* Build()
    {
        std::vector<ubyte> img = Image();
        Map* map = (Map*)Safe_Malloc((udword)img.size());
        std::memcpy(map, img.data(), img.size());
        Map_Remap(map, (dword)Mem32_Offset(map));
        return map;
    }

  private:
    struct Opening
    {
        dword a, b;
        udword flags;
    };
    struct Rect3 // an axis-aligned rectangle on the plane axis = at
    {
        int axis;
        Scalar at;
        Scalar lo[2], hi[2]; // the other two axes, in increasing axis order
    };
    struct CellRec
    {
        Cell rec;
        dword firstWall, firstWindow;
    };
    struct EdgeRec
    {
        Edge rec;
        dword vert;
    };
    struct PolyRec
    {
        Wall rec;
        dword firstEdge;
    };
    struct WinRec
    {
        Window rec;
        dword partner, cell, firstEdge;
    };

    std::vector<Box> boxes;
    std::vector<Opening> openings;
    std::vector<CellRec> cells;
    std::vector<Vert> verts;
    std::vector<EdgeRec> edges;
    std::vector<WinRec> windows;
    std::vector<PolyRec> walls;
    std::map<std::tuple<Scalar, Scalar, Scalar>, dword> vertIndex;

    static Scalar Get(const Vec& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
    static void Set(Vec& v, int axis, Scalar s) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = s; }

    dword Vert_Of(const Vec& p)
    {
        auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = vertIndex.find(key);
        if (it != vertIndex.end())
            return it->second;
        Vert v = {};
        v.pos = p;
        verts.push_back(v);
        vertIndex[key] = (dword)verts.size() - 1;
        return (dword)verts.size() - 1;
    }

    // The four corners of a rectangle, in an order that faces `inside`.
    std::vector<Vec> Corners(const Rect3& r, const Vec& inside)
    {
        int u = r.axis == 0 ? 1 : 0, w = r.axis == 2 ? 1 : 2;
        std::vector<Vec> c(4);
        Scalar us[4] = {r.lo[0], r.hi[0], r.hi[0], r.lo[0]};
        Scalar ws[4] = {r.lo[1], r.lo[1], r.hi[1], r.hi[1]};
        for (int i = 0; i < 4; i++)
        {
            Set(c[i], r.axis, r.at);
            Set(c[i], u, us[i]);
            Set(c[i], w, ws[i]);
        }
        // With the corners u-w counter-clockwise the computed normal points along the axis
        // for x and z and against it for y: reverse when that is away from the inside.
        Poly p = Probe(c);
        Vec m = p.plane.pos;
        dword dot = (inside.x - m.x) * (p.plane.normal.x >> 4) +
                    (inside.y - m.y) * (p.plane.normal.y >> 4) +
                    (inside.z - m.z) * (p.plane.normal.z >> 4);
        if (dot < 0)
            std::swap(c[1], c[3]);
        return c;
    }

    // The plane of a corner list, by the engine's own measure.
    static Poly Probe(const std::vector<Vec>& c)
    {
        Vert v[4] = {};
        Edge e[4] = {};
        for (int i = 0; i < 4; i++)
        {
            v[i].pos = c[i];
            e[i].vert = nullptr;
        }
        // Poly_Compute_Normal reads corners through engine pointers: use engine memory.
        Vert* ev = (Vert*)Safe_Malloc(sizeof v);
        Edge* ee = (Edge*)Safe_Malloc(sizeof e);
        std::memcpy(ev, v, sizeof v);
        for (int i = 0; i < 4; i++)
        {
            ee[i] = {};
            ee[i].vert = &ev[i];
        }
        Poly p = {};
        p.numEdges = 4;
        p.edges = ee;
        Poly_Compute_Normal(&p);
        Safe_Free(ee);
        Safe_Free(ev);
        return p;
    }

    PolyRec Make_Poly(const std::vector<Vec>& c, ubyte flags, ubyte colour)
    {
        PolyRec pr = {};
        pr.firstEdge = (dword)edges.size();
        for (const Vec& p : c)
        {
            EdgeRec e = {};
            e.vert = Vert_Of(p);
            edges.push_back(e);
        }
        Poly p = Probe(c);
        pr.rec.plane = p.plane;
        pr.rec.visMask = p.visMask;
        pr.rec.flags = flags;
        pr.rec.colour = colour;
        pr.rec.shade = 100;
        pr.rec.numEdges = 4;
        return pr;
    }

    // The face of box `b` on `axis` at its low (side 0) or high end.
    static Rect3 Face(const Box& b, int axis, int side)
    {
        int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
        Rect3 r;
        r.axis = axis;
        r.at = Get(side ? b.hi : b.lo, axis);
        r.lo[0] = Get(b.lo, u);
        r.hi[0] = Get(b.hi, u);
        r.lo[1] = Get(b.lo, w);
        r.hi[1] = Get(b.hi, w);
        return r;
    }

    // Where boxes a and b touch: the face of a, its side, and the overlap.
    bool Touch(dword a, dword b, int* side, Rect3* hole)
    {
        for (int axis = 0; axis < 3; axis++)
            for (int s = 0; s < 2; s++)
            {
                Rect3 fa = Face(boxes[a], axis, s), fb = Face(boxes[b], axis, 1 - s);
                if (fa.at != fb.at)
                    continue;
                Rect3 o = fa;
                for (int k = 0; k < 2; k++)
                {
                    o.lo[k] = std::max(fa.lo[k], fb.lo[k]);
                    o.hi[k] = std::min(fa.hi[k], fb.hi[k]);
                }
                if (o.lo[0] < o.hi[0] && o.lo[1] < o.hi[1])
                {
                    *side = axis * 2 + s;
                    *hole = o;
                    return true;
                }
            }
        return false;
    }

    static Vec Centre(const Box& b)
    {
        return {(b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2};
    }

    // A segment lies on a wall's rectangle: both ends in its plane and inside its bounds.
    static bool On_Rect(const Rect3& r, const Vec& p)
    {
        int u = r.axis == 0 ? 1 : 0, w = r.axis == 2 ? 1 : 2;
        return Get(p, r.axis) == r.at && Get(p, u) >= r.lo[0] && Get(p, u) <= r.hi[0] &&
               Get(p, w) >= r.lo[1] && Get(p, w) <= r.hi[1];
    }

    void Lay_Out()
    {
        cells.clear();
        verts.clear();
        edges.clear();
        windows.clear();
        walls.clear();
        vertIndex.clear();
        // Per cell and face: the openings on it and their holes.
        std::vector<std::array<std::vector<std::pair<dword, Rect3>>, 6>> holes(boxes.size());
        for (size_t i = 0; i < openings.size(); i++)
        {
            int side;
            Rect3 hole;
            EXPECT_TRUE(Touch(openings[i].a, openings[i].b, &side, &hole)) << "opening " << i;
            holes[openings[i].a][side].push_back({(dword)i, hole});
            holes[openings[i].b][side ^ 1].push_back({(dword)i, hole});
        }
        std::vector<std::vector<dword>> winOf(openings.size());
        for (size_t ci = 0; ci < boxes.size(); ci++)
        {
            const Box& b = boxes[ci];
            Vec in = Centre(b);
            CellRec cr = {};
            cr.rec.centroid = in;
            cr.firstWall = (dword)walls.size();
            cr.firstWindow = (dword)windows.size();
            std::vector<Rect3> wallRects;
            for (int f = 0; f < 6; f++)
                if (holes[ci][f].empty())
                {
                    Rect3 r = Face(b, f / 2, f % 2);
                    walls.push_back(Make_Poly(Corners(r, in), wallFlags, (ubyte)(16 + f)));
                    wallRects.push_back(r);
                }
            cr.rec.numTestWalls = (dword)wallRects.size();
            for (int f = 0; f < 6; f++)
            {
                if (holes[ci][f].empty())
                    continue;
                // The face cut on a grid along every hole's edges; cells outside the holes
                // are the pieces.
                Rect3 face = Face(b, f / 2, f % 2);
                std::vector<Scalar> cut[2];
                for (int k = 0; k < 2; k++)
                {
                    cut[k] = {face.lo[k], face.hi[k]};
                    for (auto& h : holes[ci][f])
                        cut[k].insert(cut[k].end(), {h.second.lo[k], h.second.hi[k]});
                    std::sort(cut[k].begin(), cut[k].end());
                    cut[k].erase(std::unique(cut[k].begin(), cut[k].end()), cut[k].end());
                }
                for (size_t i = 0; i + 1 < cut[0].size(); i++)
                    for (size_t j = 0; j + 1 < cut[1].size(); j++)
                    {
                        Rect3 p = face;
                        p.lo[0] = cut[0][i];
                        p.hi[0] = cut[0][i + 1];
                        p.lo[1] = cut[1][j];
                        p.hi[1] = cut[1][j + 1];
                        bool inHole = false;
                        for (auto& h : holes[ci][f])
                            inHole |= p.lo[0] >= h.second.lo[0] && p.hi[0] <= h.second.hi[0] &&
                                      p.lo[1] >= h.second.lo[1] && p.hi[1] <= h.second.hi[1];
                        if (!inHole)
                        {
                            walls.push_back(Make_Poly(Corners(p, in), wallFlags, (ubyte)(16 + f)));
                            wallRects.push_back(p);
                        }
                    }
            }
            cr.rec.numWalls = (dword)walls.size() - cr.firstWall;
            for (int f = 0; f < 6; f++)
                for (auto& h : holes[ci][f])
                {
                    dword o = h.first;
                    WinRec w = {};
                    w.cell = (dword)ci;
                    w.rec.flags = openings[o].flags;
                    std::vector<Vec> c = Corners(h.second, in);
                    PolyRec pr = Make_Poly(c, 0, 1);
                    w.rec.poly = pr.rec;
                    w.firstEdge = pr.firstEdge;
                    // Each side names a wall of this cell across the opening's plane that
                    // holds it.
                    for (int k = 0; k < 4; k++)
                    {
                        const Vec &p = c[k], &q = c[(k + 1) % 4];
                        ubyte flag = EDGE_NO_WALL;
                        for (size_t wi = 0; wi < wallRects.size(); wi++)
                            if (wallRects[wi].axis != f / 2 && On_Rect(wallRects[wi], p) &&
                                On_Rect(wallRects[wi], q))
                            {
                                flag = (ubyte)wi;
                                break;
                            }
                        edges[pr.firstEdge + k].rec.flags = flag;
                    }
                    winOf[o].push_back((dword)windows.size());
                    windows.push_back(w);
                }
            cr.rec.numWindows = (dword)windows.size() - cr.firstWindow;
            cells.push_back(cr);
        }
        for (auto& pair : winOf)
        {
            EXPECT_EQ(pair.size(), 2u);
            if (pair.size() != 2)
                continue;
            windows[pair[0]].partner = pair[1];
            windows[pair[1]].partner = pair[0];
        }
        // Partners share the opening's vertices in reverse order, as built from one hole.
    }
};

// The map module on top of the geometry fixture.
// Room A, a doorway D (x -10..10, y -50..10) through the wall at z = 100 and room B beyond it.
inline MapMaker Two_Rooms()
{
    MapMaker m;
    dword a = m.Add_Cell({-50, -50, 0}, {50, 50, 100});
    dword d = m.Add_Cell({-10, -50, 100}, {10, 10, 110});
    dword b = m.Add_Cell({-50, -50, 110}, {50, 50, 210});
    m.Add_Opening(a, d);
    m.Add_Opening(d, b);
    return m;
}

// Rooms A and B side by side and room C along both: each pair joined, B to C by an opening
// with `bcFlags`, so C is reached from A directly and through B.
inline MapMaker Three_Rooms(udword bcFlags = WINDOW_OPEN)
{
    MapMaker m;
    dword a = m.Add_Cell({0, 0, 0}, {100, 100, 100});
    dword b = m.Add_Cell({100, 0, 0}, {200, 100, 100});
    dword c = m.Add_Cell({0, 0, 100}, {200, 100, 200});
    m.Add_Opening(a, b);
    m.Add_Opening(a, c);
    m.Add_Opening(b, c, bcFlags);
    return m;
}

class MapTest : public GeometryTest
{
  protected:
    Map* map = nullptr;

    void SetUp() override
    {
        GeometryTest::SetUp();
        Map_Startup();
        g_nearClipDistance = 8;
        Light_Set_Horizon(Sub32(g_farClipDistance, 1), g_farClipDistance);
    }

    void TearDown() override
    {
        Map_Forget_Render(nullptr);
        if (map)
            Safe_Free(map);
        Map_Shutdown();
        GeometryTest::TearDown();
    }

    // The camera at `pos` in world coordinates, turned by `ry` about the vertical (1024 a
    // turn).
    static void Look_From(Scalar x, Scalar y, Scalar z, dword ry = 0, dword rx = 0)
    {
        Matrix_From_Angles(rx, ry, 0, g_camToLocal.m);
        g_camToLocal.t = {x, y, z};
    }

    void Walk(Cell* from)
    {
        RenderQ_Reset();
        Rect screen = clip;
        Map_Render_Request_New(map, from, &screen);
    }

    std::vector<Cell*> List() const
    {
        std::vector<Cell*> v;
        for (Cell* c = g_renderCells; c; c = c->next)
            v.push_back(c);
        return v;
    }

    dword Index(const Cell* c) const { return (dword)(c - map->cells.get()); }
};
