// Exact integer geometry of the map compiler: convex hulls of a cell's corners, the faces
// two cells share, overlap of cells and openings, and the split of a face around its
// openings into convex pieces. Coordinates are whole world units of at most 17 bits, so
// every product below fits in 64 bits and no test ever rounds.
#pragma once

#include <cstdint>
#include <vector>

namespace mapbuild {

struct IVec
{
    int64_t x, y, z;
    bool operator==(const IVec&) const = default;
};

inline IVec operator-(IVec a, IVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline IVec operator+(IVec a, IVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline int64_t Dot(IVec a, IVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline IVec Cross(IVec a, IVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A plane through whole points: n·p = d, n reduced by the gcd of its components so that a
// plane has one form, and pointing into the solid it bounds.
struct IPlane
{
    IVec n;
    int64_t d;
    bool operator==(const IPlane&) const = default;
};

inline int64_t Plane_Side(const IPlane& p, IVec v) { return Dot(p.n, v) - p.d; }
inline IPlane Plane_Flip(const IPlane& p) { return {{-p.n.x, -p.n.y, -p.n.z}, -p.d}; }

// The plane through three points with its normal along (b - a) × (c - a); false when they
// are in line.
bool Plane_Through(IVec a, IVec b, IVec c, IPlane* out);

// One face of a convex solid: its plane facing in and its corners (indices into the solid's
// points), ordered as the engine draws them: clockwise on the screen seen from inside.
struct HullFace
{
    IPlane plane;
    std::vector<int> corners;
};

enum HullResult
{
    HULL_OK,
    HULL_FLAT,       // fewer than four corners off one plane
    HULL_DUPLICATE,  // `bad` repeats an earlier corner
    HULL_NOT_CORNER, // `bad` is no corner of the convex solid: the cell is not convex
};

// The faces of the convex solid whose corners are `pts`; every point must be a corner.
HullResult Hull_Build(const std::vector<IVec>& pts, std::vector<HullFace>* faces, int* bad);

// True when the interiors of the convex solids (their corners and faces) intersect; solids
// that only touch do not overlap.
bool Solids_Overlap(const std::vector<IVec>& pa, const std::vector<HullFace>& fa,
                    const std::vector<IVec>& pb, const std::vector<HullFace>& fb);

// 2D work on one plane: points are projected by dropping the normal's largest axis, in an
// order that makes the engine's drawing order counter-clockwise in 2D.
struct I2
{
    int64_t a, b;
    bool operator==(const I2&) const = default;
};

inline int64_t Cross2(I2 o, I2 p, I2 q)
{
    return (p.a - o.a) * (q.b - o.b) - (p.b - o.b) * (q.a - o.a);
}

struct PlaneFrame
{
    IPlane plane;
    int drop;  // axis left out: 0 x, 1 y, 2 z
    bool swap; // the two kept axes are exchanged
};

PlaneFrame Frame_Of(const IPlane& plane);
I2 Frame_Project(const PlaneFrame& f, IVec p);
// The whole point of the plane above a 2D point; false when it is not a whole point.
bool Frame_Lift(const PlaneFrame& f, I2 q, IVec* out);

// Strict convex hull of 2D points, counter-clockwise, as indices into `pts`; points inside
// or along a side are left out.
std::vector<int> Hull2(const std::vector<I2>& pts);

// Point inside a counter-clockwise convex polygon: 1 strictly inside, 0 on its border, -1
// outside.
int Convex_Contains(const std::vector<I2>& poly, I2 p);
// The interiors of two counter-clockwise convex polygons intersect.
bool Convex_Overlap(const std::vector<I2>& p, const std::vector<I2>& q);
// Intersection of two counter-clockwise convex polygons, counter-clockwise; false when one of
// its corners is not a whole point. An empty or flat intersection gives fewer than 3 points.
bool Convex_Intersect(const std::vector<I2>& p, const std::vector<I2>& q, std::vector<I2>* out);

// Splits a counter-clockwise convex polygon minus the interiors of counter-clockwise convex
// holes inside it (disjoint, possibly touching its border or each other) into convex pieces
// whose corners are corners of the polygon or of the holes. Pieces are counter-clockwise and
// may keep a corner where two sides run on in one line.
std::vector<std::vector<I2>> Convex_Split(const std::vector<I2>& outer,
                                          const std::vector<std::vector<I2>>& holes);

} // namespace mapbuild
