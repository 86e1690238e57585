// The 3D geometry records that parts and maps are made of (vertices, corners, polygons,
// planes) and the operations the renderers share: back-face test, outcodes, near-plane clip
// into one queued 2D polygon, and the build-time measures. 3D layer.
#pragma once

#include <cstddef>

#include "platform/pc/mem32.h"
#include "render2d/renderq.h"
#include "render3d/math3d.h"
#include "platform/types.h"

struct Group;

// Stored records: their layout is the file format of maps and parts, pointer fields hold
// byte offsets from the start of the resource until the owner remaps them.
struct Vert
{
    uword lastRender; // g_renderCount when cameraPos, sx, sy were last computed
    ubyte outcode;
    ubyte shade; // per-pass scratch level (light level, fade cap, shadow result)
    Vec pos;
    UVec normal;
    Vec cameraPos;
    word sx; // valid only while cameraPos.z >= g_nearClipDistance
    word sy;
};

struct Edge
{
    word s; // texels of the full-size texture
    word t;
    ubyte g; // shade of the corner for the current render
    ubyte flags;
    uword gStatic;
    Ptr32<Vert> vert;
    Ptr32<ubyte> aux;
};

struct Plane
{
    Vec pos;
    UVec normal;
};

struct Poly
{
    Plane plane; // pos: centroid of the corners; normal: unit normal toward the front
    ubyte flags;
    ubyte visMask;
    ubyte colour;
    ubyte shade;
    Acc mipMapFactor; // texels per world unit; 0: never mip-mapped
    udword tiling;    // bytes low to high: x mask, y mask, x offset, y offset
    Resource texture;
    udword numEdges;
    Ptr32<Edge> edges;
    Ptr32<ubyte> aux;
};

typedef Poly Wall;

static_assert(sizeof(Vert) == 44);
static_assert(offsetof(Vert, outcode) == 2 && offsetof(Vert, shade) == 3);
static_assert(offsetof(Vert, pos) == 4 && offsetof(Vert, normal) == 16);
static_assert(offsetof(Vert, cameraPos) == 28 && offsetof(Vert, sx) == 40);
static_assert(offsetof(Vert, sy) == 42);
static_assert(sizeof(Edge) == 16);
static_assert(offsetof(Edge, t) == 2 && offsetof(Edge, g) == 4 && offsetof(Edge, flags) == 5);
static_assert(offsetof(Edge, gStatic) == 6 && offsetof(Edge, vert) == 8);
static_assert(offsetof(Edge, aux) == 12);
static_assert(sizeof(Plane) == 24 && offsetof(Plane, normal) == 12);
static_assert(sizeof(Poly) == 52);
static_assert(offsetof(Poly, flags) == 24 && offsetof(Poly, visMask) == 25);
static_assert(offsetof(Poly, colour) == 26 && offsetof(Poly, shade) == 27);
static_assert(offsetof(Poly, mipMapFactor) == 28 && offsetof(Poly, tiling) == 32);
static_assert(offsetof(Poly, texture) == 36 && offsetof(Poly, numEdges) == 40);
static_assert(offsetof(Poly, edges) == 44 && offsetof(Poly, aux) == 48);

// Render flags of Poly.flags are the POLY_* bits of the render queue; for a model polygon
// POLY_FLAT and POLY_GOURAUD read as a number also pick its shading mode.
constexpr dword SHADE_FLAT = 1;    // lit once, at the centroid with the polygon's normal
constexpr dword SHADE_SMOOTH = 2;  // each vertex with its own normal, once per render
constexpr dword SHADE_FACETED = 3; // each corner with the polygon's normal

inline dword Poly_Shading_Mode(const Poly* poly)
{
    return (poly->flags & (POLY_FLAT | POLY_GOURAUD)) >> 1;
}

// visMask: one bit per sign of the normal's components. The camera sign mask uses the same
// positions for the signs of the camera position (zero counts as positive).
constexpr ubyte VIS_POS_Z = 0x01;
constexpr ubyte VIS_NEG_Z = 0x02;
constexpr ubyte VIS_POS_Y = 0x04;
constexpr ubyte VIS_NEG_Y = 0x08;
constexpr ubyte VIS_POS_X = 0x10;
constexpr ubyte VIS_NEG_X = 0x20;
constexpr ubyte VIS_ALWAYS_TEST = 0x40;
constexpr ubyte VIS_FACING = 0x80;

// Vertex outcode bit beyond the four screen bits of the clip rectangle: behind the near
// plane, and then no other bit is set.
constexpr ubyte OUT_NEAR = 0x10;

// Mip level (0..3) for the polygon being clipped; texture coordinates and tiling shrink by it.
extern dword g_mipMapShift;
// The group being rendered (for picking), or none.
extern Group* g_currentGroup;

// The one camera-space transform and projection of a vertex that parts, map cells and lit
// windows share, so that a vertex seen by several of them lands on the same pixel: done once
// per render (the stamp), the projection only in front of the near plane. True when it was
// done by this call.
inline bool Vert_Transform_Project(Vert* v)
{
    if (v->lastRender == g_renderCount)
        return false;
    v->lastRender = g_renderCount;
    Transform_To_Camera(&v->pos, &v->cameraPos);
    if (v->cameraPos.z >= g_nearClipDistance)
    {
        dword sx, sy;
        Project_Point(v->cameraPos.x, v->cameraPos.y, v->cameraPos.z, &sx, &sy);
        v->sx = (word)sx;
        v->sy = (word)sy;
    }
    return true;
}

// The camera sign mask of a camera position.
udword Poly_Camera_Mask(const Vec* cam);
// Back-face test of a polygon for a camera at `cam` (polygon coordinates), given the
// camera's sign mask.
bool Poly_Facing(const Poly* poly, const Vec* cam, udword camMask);
bool Poly_Visible(const Poly* poly, const Vec* localCam);

udword Vert_Outcode(const Vert* v);
void Poly_Force_Outcodes(Poly* poly, ubyte* andR, ubyte* orR);

// Builds one Poly2 item at g_rqAdr from a polygon whose vertices hold cameraPos, sx and sy
// for this render. It never commits: the caller closes the item with Poly2_End.
void Poly_Clip3d(Poly* poly);
void Poly_Clip_To_RenderQ(Poly* poly);

void Poly_Compute_Centroid(Poly* poly);
// Stores the centroid, then the normal and visMask from it. False (zero normal, zero visMask)
// for a polygon whose first two corners are in line with its centroid.
bool Poly_Compute_Normal(Poly* poly);
float Poly_Area(const Poly* poly);
float Poly_Texture_Area(const Poly* poly);
void Poly_Compute_Mipmap(Poly* poly);
// Mip level from the polygon's nearest and farthest corner depths this render.
dword Poly_Mip_Level(Acc mipMapFactor, Scalar nearest, Scalar farthest);

void Poly_Remap(Poly* poly, dword base);
void Edge_Remap(Edge* edge, dword base);
