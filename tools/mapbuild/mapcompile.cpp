/*
 * Turns a map description into one flat block of bytes and saves it with links to its textures.
 * The text is parsed into a MapDesc, then Compiler builds solids, openings, walls and windows in
 * that order, and Layout writes them out with offsets in place of pointers. The stages share
 * vectors and refer to each other's entries by index, so their order and the order of the entries
 * must not change. Shapes are compared in whole units, and rounding enters with the centroids,
 * normals and texture coordinates. A failing stage fills the MapError and returns false, which
 * ends the compile.
 */
#include "mapcompile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/pc/outfile.h"
#include "render3d/map.h"
#include "services/memory.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

using namespace mapbuild;

namespace {

// Covers a face whose side was given no surface. It is static because faces and polygons keep
// pointers to it.
const SurfaceDesc s_defaultSurface = {};

// A cell's solid and how its faces are covered.
struct CellGeo
{
    // The corners stay in the order of the description: faces refer to them by index, and so do
    // the line numbers used in error messages.
    std::vector<IVec> pts;
    std::vector<HullFace> faces;
    // Runs parallel to faces. The pointers lead into the description or to the default surface, so
    // the description must outlive the compile.
    std::vector<const SurfaceDesc*> faceSurface;
    std::vector<std::vector<int>> faceOpenings; // openings lying on each face
    IVec lo, hi;
};

// Side 0 is a and side 1 is b throughout. The two cells look at the opening from opposite sides,
// so b's drawing order is poly reversed.
struct OpeningGeo
{
    int cell[2];            // a, then b
    int face[2];            // the face of each cell the opening lies on
    std::vector<IVec> poly; // corners in a's drawing order
};

// A polygon of the image before layout.
struct PolyOut
{
    // Indices into Compiler::verts, in drawing order; flags has one entry for each of them.
    std::vector<int> verts;
    std::vector<ubyte> flags; // corner flags
    IPlane plane;
    const SurfaceDesc* surface;
    bool texture; // linked and drawn textured
    bool wall;
    int line; // for faults of its texture coordinates
};

// One side of an opening as its own cell sees it. Each opening makes two of these, which name each
// other as partner.
struct WindowOut
{
    PolyOut poly;
    int cell = -1;
    int partner = -1; // global window index
    udword flags;
};

struct CellOut
{
    std::vector<PolyOut> walls;
    // The first numTestWalls entries of walls are whole faces without an opening; pieces of cut
    // faces come after them.
    int numTestWalls = 0;
    // The indices of a cell follow each other without a gap. Layout depends on that, since it
    // stores only the first one and the count.
    std::vector<int> windows; // global window indices
    Vec centroid;
};

// Holds the working state of one compile. The description and the error belong to the caller. Cell
// c has the same index in desc.cells, cells, out and cellFaces, and opening o the same index in
// desc.openings and openings.
struct Compiler
{
    const MapDesc& desc;
    MapError* err;
    MapBuildProgress progress;
    std::vector<CellGeo> cells;
    std::vector<OpeningGeo> openings;
    std::vector<CellOut> out;
    std::vector<WindowOut> windows;
    std::vector<IVec> verts;
    std::map<std::tuple<int64_t, int64_t, int64_t>, int> vertIndex;
    // cellFaces[c][k] is the face that wall k of cell c was made from; several walls may share one
    // face once openings have cut it.
    std::vector<std::vector<int>> cellFaces; // the face of each wall of each cell
    std::map<std::string, int> cellIndex;

    Compiler(const MapDesc& d, MapError* e, MapBuildProgress p) : desc(d), err(e), progress(p) {}

    bool Fail(int line, const std::string& msg)
    {
        err->line = line;
        err->message = msg;
        return false;
    }

    void Progress(const char* step, size_t done, size_t total)
    {
        if (progress)
            progress(step, done, total);
    }

    int Find_Cell(const std::string& name)
    {
        auto it = cellIndex.find(name);
        return it == cellIndex.end() ? -1 : it->second;
    }

    // Returns null for an unknown name. The pointer leads into desc.surfaces and is kept by faces
    // and polygons.
    const SurfaceDesc* Find_Surface(const std::string& name)
    {
        for (const SurfaceDesc& s : desc.surfaces)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    static int Side_Of(const IPlane& pl)
    {
        // The outward normal is the inward one reversed; slopes of 45 degrees count as floors
        // and ceilings.
        int64_t ax = std::llabs(pl.n.x), ay = std::llabs(pl.n.y), az = std::llabs(pl.n.z);
        // Inward (0, 1, 0) is a floor, since the solid lies above it. A ramp with inward normal
        // (1, 1, 0) is a floor as well because ties go to y, while (3, 2, 1) is a west face.
        // Between x and z a tie goes to x.
        if (ay >= ax && ay >= az)
            return pl.n.y > 0 ? SIDE_FLOOR : SIDE_CEILING;
        if (ax >= az)
            return pl.n.x > 0 ? SIDE_WEST : SIDE_EAST;
        return pl.n.z > 0 ? SIDE_SOUTH : SIDE_NORTH;
    }

    // Builds each cell's solid in description order, then checks that no two solids overlap. The
    // later stages need both: they use the cell index in several tables at once.
    bool Build_Cells()
    {
        for (size_t i = 0; i < desc.cells.size(); i++)
        {
            const CellDesc& cd = desc.cells[i];
            CellGeo g;
            g.pts = cd.corners;
            int bad = 0;
            // For a bad corner the hull reports its index, which picks the line of that corner
            // instead of the line of the cell.
            switch (Hull_Build(g.pts, &g.faces, &bad))
            {
            case HULL_OK:
                break;
            case HULL_FLAT:
                return Fail(cd.line, "cell " + cd.name + " is flat: its corners lie in one plane");
            case HULL_DUPLICATE:
                return Fail(cd.cornerLines[bad], "cell " + cd.name + " lists a corner twice");
            case HULL_NOT_CORNER:
                return Fail(cd.cornerLines[bad],
                            "cell " + cd.name +
                                " is not convex: this corner lies inside the solid or on a side "
                                "of it");
            }
            for (const HullFace& f : g.faces)
            {
                int side = Side_Of(f.plane);
                const SurfaceDesc* s = &s_defaultSurface;
                // An empty name keeps the default surface. The assignment inside the condition
                // runs only for a name that was given, and a null result is an error.
                if (!cd.surface[side].empty() && !(s = Find_Surface(cd.surface[side])))
                    return Fail(cd.surfaceLine[side], "unknown surface " + cd.surface[side]);
                g.faceSurface.push_back(s);
            }
            // One empty list for each face; Build_Opening fills them and Build_Cell cuts the walls
            // by them.
            g.faceOpenings.resize(g.faces.size());
            g.lo = g.hi = g.pts[0];
            for (IVec p : g.pts)
            {
                g.lo = {std::min(g.lo.x, p.x), std::min(g.lo.y, p.y), std::min(g.lo.z, p.z)};
                g.hi = {std::max(g.hi.x, p.x), std::max(g.hi.y, p.y), std::max(g.hi.z, p.z)};
            }
            cells.push_back(g);
        }
        // Only cells whose bounding boxes overlap need the exact test.
        std::vector<int> order(cells.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = (int)i;
        // Sorting by the low x lets the inner loop stop early: once a box starts at or beyond a's
        // high x, so do all that follow it. Only the index list is sorted, so the cells keep their
        // numbers.
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return cells[a].lo.x < cells[b].lo.x; });
        for (size_t i = 0; i < order.size(); i++)
        {
            Progress("overlap", i, order.size());
            const CellGeo& a = cells[order[i]];
            for (size_t j = i + 1; j < order.size() && cells[order[j]].lo.x < a.hi.x; j++)
            {
                const CellGeo& b = cells[order[j]];
                // Boxes that merely touch are passed over. Rooms at z 0 to 64 and z 64 to 128
                // share the plane z = 64 and are legal neighbours.
                if (b.lo.y >= a.hi.y || a.lo.y >= b.hi.y || b.lo.z >= a.hi.z || a.lo.z >= b.hi.z)
                    continue;
                if (Solids_Overlap(a.pts, a.faces, b.pts, b.faces))
                {
                    // The sweep meets cells in x order, so the indices are put back in description
                    // order; the later cell gets the blame and the earlier one is named as the one
                    // it hits.
                    int x = std::min(order[i], order[j]), y = std::max(order[i], order[j]);
                    return Fail(desc.cells[y].line, "cell " + desc.cells[y].name +
                                                        " overlaps cell " + desc.cells[x].name +
                                                        " (line " +
                                                        std::to_string(desc.cells[x].line) + ")");
                }
            }
        }
        return true;
    }

    // Keeps the corner order of the face. With the frame of the neighbour's plane, which faces the
    // other way, the result winds the wrong way round and the caller has to reverse it.
    std::vector<I2> Face_2D(const CellGeo& g, int f, const PlaneFrame& fr)
    {
        std::vector<I2> q;
        for (int c : g.faces[f].corners)
            q.push_back(Frame_Project(fr, g.pts[c]));
        return q;
    }

    // The face of `cell` on `plane` (facing in), or -1.
    int Face_On(int cell, const IPlane& plane)
    {
        // The comparison is exact and includes the direction, so a face one unit away or facing
        // the other way is no match.
        for (size_t f = 0; f < cells[cell].faces.size(); f++)
            if (cells[cell].faces[f].plane == plane)
                return (int)f;
        return -1;
    }

    // Finds the face of each cell that the opening lies on and its corners in a's drawing order,
    // either by intersecting the two faces or by checking the corners given. Cells must all be
    // built. On success the opening is also entered on both faces, which is what later cuts holes
    // in their walls.
    bool Build_Opening(const OpeningDesc& od)
    {
        int a = Find_Cell(od.a), b = Find_Cell(od.b);
        if (a < 0 || b < 0)
            return Fail(od.line, "opening names an unknown cell " + (a < 0 ? od.a : od.b));
        if (a == b)
            return Fail(od.line, "opening joins cell " + od.a + " to itself");
        const std::string between = " between " + od.a + " and " + od.b;
        OpeningGeo o = {{a, b}, {-1, -1}, {}};
        if (od.shape == OPENING_WHOLE)
        {
            // Takes the first pair of faces that really share an area; the loop ends once face[0]
            // is set.
            for (size_t f = 0; f < cells[a].faces.size() && o.face[0] < 0; f++)
            {
                // Both planes face into their own cell, so a shared wall has opposite ones. For
                // rooms meeting at z = 64, a in front has inward normal (0, 0, -1) and b behind it
                // (0, 0, 1).
                int g = Face_On(b, Plane_Flip(cells[a].faces[f].plane));
                if (g < 0)
                    continue;
                PlaneFrame fr = Frame_Of(cells[a].faces[f].plane);
                std::vector<I2> pa = Face_2D(cells[a], (int)f, fr), pb = Face_2D(cells[b], g, fr);
                // Both faces are projected in a's frame, where b's corners run the other way
                // round; reversing them gives the two polygons the same winding for the
                // intersection.
                std::reverse(pb.begin(), pb.end());
                std::vector<I2> shared;
                if (!Convex_Intersect(pa, pb, &shared))
                    return Fail(od.line, "the face" + between +
                                             " has a corner off whole units: give the opening's "
                                             "corners");
                // Faces in one plane that do not meet, or meet only along a side or at a corner,
                // share no area, so the search goes on with a's next face.
                if (shared.size() < 3)
                    continue;
                for (I2 q : shared)
                {
                    IVec p;
                    // A point that is whole in the plane's two coordinates can still have a
                    // fraction in space on a slanted plane, so this can fail after the
                    // intersection has succeeded.
                    if (!Frame_Lift(fr, q, &p))
                        return Fail(od.line, "the face" + between +
                                                 " has a corner off whole units: give the "
                                                 "opening's corners");
                    o.poly.push_back(p);
                }
                o.face[0] = (int)f;
                o.face[1] = g;
            }
            if (o.face[0] < 0)
                return Fail(od.line, "opening is not on a shared face: cells " + od.a + " and " +
                                         od.b + " share no face");
        }
        else
        {
            std::vector<IVec> pts = od.points;
            if (od.shape == OPENING_RECT)
            {
                IVec lo = pts[0], hi = pts[1];
                // Counts the axes along which the two corners agree: 1 is a rectangle, 0 a box, 2
                // a line and 3 a single point.
                int flat = (lo.x == hi.x) + (lo.y == hi.y) + (lo.z == hi.z);
                if (flat != 1)
                    return Fail(od.line, "rect must be flat along exactly one axis");
                pts.clear();
                for (int i = 0; i < 4; i++)
                {
                    // The two low bits of i choose the low or high end of the two remaining axes.
                    // A rect 0 0 64 32 80 64 gives (0, 0), (32, 0), (0, 80), (32, 80) at z = 64.
                    // That is a zigzag and not a walk round the edge; the hull below puts it in
                    // order.
                    int64_t u = i & 1, v = (i >> 1) & 1;
                    if (lo.x == hi.x)
                        pts.push_back({lo.x, u ? hi.y : lo.y, v ? hi.z : lo.z});
                    else if (lo.y == hi.y)
                        pts.push_back({u ? hi.x : lo.x, lo.y, v ? hi.z : lo.z});
                    else
                        pts.push_back({u ? hi.x : lo.x, v ? hi.y : lo.y, lo.z});
                }
            }
            for (size_t i = 0; i < pts.size(); i++)
                for (size_t j = 0; j < i; j++)
                    if (pts[i] == pts[j])
                        return Fail(od.line, "opening lists a corner twice");
            IPlane pl;
            bool found = false;
            // The first three corners may lie in one line, so further corners are tried as the
            // third point until a plane is found.
            for (size_t i = 2; i < pts.size() && !found; i++)
                found = Plane_Through(pts[0], pts[1], pts[i], &pl);
            for (size_t i = 0; i < pts.size() && found; i++)
                if (Plane_Side(pl, pts[i]) != 0)
                    return Fail(od.line, "opening's corners are not in one plane");
            if (!found)
                return Fail(od.line, "opening's corners lie in one line");
            // Which way the plane faces depends on the order in which the corners were given, so
            // both directions are tried. Afterwards pl holds the one that faces into a, and the
            // search in b and the frame both build on that.
            int fa = Face_On(a, pl);
            if (fa < 0)
                fa = Face_On(a, pl = Plane_Flip(pl));
            if (fa < 0)
                return Fail(od.line,
                            "opening is not on a shared face: it lies on no face of " + od.a);
            int fb = Face_On(b, Plane_Flip(pl));
            if (fb < 0)
                return Fail(od.line, "opening" + between + " is unpaired: " + od.b +
                                         " has no face where it lies on " + od.a);
            PlaneFrame fr = Frame_Of(pl);
            std::vector<I2> q;
            for (IVec p : pts)
                q.push_back(Frame_Project(fr, p));
            // Gives the indices of the true corners in winding order. If fewer come back than went
            // in, some corner lies inside the outline or along a side.
            std::vector<int> h = Hull2(q);
            if (h.size() != pts.size())
                return Fail(od.line, "opening is not convex: a corner lies inside it or on a side");
            std::vector<I2> pa = Face_2D(cells[a], fa, fr), pb = Face_2D(cells[b], fb, fr);
            std::reverse(pb.begin(), pb.end());
            // A corner on the edge of a face is allowed; only a negative result refuses it. Since
            // faces and opening are convex, testing the corners is enough to place the whole
            // opening within both faces.
            for (I2 v : q)
            {
                if (Convex_Contains(pa, v) < 0)
                    return Fail(od.line,
                                "opening is not on a shared face: it reaches beyond the face of " +
                                    od.a);
                if (Convex_Contains(pb, v) < 0)
                    return Fail(od.line, "opening" + between +
                                             " is unpaired: it reaches beyond the face of " + od.b);
            }
            // The corners are taken from the original points by index, so nothing has to be lifted
            // back from the plane.
            for (int i : h)
                o.poly.push_back(pts[i]);
            o.face[0] = fa;
            o.face[1] = fb;
        }
        // Openings may touch but not overlap on a face.
        int self = (int)openings.size();
        // The number entered on the faces is the one the opening gets when it is pushed after this
        // loop. The test is made on each face with that face's own frame and drawing order.
        for (int s = 0; s < 2; s++)
        {
            CellGeo& g = cells[o.cell[s]];
            PlaneFrame fr = Frame_Of(g.faces[o.face[s]].plane);
            std::vector<I2> mine = Opening_2D(o, s, fr);
            for (int other : g.faceOpenings[o.face[s]])
            {
                const OpeningGeo& x = openings[other];
                // The other opening may have named this cell first or second, which decides the
                // side whose corner order fits this frame.
                if (Convex_Overlap(mine, Opening_2D(x, x.cell[0] == o.cell[s] ? 0 : 1, fr)))
                    return Fail(od.line, "opening overlaps the opening of line " +
                                             std::to_string(desc.openings[other].line));
            }
            g.faceOpenings[o.face[s]].push_back(self);
        }
        openings.push_back(o);
        return true;
    }

    // The opening's corners in the drawing order of its side s, projected.
    static std::vector<I2> Opening_2D(const OpeningGeo& o, int s, const PlaneFrame& fr)
    {
        std::vector<I2> q;
        for (IVec p : o.poly)
            q.push_back(Frame_Project(fr, p));
        // From b the polygon is seen from behind, so its order is turned round to keep the winding
        // that cell expects.
        if (s == 1)
            std::reverse(q.begin(), q.end());
        return q;
    }

    // Gives equal points one shared index, also across cells. Entries are added but never moved,
    // so an index handed out earlier stays good.
    int Vertex(IVec p)
    {
        auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = vertIndex.find(key);
        if (it != vertIndex.end())
            return it->second;
        int i = (int)verts.size();
        verts.push_back(p);
        vertIndex[key] = i;
        return i;
    }

    // Makes a polygon with all corner flags at 0 and textured if its surface names a texture.
    // Build_Windows changes both for windows afterwards.
    PolyOut Poly_Of(const std::vector<IVec>& pts, const IPlane& plane, const SurfaceDesc* s,
                    bool wall, int line)
    {
        PolyOut p;
        for (IVec v : pts)
            p.verts.push_back(Vertex(v));
        p.flags.assign(pts.size(), 0);
        p.plane = plane;
        p.surface = s;
        p.texture = !s->texture.empty();
        p.wall = wall;
        p.line = line;
        return p;
    }

    // Makes the walls and the centroid of one cell. It must run after all openings are built,
    // because each of them cuts the faces it lies on, and for the cells in order, because the
    // result is appended.
    bool Build_Cell(int c)
    {
        const CellGeo& g = cells[c];
        CellOut co;
        // Bounding planes without an opening are the test walls; the pieces of faces with
        // openings follow, where the containment tests never read them.
        std::vector<int> faceOf;
        for (size_t f = 0; f < g.faces.size(); f++)
            if (g.faceOpenings[f].empty())
            {
                std::vector<IVec> pts;
                for (int k : g.faces[f].corners)
                    pts.push_back(g.pts[k]);
                co.walls.push_back(
                    Poly_Of(pts, g.faces[f].plane, g.faceSurface[f], true, desc.cells[c].line));
                faceOf.push_back((int)f);
            }
        // The count is taken between the two passes, so it covers just the uncut faces.
        co.numTestWalls = (int)co.walls.size();
        for (size_t f = 0; f < g.faces.size(); f++)
        {
            if (g.faceOpenings[f].empty())
                continue;
            PlaneFrame fr = Frame_Of(g.faces[f].plane);
            std::vector<std::vector<I2>> holes;
            for (int o : g.faceOpenings[f])
                holes.push_back(Opening_2D(openings[o], openings[o].cell[0] == c ? 0 : 1, fr));
            // What is left of the face around its openings comes back as convex pieces, and each
            // becomes a wall with the plane and surface of the whole face.
            for (const std::vector<I2>& piece : Convex_Split(Face_2D(g, (int)f, fr), holes))
            {
                std::vector<IVec> pts;
                for (I2 q : piece)
                {
                    IVec p;
                    Frame_Lift(fr, q,
                               &p); // every piece corner is a corner of the face or an opening
                    pts.push_back(p);
                }
                co.walls.push_back(
                    Poly_Of(pts, g.faces[f].plane, g.faceSurface[f], true, desc.cells[c].line));
                faceOf.push_back((int)f);
            }
        }
        // The centroid must be found in its own cell and in no other.
        IVec sum = {0, 0, 0};
        // The mean of the corners of a convex solid lies inside it. A box from 0 to 64 along x has
        // eight corners with an x sum of 256, which gives 32.
        for (IVec p : g.pts)
            sum = sum + p;
        int64_t n = (int64_t)g.pts.size();
        IVec mid = {(int64_t)std::llround((double)sum.x / n),
                    (int64_t)std::llround((double)sum.y / n),
                    (int64_t)std::llround((double)sum.z / n)};
        // Two units clear of every face, the engine's rounded planes still place it inside.
        for (const HullFace& f : g.faces)
            if ((double)Plane_Side(f.plane, mid) < 2 * std::sqrt((double)Dot(f.plane.n, f.plane.n)))
                return Fail(desc.cells[c].line, "cell " + desc.cells[c].name +
                                                    " is too thin: its centre is not two units "
                                                    "clear of every face");
        co.centroid = {(Scalar)mid.x, (Scalar)mid.y, (Scalar)mid.z};
        out.push_back(co);
        cellFaces.push_back(faceOf);
        return true;
    }
    // Makes both windows of each opening. It reads the finished walls of every cell to flag the
    // window sides, so it runs last before the layout.
    void Build_Windows()
    {
        // Windows are grouped by cell, in the order of the openings.
        std::vector<std::vector<std::pair<int, int>>> byCell(cells.size());
        // Collecting the sides per cell first is what makes the windows of a cell lie next to each
        // other.
        for (size_t o = 0; o < openings.size(); o++)
            for (int s = 0; s < 2; s++)
                byCell[openings[o].cell[s]].push_back({(int)o, s});
        // index[s][o] is the window made for side s of opening o, kept for the pairing at the end.
        std::vector<int> index[2];
        index[0].resize(openings.size());
        index[1].resize(openings.size());
        for (size_t c = 0; c < cells.size(); c++)
            for (auto [o, s] : byCell[c])
            {
                const OpeningGeo& og = openings[o];
                const OpeningDesc& od = desc.openings[o];
                std::vector<IVec> pts = og.poly;
                if (s == 1)
                    std::reverse(pts.begin(), pts.end());
                const SurfaceDesc* surf = cells[c].faceSurface[og.face[s]];
                // An opening's own surface replaces that of the face. The lookup cannot come back
                // null, as Compile has already refused unknown names.
                if (!od.surface.empty())
                    surf = Find_Surface(od.surface);
                WindowOut w;
                w.poly = Poly_Of(pts, cells[c].faces[og.face[s]].plane, surf, false, od.line);
                // Only a filled opening keeps its texture reference; the engine draws it as a
                // plain fill in colour 1 all the same.
                w.poly.texture = w.poly.texture && od.filled;
                w.cell = (int)c;
                w.flags = (od.closed ? 0 : WINDOW_OPEN) | (od.filled ? WINDOW_FILLED : 0) |
                          (od.fullClip ? WINDOW_FULL_CLIP : 0);
                // Each side is flagged with the first wall of the cell that borders it across
                // the opening's plane; a wall in the opening's own plane stops no ray.
                const CellOut& co = out[c];
                for (size_t i = 0; i < pts.size(); i++)
                {
                    // The remainder closes the polygon: the last side runs from the last corner to
                    // the first.
                    IVec p = pts[i], q = pts[(i + 1) % pts.size()];
                    ubyte flag = EDGE_NO_WALL;
                    // Only walls 0 to 63 are candidates. A side that borders none of these keeps
                    // EDGE_NO_WALL.
                    for (size_t k = 0; k < co.walls.size() && k < 64; k++)
                    {
                        int f = cellFaces[c][k];
                        const IPlane& pl = cells[c].faces[f].plane;
                        // A side borders a wall when both its ends lie in that wall's plane. For a
                        // doorway that stands on the floor, both ends of the bottom side are at y
                        // = 0, so it gets the index of the floor; its top side, below the ceiling,
                        // matches nothing. If the floor is cut into pieces, the first piece is
                        // taken.
                        if (f != og.face[s] && Plane_Side(pl, p) == 0 && Plane_Side(pl, q) == 0)
                        {
                            flag = (ubyte)k;
                            break;
                        }
                    }
                    w.poly.flags[i] = flag;
                }
                index[s][o] = (int)windows.size();
                out[c].windows.push_back((int)windows.size());
                windows.push_back(w);
            }
        // Pairing waits until all windows exist, since the partner often belongs to a cell handled
        // later.
        for (size_t o = 0; o < openings.size(); o++)
        {
            windows[index[0][o]].partner = index[1][o];
            windows[index[1][o]].partner = index[0][o];
        }
    }

    bool Compile()
    {
        // The name table is needed by Build_Opening.
        for (size_t i = 0; i < desc.cells.size(); i++)
            cellIndex[desc.cells[i].name] = (int)i;
        // Surface names of openings are checked up front, so Build_Windows can use them without a
        // way to fail.
        for (const OpeningDesc& od : desc.openings)
            if (!od.surface.empty() && !Find_Surface(od.surface))
                return Fail(od.line, "unknown surface " + od.surface);
        if (!Build_Cells())
            return false;
        for (size_t i = 0; i < desc.openings.size(); i++)
        {
            Progress("openings", i, desc.openings.size());
            if (!Build_Opening(desc.openings[i]))
                return false;
        }
        for (size_t c = 0; c < cells.size(); c++)
        {
            Progress("walls", c, cells.size());
            if (!Build_Cell((int)c))
                return false;
        }
        Build_Windows();
        return true;
    }

    // Plane, texture coordinates and render fields of one polygon.
    bool Write_Poly(const PolyOut& p, Poly* poly, Edge* edges, udword edgesOff, udword vertsOff)
    {
        // edges and edgesOff are the same place, once as memory to write to and once as an offset
        // to store, and must be advanced together.
        const SurfaceDesc& s = *p.surface;
        memset(poly, 0, sizeof(Poly));
        double len = std::sqrt((double)Dot(p.plane.n, p.plane.n));
        double n[3] = {(double)p.plane.n.x / len, (double)p.plane.n.y / len,
                       (double)p.plane.n.z / len};
        // The exact normal has any length; it is brought to length 1 and then to fixed point,
        // where UNIT_ONE stands for 1.
        poly->plane.normal = {(Unit)std::lround(n[0] * UNIT_ONE),
                              (Unit)std::lround(n[1] * UNIT_ONE),
                              (Unit)std::lround(n[2] * UNIT_ONE)};
        IVec sum = {0, 0, 0};
        for (int v : p.verts)
            sum = sum + verts[v];
        int64_t k = (int64_t)p.verts.size();
        // The centroid of the corners with truncating division, as the engine measures it.
        poly->plane.pos = {(Scalar)(sum.x / k), (Scalar)(sum.y / k), (Scalar)(sum.z / k)};
        const UVec& u = poly->plane.normal;
        // The signs come from the rounded normal, so a component too small to survive rounding
        // sets no bit. A level floor sets only VIS_POS_Y.
        poly->visMask = (ubyte)((u.z > 0 ? VIS_POS_Z : 0) | (u.z < 0 ? VIS_NEG_Z : 0) |
                                (u.y > 0 ? VIS_POS_Y : 0) | (u.y < 0 ? VIS_NEG_Y : 0) |
                                (u.x > 0 ? VIS_POS_X : 0) | (u.x < 0 ? VIS_NEG_X : 0));
        poly->colour = (ubyte)s.colour;
        poly->numEdges = (udword)k;
        poly->edges.off = edgesOff;
        bool tex = p.texture;
        // Window polygons keep flags of 0, even when they carry a texture reference.
        if (p.wall)
            poly->flags =
                tex ? POLY_TEXTURED | POLY_GOURAUD | POLY_PERSPECTIVE | POLY_TILED : POLY_GOURAUD;
        if (tex)
        {
            // One byte each for width - 1, height - 1, X and Y, from the lowest up; the - 1 lets a
            // size of 256 fit. A 64 x 32 tile at 8,16 gives 63, 31, 8, 16, or 0x10081F3F.
            poly->tiling = (udword)(s.tileW - 1) | (udword)(s.tileH - 1) << 8 |
                           (udword)s.tileX << 16 | (udword)s.tileY << 24;
            if (s.mip)
                poly->mipMapFactor = (Acc)(UNIT_ONE * (double)s.scaleNum / s.scaleDen);
        }
        // Texture axes in the plane: across to the right and down as seen from inside; a
        // floor or ceiling runs along x and z.
        double r[3], d[3];
        auto norm = [](double* v) {
            double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            v[0] /= l, v[1] /= l, v[2] /= l;
        };
        if (std::fabs(n[1]) >= std::fabs(n[0]) && std::fabs(n[1]) >= std::fabs(n[2]))
        {
            // The x axis with its part along the normal removed. It cannot vanish here, because
            // the normal's y is at least as large as its x. On a level floor r is (1, 0, 0) and d,
            // the cross product of n and r, is (0, 0, -1).
            r[0] = 1 - n[0] * n[0], r[1] = -n[0] * n[1], r[2] = -n[0] * n[2];
            norm(r);
            d[0] = n[1] * r[2] - n[2] * r[1], d[1] = n[2] * r[0] - n[0] * r[2],
            d[2] = n[0] * r[1] - n[1] * r[0];
        }
        else
        {
            // This cannot vanish either, as x or z outweighs y in this branch. For a wall with
            // inward normal (0, 0, -1), r is (1, 0, 0) and d is (0, -1, 0), which points down.
            r[0] = -n[2], r[1] = 0, r[2] = n[0]; // n × up
            norm(r);
            d[0] = n[1] * r[2] - n[2] * r[1], d[1] = n[2] * r[0] - n[0] * r[2],
            d[2] = n[0] * r[1] - n[1] * r[0];
        }
        norm(d);
        std::vector<int64_t> st(2 * k, 0);
        if (tex)
        {
            double scale = (double)s.scaleNum / s.scaleDen;
            int64_t minS = INT64_MAX, minT = INT64_MAX;
            for (int64_t i = 0; i < k; i++)
            {
                IVec v = verts[p.verts[i]];
                // Measured from the world origin and not from the face, so the texture runs on
                // without a break across the pieces of a cut wall. At scale 1/2 a corner 100 units
                // along r gets s = 50 plus the shift.
                st[2 * i] = std::llround((v.x * r[0] + v.y * r[1] + v.z * r[2]) * scale) + s.shiftS;
                st[2 * i + 1] =
                    std::llround((v.x * d[0] + v.y * d[1] + v.z * d[2]) * scale) + s.shiftT;
                minS = std::min(minS, st[2 * i]);
                minT = std::min(minT, st[2 * i + 1]);
            }
            // The tile repeats, so whole tiles can be taken off to bring the corners near 0.
            auto floorDiv = [](int64_t a, int64_t b) {
                // Rounds down for negative values too: -10 over 64 gives -1, so 64 is added and
                // the corner moves to 54. Plain division would give 0 and leave it negative.
                return a >= 0 ? a / b : -((-a + b - 1) / b);
            };
            // All corners move by the same number of whole tiles, so the picture does not change,
            // and the lowest coordinate ends between 0 and the tile size less 1.
            int64_t ds = floorDiv(minS, s.tileW) * s.tileW, dt = floorDiv(minT, s.tileH) * s.tileH;
            for (int64_t i = 0; i < k; i++)
            {
                st[2 * i] -= ds;
                st[2 * i + 1] -= dt;
                // The coordinates are stored as signed 16-bit words. None is negative after the
                // shift, so the upper limit is the one to test.
                if (st[2 * i] > 32767 || st[2 * i + 1] > 32767)
                    return Fail(p.line, "texture coordinates of a face beyond 16 bits: use a "
                                        "smaller scale or smaller faces");
            }
        }
        for (int64_t i = 0; i < k; i++)
        {
            Edge& e = edges[i];
            memset(&e, 0, sizeof(Edge));
            e.s = (word)st[2 * i];
            e.t = (word)st[2 * i + 1];
            e.flags = p.flags[i];
            e.vert.off = vertsOff + (udword)p.verts[i] * (udword)sizeof(Vert);
        }
        return true;
    }

    // Writes the image as header, cells, windows, walls, edges and vertices, each block directly
    // after the one before. All references are offsets from the start of the image. The sizes are
    // counted first because every offset depends on them.
    bool Layout(MapImage* img)
    {
        size_t numWalls = 0, numEdges = 0;
        for (const CellOut& c : out)
            for (const PolyOut& w : c.walls)
            {
                numWalls++;
                numEdges += w.verts.size();
            }
        for (const WindowOut& w : windows)
            numEdges += w.poly.verts.size();
        const udword cellsOff = sizeof(Map);
        const udword windowsOff = cellsOff + (udword)(out.size() * sizeof(Cell));
        const udword wallsOff = windowsOff + (udword)(windows.size() * sizeof(Window));
        const udword edgesOff = wallsOff + (udword)(numWalls * sizeof(Wall));
        const udword vertsOff = edgesOff + (udword)(numEdges * sizeof(Edge));
        const size_t size = vertsOff + verts.size() * sizeof(Vert);
        if (size > 0x40000000)
            return Fail(0, "map too large");
        // Starts from zeros, so fields that are not set below, the texture references among them,
        // have a fixed value.
        img->bytes.assign(size, 0);
        img->links.clear();
        ubyte* base = img->bytes.data();
        Map* map = (Map*)base;
        map->numCells = (dword)out.size();
        map->cells.off = cellsOff;
        map->numVerts = (dword)verts.size();
        map->verts.off = vertsOff;
        map->numEdges = (dword)numEdges;
        map->edges.off = edgesOff;
        map->numWindows = (dword)windows.size();
        map->windows.off = windowsOff;
        map->numWalls = (dword)numWalls;
        map->walls.off = wallsOff;

        // Two cursors walk through the edge and wall blocks. The edges of all walls come first and
        // those of the windows follow, which is the order both loops below must keep.
        udword nextEdge = edgesOff, nextWall = wallsOff;
        // Notes where a texture reference lies and which resource it names; MapBuild_Save turns
        // these notes into links.
        auto link = [&](const PolyOut& p, udword polyOff) {
            if (p.texture)
                img->links.push_back(
                    {polyOff + (udword)offsetof(Poly, texture), p.surface->texture});
        };
        for (size_t c = 0; c < out.size(); c++)
        {
            const CellOut& co = out[c];
            Cell* cell = (Cell*)(base + cellsOff + c * sizeof(Cell));
            cell->centroid = co.centroid;
            cell->numTestWalls = co.numTestWalls;
            cell->numWalls = (dword)co.walls.size();
            cell->walls.off = nextWall;
            cell->numWindows = (dword)co.windows.size();
            // A cell without windows gets the start of the window block as its offset and a count
            // of 0, so the offset must not be followed without looking at the count.
            cell->windows.off =
                windowsOff + (udword)((co.windows.empty() ? 0 : co.windows[0]) * sizeof(Window));
            for (const PolyOut& w : co.walls)
            {
                if (!Write_Poly(w, (Poly*)(base + nextWall), (Edge*)(base + nextEdge), nextEdge,
                                vertsOff))
                    return false;
                link(w, nextWall);
                nextWall += sizeof(Wall);
                nextEdge += (udword)(w.verts.size() * sizeof(Edge));
            }
        }
        for (size_t i = 0; i < windows.size(); i++)
        {
            const WindowOut& w = windows[i];
            udword off = windowsOff + (udword)(i * sizeof(Window));
            Window* win = (Window*)(base + off);
            win->flags = w.flags;
            // The partner may lie further on in the block. Its offset follows from its index
            // alone, so it need not be written yet.
            win->partner.off = windowsOff + (udword)(w.partner * sizeof(Window));
            win->cell.off = cellsOff + (udword)(w.cell * sizeof(Cell));
            if (!Write_Poly(w.poly, &win->poly, (Edge*)(base + nextEdge), nextEdge, vertsOff))
                return false;
            // The polygon sits inside the window, so its own offset is added before that of the
            // texture field.
            link(w.poly, off + (udword)offsetof(Window, poly));
            nextEdge += (udword)(w.poly.verts.size() * sizeof(Edge));
        }
        for (size_t i = 0; i < verts.size(); i++)
        {
            Vert* v = (Vert*)(base + vertsOff + i * sizeof(Vert));
            v->pos = {(Scalar)verts[i].x, (Scalar)verts[i].y, (Scalar)verts[i].z};
        }
        return true;
    }
};

} // namespace

// Returns true only with a complete image. After a failure err is filled in and out may be partly
// written, so it should not be used.
bool MapBuild_Compile(const char* text, size_t size, MapImage* out, MapError* err,
                      MapBuildProgress progress)
{
    MapDesc desc;
    if (!MapDesc_Parse(text, size, &desc, err))
        return false;
    Compiler c(desc, err, progress);
    return c.Compile() && c.Layout(out);
}

bool MapBuild_Save(const MapImage& image, const char* path, std::string* why)
{
    // Asked first, so that an output which cannot be replaced is reported before any work is done.
    if (!Out_Replaceable(path, why))
        return false;
    std::string tmp = Out_Temp(path);
    udword size = (udword)image.bytes.size();
    // Linking takes writable memory, so it works on a copy and the caller's image stays as it was
    // compiled.
    ubyte* copy = (ubyte*)Safe_Msg_Malloc(size, "MapBuild_Save : %u bytes\n", size);
    memcpy(copy, image.bytes.data(), size);
    ResDB_Start_Link(copy, size);
    // The link memory is a setting: refuse before it runs dry rather than stop the program.
    std::vector<std::string> names;
    // A name used by many walls counts once here, while each reference is counted on its own
    // below.
    for (const MapLink& l : image.links)
        if (std::find(names.begin(), names.end(), l.name) == names.end())
            names.push_back(l.name);
    const Transient* tr = LinkBlock_Find(copy)->lbTrans;
    // One LinkOffset for each reference and one LinkElement for each distinct name, both rounded
    // up to a multiple of 8: a 12-byte record would take 16. A need equal to the free space is
    // still accepted.
    uint64_t need = (uint64_t)image.links.size() * ((sizeof(LinkOffset) + 7) & ~7u) +
                    (uint64_t)names.size() * ((sizeof(LinkElement) + 7) & ~7u);
    if (need > (uint64_t)(tr->end - tr->current))
    {
        // The database is told to let go of the block before its memory is freed.
        ResDB_Retire(copy);
        Safe_Free(copy);
        *why = std::to_string(image.links.size()) + " texture references need " +
               std::to_string(need) + " bytes of link memory, more than -resDBMem gives (" +
               std::to_string(tr->end - tr->current) + "): raise it in engine.set";
        return false;
    }
    for (const MapLink& l : image.links)
        ResDB_Link(copy + l.offset, l.name.c_str());
    bool ok = ResDB_Save(copy, tmp.c_str(), RES_TYPE_MAP);
    // errno is read at once, since the calls that follow may change it before it goes into the
    // message.
    int err = errno;
    if (!ok)
        ResDB_Retire(copy);
    Safe_Free(copy);
    // The map was written under a temporary name. This call gets the outcome in either case and
    // settles what becomes of that file and of the output path.
    return Out_Commit(path, ok, err, why);
}

// Reads, compiles and saves in one call. If kept is given it receives the image, and it keeps it
// even when the save fails afterwards.
bool MapBuild_Compile_File(const char* textPath, const char* outPath, MapError* err,
                           MapBuildProgress progress, MapImage* kept)
{
    // Opened as binary, so the parser gets the bytes as they are in the file, line endings
    // included.
    FILE* fp = fopen(textPath, "rb");
    if (!fp)
    {
        *err = {0, std::string("cannot read ") + textPath};
        return false;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        text.append(buf, n);
    fclose(fp);
    MapImage local;
    MapImage& image = kept ? *kept : local;
    if (!MapBuild_Compile(text.data(), text.size(), &image, err, progress))
        return false;
    std::string why;
    if (!MapBuild_Save(image, outPath, &why))
    {
        *err = {0, why};
        return false;
    }
    return true;
}
