// Parts: rigid polygon models, their stored form and in-memory construction, and part
// rendering (cull, light, fade, mip level, clip and queue each polygon). 3D layer.
#pragma once

#include <cstddef>

#include "render3d/poly3d.h"

constexpr udword PART_REMAPPED = 0x01; // offsets have been turned into pointers
constexpr udword PART_SPRITE = 0x04;   // the record is a Sprite

// Type name of a stored part; its tag is RES_TYPE_PART.
constexpr const char* PART_TYPE_NAME = "Part";

// Stored as its memory image: the header, then the polygons, corners and vertices.
struct Part
{
    udword flags;
    udword transformed; // stored value, not used by rendering
    Vec origin3DS;      // origin in the modelling tool, not used by rendering
    dword radius;       // bounding sphere around the local origin
    dword numPolys;
    Ptr32<Poly> polys;
    dword numEdges;
    Ptr32<Edge> edges;
    dword numVerts;
    Ptr32<Vert> verts;
    Ptr32<ubyte> aux;
};

static_assert(sizeof(Part) == 52);
static_assert(offsetof(Part, transformed) == 4 && offsetof(Part, origin3DS) == 8);
static_assert(offsetof(Part, radius) == 20 && offsetof(Part, numPolys) == 24);
static_assert(offsetof(Part, polys) == 28 && offsetof(Part, numEdges) == 32);
static_assert(offsetof(Part, edges) == 36 && offsetof(Part, numVerts) == 40);
static_assert(offsetof(Part, verts) == 44 && offsetof(Part, aux) == 48);

// Corners already handed to polygons of the part under construction.
extern dword g_lastEdge;
// Camera sign mask of the part being rendered.
extern udword g_camMask;

Part* Part_Make(dword numPolys, dword numEdges, dword numVerts);
udword Part_Size(const Part* part);
Vert* Vert_Set(Part* part, dword n, Scalar x, Scalar y, Scalar z, dword nx, dword ny, dword nz);
Poly* Poly_Init(Part* part, dword n, ubyte flags, Resource texture, udword tiling, dword numVerts);
bool Poly_Add_Vert(Part* part, Poly* poly, dword n, dword vnum, dword s, dword t);
// Then numVerts triples (vnum, s, t) as dwords.
Poly* Poly_Set(Part* part, dword n, ubyte flags, Resource texture, udword tiling, dword numVerts,
               ...);
// Relocation by `base`: the image's own offset in engine memory (Mem32_Offset(part)) turns
// its stored offsets into pointers, the negative of it turns them back. A loaded image is
// checked (Part_Check) before its first remap.
void Part_Remap(Part* part, dword base);
void Part_Render(Part* part);

// Saves a part built in memory as a link file of type "Part" (its texture references linked)
// and checks a loaded image before it is used. `size` is the loaded image's size.
bool Part_Save(Part* part, const char* path);
void Part_Check(const Part* part, udword size, Resource r);
// Fetches a part or sprite resource, checking it (and remapping a part) the first time.
Part* Part_Get(Resource r);
