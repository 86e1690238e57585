/*
 * Exact integer geometry for convex solids and flat polygons. Hull_Build turns a bare list of
 * corners into faces: it finds planes with Plane_Through, flattens each with a PlaneFrame and
 * orders its corners with Hull2, and Solids_Overlap then works from those faces. The 2D routines
 * take counter-clockwise polygons, as Hull2 gives them, and rest on the sign of Cross2, so a
 * polygon wound the other way gives wrong answers. Nothing is rounded: where a result would fall
 * between whole coordinates, Frame_Lift and Convex_Intersect return false instead. Nothing is kept
 * between calls.
 */
#include "mapgeom.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

namespace mapbuild {

namespace {

// Works on magnitudes, so signs do not matter. Gcd(0, 0) is 0, which Plane_Through takes to mean a
// zero normal.
int64_t Gcd(int64_t a, int64_t b) { return std::gcd(a < 0 ? -a : a, b < 0 ? -b : b); }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// A direction with one form for the two senses, so that parallel sides test one axis.
IVec Direction_Key(IVec d)
{
    // The divisor is 0 only for the zero vector, so the test for more than 1 also keeps out a
    // division by zero.
    int64_t g = Gcd(Gcd(d.x, d.y), d.z);
    if (g > 1)
        d = {d.x / g, d.y / g, d.z / g};
    // The first component that is not zero is made positive: (-4, 0, 6) is reduced to (-2, 0, 3)
    // and then turned to (2, 0, -3).
    if (d.x < 0 || (d.x == 0 && (d.y < 0 || (d.y == 0 && d.z < 0))))
        d = {-d.x, -d.y, -d.z};
    return d;
}

// The solids' projections on `axis` meet in more than a point.
bool Projections_Overlap(IVec axis, const std::vector<IVec>& pa, const std::vector<IVec>& pb)
{
    int64_t minA = INT64_MAX, maxA = INT64_MIN, minB = INT64_MAX, maxB = INT64_MIN;
    for (IVec p : pa)
    {
        int64_t v = Dot(axis, p);
        minA = std::min(minA, v);
        maxA = std::max(maxA, v);
    }
    for (IVec p : pb)
    {
        int64_t v = Dot(axis, p);
        minB = std::min(minB, v);
        maxB = std::max(maxB, v);
    }
    // Strict comparisons make touching count as apart: spans 0..4 and 4..8 fail on 4 > 4, so
    // solids that share only a face do not overlap.
    return maxA > minB && maxB > minA;
}

// Appends to `out` each side direction not already there. Neighbouring faces run along their
// common side in opposite senses, and Direction_Key folds the two into one entry.
void Side_Directions(const std::vector<IVec>& pts, const std::vector<HullFace>& faces,
                     std::vector<IVec>* out)
{
    for (const HullFace& f : faces)
        for (size_t i = 0; i < f.corners.size(); i++)
        {
            IVec d = Direction_Key(pts[f.corners[(i + 1) % f.corners.size()]] - pts[f.corners[i]]);
            if (std::find(out->begin(), out->end(), d) == out->end())
                out->push_back(d);
        }
}

// Point q (scaled by k) against a counter-clockwise convex polygon: 1 inside, 0 on, -1 out.
int Contains_Scaled(const std::vector<I2>& poly, I2 q, int64_t k)
{
    // The scale lets q stand for a fraction without dividing: a midpoint is passed as the sum of
    // two corners with k = 2, a triangle's centre as the sum of three with k = 3.
    bool on = false;
    size_t n = poly.size();
    for (size_t i = 0; i < n; i++)
    {
        I2 a = {poly[i].a * k, poly[i].b * k},
           b = {poly[(i + 1) % n].a * k, poly[(i + 1) % n].b * k};
        int64_t c = Cross2(a, b, q);
        if (c < 0)
            return -1;
        // Zero only puts q on the side's endless line, so the loop goes on. For the square 0..4,
        // the point (6, 0) gives zero on the bottom side and is then rejected by the right one.
        if (c == 0)
            on = true;
    }
    return on ? 0 : 1;
}

// p lies on segment ab, strictly between its ends.
bool Strictly_On(I2 p, I2 a, I2 b)
{
    if (Cross2(a, b, p) != 0)
        return false;
    // t is the position of p along ab times the squared length of ab, so comparing it with 0 and
    // len needs no division. If a equals b, len is 0 and the result is false.
    int64_t t = (p.a - a.a) * (b.a - a.a) + (p.b - a.b) * (b.b - a.b);
    int64_t len = (b.a - a.a) * (b.a - a.a) + (b.b - a.b) * (b.b - a.b);
    return t > 0 && t < len;
}

// Both segments must have their ends strictly on opposite sides of the other. Segments that share
// an end, touch or lie on one line give a zero product and do not cross, which lets diagonals in
// Convex_Split meet at a corner.
bool Proper_Cross(I2 p0, I2 p1, I2 q0, I2 q1)
{
    int a = Sign(Cross2(p0, p1, q0)), b = Sign(Cross2(p0, p1, q1));
    int c = Sign(Cross2(q0, q1, p0)), d = Sign(Cross2(q0, q1, p1));
    return a * b < 0 && c * d < 0;
}

// Wants a counter-clockwise turn or a straight run at each corner. Straight runs are allowed
// because Convex_Split keeps corners that lie in the middle of a side; the area test then rejects
// a polygon that is all one line.
bool Convex_Polygon(const std::vector<I2>& p)
{
    size_t n = p.size();
    int64_t area = 0;
    for (size_t i = 0; i < n; i++)
    {
        if (Cross2(p[i], p[(i + 1) % n], p[(i + 2) % n]) < 0)
            return false;
        area += Cross2(p[0], p[i], p[(i + 1) % n]);
    }
    return area > 0;
}

} // namespace

// False, with `out` untouched, when the three points lie on one line or coincide.
bool Plane_Through(IVec a, IVec b, IVec c, IPlane* out)
{
    IVec n = Cross(b - a, c - a);
    int64_t g = Gcd(Gcd(n.x, n.y), n.z);
    if (g == 0)
        return false;
    // Lowest terms let Hull_Build compare planes found from different corners: (0,0,0), (4,0,0),
    // (0,4,0) give the normal (0,0,16), stored as (0,0,1). The distance must be taken from the
    // reduced normal.
    n = {n.x / g, n.y / g, n.z / g};
    *out = {n, Dot(n, a)};
    return true;
}

// Drops the axis where the normal is largest, x before y before z on a tie. That component cannot
// be zero for a real plane, so Frame_Lift can divide by it.
PlaneFrame Frame_Of(const IPlane& plane)
{
    const IVec& n = plane.n;
    int64_t ax = std::llabs(n.x), ay = std::llabs(n.y), az = std::llabs(n.z);
    int drop = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
    int64_t nd = drop == 0 ? n.x : (drop == 1 ? n.y : n.z);
    // The kept axes follow the dropped one cyclically, so the 2D cross product is the
    // dropped component of the 3D one; a negative normal there turns the sense round.
    return {plane, drop, nd < 0};
}

// Exchanging the two coordinates when `swap` is set keeps polygons counter-clockwise about the
// plane's normal, whichever way that normal points.
I2 Frame_Project(const PlaneFrame& f, IVec p)
{
    I2 q = f.drop == 0 ? I2{p.y, p.z} : (f.drop == 1 ? I2{p.z, p.x} : I2{p.x, p.y});
    return f.swap ? I2{q.b, q.a} : q;
}

// Undoes Frame_Project, so the swap comes off first and the axis order of each case must match the
// one there. The dropped coordinate is solved from the plane's equation.
bool Frame_Lift(const PlaneFrame& f, I2 q, IVec* out)
{
    if (f.swap)
        q = {q.b, q.a};
    const IVec& n = f.plane.n;
    IVec p;
    int64_t num, den;
    if (f.drop == 0)
    {
        p = {0, q.a, q.b};
        num = f.plane.d - n.y * p.y - n.z * p.z;
        den = n.x;
    }
    else if (f.drop == 1)
    {
        p = {q.b, 0, q.a};
        num = f.plane.d - n.z * p.z - n.x * p.x;
        den = n.y;
    }
    else
    {
        p = {q.a, q.b, 0};
        num = f.plane.d - n.x * p.x - n.y * p.y;
        den = n.z;
    }
    // A whole point in the frame may lift to a fraction. With normal (1, 2, 0) and d = 3, y is
    // dropped: x = 1 gives y = 1, but x = 2 leaves 1 / 2 and fails with `out` untouched.
    if (num % den != 0)
        return false;
    (f.drop == 0 ? p.x : (f.drop == 1 ? p.y : p.z)) = num / den;
    *out = p;
    return true;
}

// Returns indices into `pts`, counter-clockwise from the point with the lowest a, then lowest b.
// Repeated points and points in the middle of a side are left out; points all on one line leave
// just the two ends.
std::vector<int> Hull2(const std::vector<I2>& pts)
{
    std::vector<int> idx(pts.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::sort(idx.begin(), idx.end(), [&](int i, int j) {
        return pts[i].a != pts[j].a ? pts[i].a < pts[j].a : pts[i].b < pts[j].b;
    });
    idx.erase(std::unique(idx.begin(), idx.end(), [&](int i, int j) { return pts[i] == pts[j]; }),
              idx.end());
    if (idx.size() < 3)
        return idx;
    std::vector<int> h(2 * idx.size());
    size_t k = 0;
    for (size_t i = 0; i < idx.size(); i++)
    {
        // Popping on zero as well as on a right turn is what removes points in the middle of a
        // side.
        while (k >= 2 && Cross2(pts[h[k - 2]], pts[h[k - 1]], pts[idx[i]]) <= 0)
            k--;
        h[k++] = idx[i];
    }
    // The way back builds the upper chain. `lower` stops it from popping the finished lower chain,
    // whose last point is the start of the upper one.
    for (size_t i = idx.size() - 1, lower = k + 1; i > 0; i--)
    {
        while (k >= lower && Cross2(pts[h[k - 2]], pts[h[k - 1]], pts[idx[i - 1]]) <= 0)
            k--;
        h[k++] = idx[i - 1];
    }
    // The way back ends by adding the first point again, so the last entry is dropped.
    h.resize(k - 1);
    return h;
}

// Tries each triple of corners against all corners, so the cost grows with the fourth power of
// their number. `bad` is set for a duplicate or a point that is no corner, but not for a flat
// solid; `faces` is complete only on HULL_OK or HULL_NOT_CORNER.
HullResult Hull_Build(const std::vector<IVec>& pts, std::vector<HullFace>* faces, int* bad)
{
    faces->clear();
    size_t n = pts.size();
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < i; j++)
            if (pts[i] == pts[j])
            {
                *bad = (int)i;
                return HULL_DUPLICATE;
            }
    // Every plane through three corners with no corner on its far side bounds the solid.
    std::vector<IPlane> planes;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            for (size_t k = j + 1; k < n; k++)
            {
                IPlane pl;
                if (!Plane_Through(pts[i], pts[j], pts[k], &pl))
                    continue;
                bool pos = false, neg = false;
                for (size_t m = 0; m < n && !(pos && neg); m++)
                {
                    int64_t s = Plane_Side(pl, pts[m]);
                    pos |= s > 0;
                    neg |= s < 0;
                }
                // Both set means the plane cuts through the solid; neither set means all the
                // points lie in it. Only a plane with corners on exactly one side is a face.
                if (pos == neg)
                    continue;
                // After this the solid lies on the positive side of each stored plane, so one face
                // cannot be stored in two senses.
                if (neg)
                    pl = Plane_Flip(pl);
                // The four corners of a box's face give four triples but must give one face.
                if (std::find(planes.begin(), planes.end(), pl) == planes.end())
                    planes.push_back(pl);
            }
    if (planes.empty())
        return HULL_FLAT;
    std::vector<bool> corner(n, false);
    for (const IPlane& pl : planes)
    {
        PlaneFrame f = Frame_Of(pl);
        std::vector<int> on;
        std::vector<I2> flat;
        for (size_t m = 0; m < n; m++)
            if (Plane_Side(pl, pts[m]) == 0)
            {
                // `on` and `flat` grow together, so an index from Hull2 leads back to the corner
                // in `pts`.
                on.push_back((int)m);
                flat.push_back(Frame_Project(f, pts[m]));
            }
        HullFace face = {pl, {}};
        for (int h : Hull2(flat))
        {
            face.corners.push_back(on[h]);
            corner[on[h]] = true;
        }
        faces->push_back(face);
    }
    // A point inside the solid, inside a face or in the middle of an edge is in no face's outline:
    // for a cube 0..4, adding (2, 0, 0) ends here.
    for (size_t m = 0; m < n; m++)
        if (!corner[m])
        {
            *bad = (int)m;
            return HULL_NOT_CORNER;
        }
    return HULL_OK;
}

bool Solids_Overlap(const std::vector<IVec>& pa, const std::vector<HullFace>& fa,
                    const std::vector<IVec>& pb, const std::vector<HullFace>& fb)
{
    // Separating axes of two convex solids: the face normals of each, and the cross products
    // of a side of one with a side of the other.
    for (const HullFace& f : fa)
        if (!Projections_Overlap(f.plane.n, pa, pb))
            return false;
    for (const HullFace& f : fb)
        if (!Projections_Overlap(f.plane.n, pa, pb))
            return false;
    std::vector<IVec> da, db;
    Side_Directions(pa, fa, &da);
    Side_Directions(pb, fb, &db);
    for (IVec a : da)
        for (IVec b : db)
        {
            // Coordinates within 65535 keep these components below 3.5e10 and their dot products
            // below 7e15, well within 64 bits.
            IVec axis = Cross(a, b);
            // Parallel sides give no axis. A zero axis would project both solids to 0..0, and
            // Projections_Overlap would report them apart.
            if (axis == IVec{0, 0, 0})
                continue;
            if (!Projections_Overlap(axis, pa, pb))
                return false;
        }
    return true;
}

int Convex_Contains(const std::vector<I2>& poly, I2 p) { return Contains_Scaled(poly, p, 1); }

// Two polygons are apart if some side of either has no corner of the other strictly to its left.
// Polygons that only share a border therefore do not overlap.
bool Convex_Overlap(const std::vector<I2>& p, const std::vector<I2>& q)
{
    auto separates = [](const std::vector<I2>& s, const std::vector<I2>& o) {
        for (size_t i = 0; i < s.size(); i++)
        {
            bool apart = true;
            for (I2 v : o)
                if (Cross2(s[i], s[(i + 1) % s.size()], v) > 0)
                {
                    apart = false;
                    break;
                }
            if (apart)
                return true;
        }
        return false;
    };
    return !separates(p, q) && !separates(q, p);
}

// The corners of the intersection are the corners of each polygon that lie in or on the other,
// plus the proper crossings of their sides. True may come with an empty `out`, or one or two
// points where the polygons merely touch.
bool Convex_Intersect(const std::vector<I2>& p, const std::vector<I2>& q, std::vector<I2>* out)
{
    std::vector<I2> cand;
    for (I2 v : p)
        if (Convex_Contains(q, v) >= 0)
            cand.push_back(v);
    for (I2 v : q)
        if (Convex_Contains(p, v) >= 0)
            cand.push_back(v);
    for (size_t i = 0; i < p.size(); i++)
        for (size_t j = 0; j < q.size(); j++)
        {
            I2 p0 = p[i], p1 = p[(i + 1) % p.size()], q0 = q[j], q1 = q[(j + 1) % q.size()];
            if (!Proper_Cross(p0, p1, q0, q1))
                continue;
            // The crossing is p0 + r * t / den; den is not zero because Proper_Cross has ruled out
            // parallel sides. Sides (0,0)-(4,4) and (0,4)-(4,0) give t = -16, den = -32 and the
            // point (2, 2), while (0,3)-(3,0) would meet at 1.5 and fail.
            I2 r = {p1.a - p0.a, p1.b - p0.b}, s = {q1.a - q0.a, q1.b - q0.b};
            int64_t den = r.a * s.b - r.b * s.a;
            int64_t t = (q0.a - p0.a) * s.b - (q0.b - p0.b) * s.a;
            // A crossing of two sides is a corner of the intersection.
            if ((r.a * t) % den != 0 || (r.b * t) % den != 0)
                return false;
            cand.push_back({p0.a + r.a * t / den, p0.b + r.b * t / den});
        }
    out->clear();
    // A corner common to both polygons was added twice; Hull2 drops the repeat and puts the rest
    // in order.
    for (int h : Hull2(cand))
        out->push_back(cand[h]);
    return true;
}

// Cuts what `outer` leaves around the holes into convex counter-clockwise pieces: link the
// borders, add diagonals until there are only triangles, then merge. The pieces use only corners
// of `outer` and the holes, so no coordinate can become a fraction. Holes that cover everything
// give an empty list.
std::vector<std::vector<I2>> Convex_Split(const std::vector<I2>& outer,
                                          const std::vector<std::vector<I2>>& holes)
{
    if (holes.empty())
        return {outer};
    std::vector<I2> v;
    // One entry for each position, so that equal indices mean equal points in all the steps below.
    auto add = [&](I2 p) {
        if (std::find(v.begin(), v.end(), p) == v.end())
            v.push_back(p);
    };
    for (I2 p : outer)
        add(p);
    for (const auto& h : holes)
        for (I2 p : h)
            add(p);
    const int n = (int)v.size();
    // Strictly inside `outer` and not strictly inside a hole; a point on a hole's border still
    // counts as in the region.
    auto inRegion = [&](I2 q, int64_t k) {
        if (Contains_Scaled(outer, q, k) != 1)
            return false;
        for (const auto& h : holes)
            if (Contains_Scaled(h, q, k) == 1)
                return false;
        return true;
    };
    auto index = [&](I2 p) { return (int)(std::find(v.begin(), v.end(), p) - v.begin()); };

    // The borders of the polygon and the holes, cut at every corner lying on them.
    std::vector<char> adj((size_t)n * n, 0);
    std::vector<std::pair<int, int>> borders;
    auto link = [&](int i, int j) {
        // A stretch common to two polygons is recorded once.
        if (!adj[(size_t)i * n + j])
            borders.push_back({i, j});
        adj[(size_t)i * n + j] = adj[(size_t)j * n + i] = 1;
    };
    auto cutBorder = [&](const std::vector<I2>& poly) {
        for (size_t i = 0; i < poly.size(); i++)
        {
            I2 a = poly[i], b = poly[(i + 1) % poly.size()];
            std::vector<int> on = {index(a)};
            for (int k = 0; k < n; k++)
                if (Strictly_On(v[k], a, b))
                    on.push_back(k);
            auto along = [&](int k) {
                return (v[k].a - a.a) * (b.a - a.a) + (v[k].b - a.b) * (b.b - a.b);
            };
            // Sorting by distance from a makes neighbours in the list neighbours on the side. A
            // side from 0 to 8 with hole corners at 2 and 6 becomes 0-2, 2-6 and 6-8.
            std::sort(on.begin() + 1, on.end(), [&](int x, int y) { return along(x) < along(y); });
            on.push_back(index(b));
            for (size_t k = 0; k + 1 < on.size(); k++)
                link(on[k], on[k + 1]);
        }
    };
    cutBorder(outer);
    for (const auto& h : holes)
        cutBorder(h);

    // A greedy triangulation: every segment between corners that stays inside the region,
    // shortest first, unless it crosses one already taken.
    struct Cand
    {
        int64_t len;
        int i, j;
    };
    std::vector<Cand> cands;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
        {
            if (adj[(size_t)i * n + j])
                continue;
            bool blocked = false;
            // A segment through a third corner is left out, since its shorter parts are candidates
            // themselves.
            for (int k = 0; k < n && !blocked; k++)
                blocked = Strictly_On(v[k], v[i], v[j]);
            // The midpoint can speak for the whole segment: with no corner on the way and no
            // border properly crossed, it cannot pass from inside to outside.
            if (blocked || !inRegion({v[i].a + v[j].a, v[i].b + v[j].b}, 2))
                continue;
            for (auto [a, b] : borders)
                if (Proper_Cross(v[i], v[j], v[a], v[b]))
                {
                    blocked = true;
                    break;
                }
            if (!blocked)
            {
                int64_t da = v[j].a - v[i].a, db = v[j].b - v[i].b;
                cands.push_back({da * da + db * db, i, j});
            }
        }
    std::sort(cands.begin(), cands.end(), [](const Cand& x, const Cand& y) {
        // Equal lengths are settled by index, so the same input gives the same pieces.
        return x.len != y.len ? x.len < y.len : (x.i != y.i ? x.i < y.i : x.j < y.j);
    });
    std::vector<std::pair<int, int>> taken;
    for (const Cand& c : cands)
    {
        bool crosses = false;
        for (auto [a, b] : taken)
            if (Proper_Cross(v[c.i], v[c.j], v[a], v[b]))
            {
                crosses = true;
                break;
            }
        if (!crosses)
        {
            taken.push_back({c.i, c.j});
            adj[(size_t)c.i * n + c.j] = adj[(size_t)c.j * n + c.i] = 1;
        }
    }

    // The triangles are the empty triples of linked corners inside the region.
    std::vector<std::vector<int>> near(n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            if (adj[(size_t)i * n + j])
                near[i].push_back(j);
    std::vector<std::vector<int>> pieces;
    for (int i = 0; i < n; i++)
        for (int j : near[i])
        {
            if (j <= i)
                continue;
            for (int k : near[i])
            {
                if (k <= j || !adj[(size_t)j * n + k])
                    continue;
                int64_t area = Cross2(v[i], v[j], v[k]);
                if (area == 0)
                    continue;
                std::vector<int> t =
                    area > 0 ? std::vector<int>{i, j, k} : std::vector<int>{i, k, j};
                // Three linked corners may be a triangular hole itself; its centre, scaled by 3,
                // is strictly inside the hole and rejects it.
                I2 c = {v[i].a + v[j].a + v[k].a, v[i].b + v[j].b + v[k].b};
                if (!inRegion(c, 3))
                    continue;
                // A triple with a corner strictly inside is made up of smaller triangles, and
                // taking it too would cover that ground twice.
                bool empty = true;
                for (int m = 0; m < n && empty; m++)
                    empty =
                        !(Cross2(v[t[0]], v[t[1]], v[m]) > 0 &&
                          Cross2(v[t[1]], v[t[2]], v[m]) > 0 && Cross2(v[t[2]], v[t[0]], v[m]) > 0);
                if (empty)
                    pieces.push_back(t);
            }
        }

    // The two pieces on either side of a diagonal merge when their union stays convex,
    // longest diagonals first.
    auto points = [&](const std::vector<int>& p) {
        std::vector<I2> q;
        for (int i : p)
            q.push_back(v[i]);
        return q;
    };
    // All pieces run counter-clockwise, so two neighbours hold their common side in opposite
    // directions, and looking up both directions finds the pair.
    std::map<std::pair<int, int>, int> owner; // a directed side and the piece it bounds
    for (size_t p = 0; p < pieces.size(); p++)
        for (size_t i = 0; i < pieces[p].size(); i++)
            owner[{pieces[p][i], pieces[p][(i + 1) % pieces[p].size()]}] = (int)p;
    std::vector<bool> alive(pieces.size(), true);
    for (auto d = taken.rbegin(); d != taken.rend(); d++)
    {
        auto fp = owner.find({d->first, d->second}), fq = owner.find({d->second, d->first});
        if (fp == owner.end() || fq == owner.end() || fp->second == fq->second)
            continue;
        int x = fp->second, y = fq->second;
        const std::vector<int>&P = pieces[x], &Q = pieces[y];
        size_t i = (size_t)(std::find(P.begin(), P.end(), d->first) - P.begin());
        size_t j = (size_t)(std::find(Q.begin(), Q.end(), d->second) - Q.begin());
        std::vector<int> m;
        // Walks all of P from the diagonal's second end round to its first, then adds Q without
        // those two ends. Diagonal 0-2 with P = 0,2,3 and Q = 0,1,2 gives 2,3,0,1.
        for (size_t k = 0; k < P.size(); k++)
            m.push_back(P[(i + 1 + k) % P.size()]);
        for (size_t k = 2; k < Q.size(); k++)
            m.push_back(Q[(j + k) % Q.size()]);
        std::vector<int> sorted = m;
        std::sort(sorted.begin(), sorted.end());
        // A repeated corner means the pieces also meet elsewhere, so their joined outline would
        // touch itself. The diagonal then stays as a border.
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
            !Convex_Polygon(points(m)))
            continue;
        owner.erase(fp);
        owner.erase(fq);
        // P refers to this element, so it may be overwritten only once m is complete.
        pieces[x] = m;
        // Merged pieces are marked, not erased, because `owner` holds positions in `pieces`.
        alive[y] = false;
        // Q's sides must now lead to x, or a later diagonal would merge with a dead piece.
        for (size_t k = 0; k < m.size(); k++)
            owner[{m[k], m[(k + 1) % m.size()]}] = x;
    }
    std::vector<std::vector<I2>> out;
    for (size_t p = 0; p < pieces.size(); p++)
        if (alive[p])
            out.push_back(points(pieces[p]));
    return out;
}

} // namespace mapbuild
