#include "render3d/part.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/math3d.h"
#include "render3d/sprite3d.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"

dword g_lastEdge = 0;
udword g_camMask = 0;

constexpr udword PART_HEADER_SIZE = sizeof(Part);
constexpr udword POLY_SIZE = sizeof(Poly);
constexpr udword EDGE_SIZE = sizeof(Edge);
constexpr udword VERT_SIZE = sizeof(Vert);

static uint64_t Block_Size(int64_t numPolys, int64_t numEdges, int64_t numVerts)
{
    return PART_HEADER_SIZE + POLY_SIZE * numPolys + EDGE_SIZE * numEdges + VERT_SIZE * numVerts;
}

Part* Part_Make(dword numPolys, dword numEdges, dword numVerts)
{
    // A count that would not fit the 32-bit block asks for more than the heap can give, so
    // it ends in the same allocation stop instead of a short block.
    uint64_t size = Block_Size(numPolys, numEdges, numVerts);
    bool bad = numPolys < 0 || numEdges < 0 || numVerts < 0 || size > 0xFFFFFFFFu;
    Part* part = (Part*)Safe_Msg_Malloc(bad ? 0xFFFFFFFFu : (udword)size,
                                        "Failed to allocate memory for part : %d polys, %d "
                                        "edges, %d verts\n",
                                        numPolys, numEdges, numVerts);
    // Cleared so that fields the builders leave alone (mip factor, colours, aux) are not
    // whatever an earlier block left there.
    memset(part, 0, (size_t)size);
    ubyte* p = (ubyte*)part + PART_HEADER_SIZE;
    part->numPolys = numPolys;
    part->polys = (Poly*)p;
    p += POLY_SIZE * numPolys;
    part->numEdges = numEdges;
    part->edges = (Edge*)p;
    p += EDGE_SIZE * numEdges;
    part->numVerts = numVerts;
    part->verts = (Vert*)p;
    part->flags = PART_REMAPPED;
    g_lastEdge = 0;
    return part;
}

udword Part_Size(const Part* part)
{
    // Counts read unsigned and the sum cut to 32 bits.
    return (udword)Block_Size((udword)part->numPolys, (udword)part->numEdges,
                              (udword)part->numVerts);
}

Vert* Vert_Set(Part* part, dword n, Scalar x, Scalar y, Scalar z, dword nx, dword ny, dword nz)
{
    if (n < 0 || n >= part->numVerts)
        return nullptr;
    Vert* v = &part->verts[n];
    v->pos = {x, y, z};
    dword sq = Add32(Add32(Mul32(nx, nx), Mul32(ny, ny)), Mul32(nz, nz));
    dword len = sq > 0 ? (dword)std::sqrt((double)sq) : 0;
    // A vector of no length (or whose 32-bit squares wrap below 1) cannot be normalised and
    // is stored as given.
    if (len != 0)
        v->normal = {Div32(Mul32(nx, UNIT_ONE), len), Div32(Mul32(ny, UNIT_ONE), len),
                     Div32(Mul32(nz, UNIT_ONE), len)};
    else
        v->normal = {nx, ny, nz};
    v->lastRender = 0;
    v->outcode = 0;
    v->shade = 0;
    v->sx = 0;
    v->sy = 0;
    return v;
}

Poly* Poly_Init(Part* part, dword n, ubyte flags, Resource texture, udword tiling, dword numVerts)
{
    // Corners beyond the part's array would overrun the block. A polygon of fewer than three
    // corners still takes its run, so that the runs of later polygons stay where they belong;
    // it is never drawn.
    if (n < 0 || n >= part->numPolys || numVerts < 0 || numVerts > part->numEdges - g_lastEdge)
        return nullptr;
    Poly* poly = &part->polys[n];
    poly->flags = flags;
    poly->texture = texture;
    poly->tiling = tiling;
    poly->numEdges = (udword)numVerts;
    poly->edges = &part->edges[g_lastEdge];
    g_lastEdge += numVerts;
    return poly;
}

bool Poly_Add_Vert(Part* part, Poly* poly, dword n, dword vnum, dword s, dword t)
{
    if (n < 0 || (udword)n >= poly->numEdges || vnum < 0 || vnum >= part->numVerts)
        return false;
    Edge* e = &poly->edges[n];
    e->vert = &part->verts[vnum];
    e->s = (word)s;
    e->t = (word)t;
    e->g = 0;
    e->flags = 0;
    e->gStatic = 0;
    e->aux = nullptr;
    return true;
}

Poly* Poly_Set(Part* part, dword n, ubyte flags, Resource texture, udword tiling, dword numVerts,
               ...)
{
    // Every corner must land on a vertex before anything changes: a corner left without
    // one would be followed by the normal's computation.
    va_list ap;
    va_start(ap, numVerts);
    // Only as many triples as the corner array could take are read; Poly_Init refuses more.
    bool bad = false;
    dword room = numVerts <= part->numEdges - g_lastEdge ? numVerts : 0;
    for (dword i = 0; i < room; i++)
    {
        dword vnum = va_arg(ap, dword);
        va_arg(ap, dword);
        va_arg(ap, dword);
        bad = bad || vnum < 0 || vnum >= part->numVerts;
    }
    va_end(ap);
    Poly* poly = bad ? nullptr : Poly_Init(part, n, flags, texture, tiling, numVerts);
    if (!poly)
        return nullptr;
    va_start(ap, numVerts);
    for (dword i = 0; i < numVerts; i++)
    {
        dword vnum = va_arg(ap, dword);
        dword s = va_arg(ap, dword);
        dword t = va_arg(ap, dword);
        Poly_Add_Vert(part, poly, i, vnum, s, t);
    }
    va_end(ap);
    // The normal is found from the centroid, which it stores first.
    Poly_Compute_Normal(poly);
    return poly;
}

// The resource whose loaded data is `data`, or 0.
static Resource Find_Resource(const void* data)
{
    for (Resource r = 1; r < g_numResources; r++)
        if (g_resPointers[r] == data)
            return r;
    return 0;
}

[[noreturn]] static void Part_Damaged(Resource r, const char* why)
{
    const char* name = r > 0 && g_resData[r].filename ? g_resData[r].filename : "?";
    Safe_Abort("Part_Check(%d : %s) : damaged part, %s\n%s", r, name, why, Resource_Where(r));
}

// An array of `count` records of `recSize` bytes at image offset `off` lies inside the image.
static bool Array_Inside(udword off, dword count, udword recSize, udword size)
{
    return count >= 0 && off % 4 == 0 && off >= PART_HEADER_SIZE &&
           (uint64_t)off + (uint64_t)count * recSize <= size;
}

// Offset `off` is the start of record 0..count-1 of the array at `base`.
static bool Record_Of(udword off, udword base, dword count, udword recSize)
{
    return off >= base && (off - base) % recSize == 0 && (off - base) / recSize < (udword)count;
}

// Byte ranges [a, a + an) and [b, b + bn) share no byte.
static bool Disjoint(udword a, uint64_t an, udword b, uint64_t bn)
{
    return an == 0 || bn == 0 || a + an <= b || b + bn <= a;
}

void Part_Check(const Part* part, udword size, Resource r)
{
    if (size < 4)
        Part_Damaged(r, "image too small");
    // A sprite holds no pointers, so a stored remapped mark means nothing for it.
    if (part->flags & PART_SPRITE)
    {
        if (size < sizeof(Sprite))
            Part_Damaged(r, "sprite image too small");
        return;
    }
    // The mark is set only in memory; an image that arrives with it would skip its checks.
    if (part->flags & PART_REMAPPED)
        Part_Damaged(r, "image marked as remapped");
    if (size < PART_HEADER_SIZE)
        Part_Damaged(r, "image too small");
    udword polys = part->polys.off, edges = part->edges.off, verts = part->verts.off;
    if (!Array_Inside(polys, part->numPolys, POLY_SIZE, size))
        Part_Damaged(r, "polygons outside the image");
    if (!Array_Inside(edges, part->numEdges, EDGE_SIZE, size))
        Part_Damaged(r, "corners outside the image");
    if (!Array_Inside(verts, part->numVerts, VERT_SIZE, size))
        Part_Damaged(r, "vertices outside the image");
    // Remapping relocates pointer fields array by array, and rendering writes vertices and
    // corners: records that share bytes would relocate a field twice or overwrite a pointer.
    uint64_t polysLen = (uint64_t)POLY_SIZE * (udword)part->numPolys;
    uint64_t edgesLen = (uint64_t)EDGE_SIZE * (udword)part->numEdges;
    uint64_t vertsLen = (uint64_t)VERT_SIZE * (udword)part->numVerts;
    if (!Disjoint(polys, polysLen, edges, edgesLen) ||
        !Disjoint(polys, polysLen, verts, vertsLen) || !Disjoint(edges, edgesLen, verts, vertsLen))
        Part_Damaged(r, "arrays overlap");
    const ubyte* image = (const ubyte*)part;
    for (dword i = 0; i < part->numPolys; i++)
    {
        const Poly* poly = (const Poly*)(image + polys + POLY_SIZE * i);
        udword first = poly->edges.off;
        // An empty run may start just past the last corner.
        if (poly->numEdges > (udword)part->numEdges || first < edges ||
            (first - edges) % EDGE_SIZE != 0 ||
            (uint64_t)(first - edges) / EDGE_SIZE + poly->numEdges > (udword)part->numEdges)
            Part_Damaged(r, "polygon corners outside the corner array");
    }
    for (dword i = 0; i < part->numEdges; i++)
    {
        const Edge* e = (const Edge*)(image + edges + EDGE_SIZE * i);
        if (!Record_Of(e->vert.off, verts, part->numVerts, VERT_SIZE))
            Part_Damaged(r, "corner vertex outside the vertex array");
    }
}

// A loaded image is used for the first time: nothing in it may lie outside it. Records the
// program built itself are not resources and are trusted.
static void Check_Loaded(const Part* part)
{
    Resource r = Find_Resource(part);
    if (r != 0)
        Part_Check(part, (udword)g_resData[r].size, r);
}

// The remap itself, without the check of a loaded image.
static void Relocate_Part(Part* part, dword base)
{
    part->radius = Add32(part->radius, Sar32(part->radius, 5));
    if (base >= 0)
    {
        part->polys.Relocate(base);
        part->edges.Relocate(base);
        part->verts.Relocate(base);
    }
    for (dword i = 0; i < part->numPolys; i++)
    {
        Poly_Remap(&part->polys[i], base);
        part->polys[i].mipMapFactor = 0;
    }
    for (dword i = 0; i < part->numEdges; i++)
        Edge_Remap(&part->edges[i], base);
    if (base < 0)
    {
        part->polys.Relocate(base);
        part->edges.Relocate(base);
        part->verts.Relocate(base);
    }
    if (base > 0)
        part->flags |= PART_REMAPPED;
    else
        part->flags &= ~PART_REMAPPED;
}

// The first use of a part checks a loaded image, unless the caller just did, and turns its
// offsets into pointers. A stored sprite holds no pointers: PART_REMAPPED only marks it as
// checked.
static void First_Use(Part* part, bool checked)
{
    if (part->flags & PART_REMAPPED)
        return;
    if (!checked)
        Check_Loaded(part);
    if (part->flags & PART_SPRITE)
        part->flags |= PART_REMAPPED;
    else
        Relocate_Part(part, (dword)Mem32_Offset(part));
}

void Part_Remap(Part* part, dword base)
{
    if (base >= 0 && (part->flags & PART_REMAPPED))
        return;
    if (base > 0)
        Check_Loaded(part);
    Relocate_Part(part, base);
}

Part* Part_Get(Resource r)
{
    bool resident = r > 0 && r < g_numResources && g_resPointers[r];
    if (!resident)
        Resource_Check_Type(r, RES_TYPE_PART, PART_TYPE_NAME); // a texture page is no part
    Part* part = (Part*)Resource_Get(r, RES_TYPE_PART, PART_TYPE_NAME);
    // A freshly read image is checked before even its flags are believed.
    if (!resident)
        Part_Check(part, (udword)g_resData[r].size, r);
    First_Use(part, !resident);
    return part;
}

bool Part_Save(Part* part, const char* path)
{
    bool sprite = (part->flags & PART_SPRITE) != 0;
    udword size = sprite ? (udword)sizeof(Sprite) : Part_Size(part);
    ubyte* src = (ubyte*)part;
    if (!sprite &&
        (!(part->flags & PART_REMAPPED) || (ubyte*)part->polys.get() != src + PART_HEADER_SIZE ||
         (ubyte*)part->edges.get() != (ubyte*)part->polys.get() + POLY_SIZE * part->numPolys ||
         (ubyte*)part->verts.get() != (ubyte*)part->edges.get() + EDGE_SIZE * part->numEdges))
        return false; // only the single block that Part_Make lays out can be saved
    ubyte* image = (ubyte*)Safe_Msg_Malloc(size, "Part_Save : %u bytes\n", size);
    memcpy(image, src, size);
    ResDB_Start_Link(image, size);
    if (sprite)
    {
        // Cleared so that the loaded sprite is checked on its first use.
        ((Sprite*)image)->flags &= ~PART_REMAPPED;
        ResDB_Link_Resource(image + offsetof(Sprite, texture), ((Sprite*)part)->texture);
    }
    else
    {
        Part* copy = (Part*)image;
        // The copy still points into the original: move its pointers onto itself, then turn
        // them into offsets from its start.
        dword delta = Sub32((dword)Mem32_Offset(image), (dword)Mem32_Offset(part));
        copy->polys.Relocate(delta);
        copy->edges.Relocate(delta);
        copy->verts.Relocate(delta);
        for (dword i = 0; i < copy->numPolys; i++)
        {
            Poly* poly = &copy->polys[i];
            poly->edges.Relocate(delta);
            if (poly->texture != 0)
                ResDB_Link_Resource(&poly->texture, poly->texture);
        }
        for (dword i = 0; i < copy->numEdges; i++)
            copy->edges[i].vert.Relocate(delta);
        Part_Remap(copy, Neg32((dword)Mem32_Offset(image)));
    }
    bool ok = ResDB_Save(image, path, RES_TYPE_PART);
    if (!ok)
        ResDB_Retire(image);
    Safe_Free(image);
    return ok;
}

void Part_Render(Part* part)
{
    First_Use(part, false);
    if (part->flags & PART_SPRITE)
    {
        Sprite_Render((Sprite*)part);
        return;
    }

    // Whole-part cull by the bounding sphere about the local origin.
    static const Vec origin = {0, 0, 0};
    Vec o;
    Transform_To_Camera(&origin, &o);
    Scalar radius = part->radius;
    if (Add32(o.z, radius) < g_nearClipDistance || Sub32(o.z, radius) > g_farClipDistance)
        return;
    Scalar z = o.z > g_nearClipDistance ? o.z : g_nearClipDistance;
    dword cx, cy;
    Project_Point(o.x, o.y, z, &cx, &cy);
    dword rx = Div32(Mul32(radius, g_xProject), z);
    dword ry = Div32(Mul32(radius, g_yProject), z);
    const Rect& clip = *g_clipRect;
    if (Add32(cx, rx) < clip.x0 || Sub32(cx, rx) > clip.x1 || Add32(cy, ry) < clip.y0 ||
        Sub32(cy, ry) > clip.y1)
        return;

    const Vec& cam = g_camToLocal.t;
    g_camMask = Poly_Camera_Mask(&cam);
    g_renderCount++;

    for (dword i = 0; i < part->numPolys; i++)
    {
        Poly* poly = &part->polys[i];
        if (poly->numEdges < 3 || !Poly_Facing(poly, &cam, g_camMask))
        {
            poly->visMask &= ~VIS_FACING;
            continue;
        }
        poly->visMask |= VIS_FACING;

        dword mode = Poly_Shading_Mode(poly);
        if (mode == SHADE_FLAT)
        {
            dword s =
                Add32(LightSet_Apply(g_lightSet, &poly->plane.pos, &poly->plane.normal), g_ambient);
            poly->shade = (ubyte)(s < 0 ? 0 : (s > g_lightRestrict ? g_lightRestrict : s));
        }
        Scalar nearest = 100000000, farthest = -100000000;
        Edge* e = poly->edges;
        for (udword c = 0; c < poly->numEdges; c++)
        {
            Vert* v = e[c].vert;
            // Shared vertices are transformed, projected and smooth-lit once per render.
            if (Vert_Transform_Project(v) && mode == SHADE_SMOOTH)
                v->shade = LightSet_Apply(g_lightSet, &v->pos, &v->normal);
            Scalar vz = v->cameraPos.z;
            if (vz < nearest)
                nearest = vz;
            if (vz > farthest)
                farthest = vz;
            if (mode == SHADE_FACETED)
                v->shade = LightSet_Apply(g_lightSet, &v->pos, &poly->plane.normal);
            e[c].g = (ubyte)Light_Fade_Level(v->shade, vz);
        }
        // The one shade of a flat polygon fades at its middle depth, as its corners would.
        if (mode == SHADE_FLAT)
        {
            dword cap = Light_Fade_Cap(Div32(Add32(nearest, farthest), 2));
            if (poly->shade > cap)
                poly->shade = (ubyte)cap;
        }
        g_mipMapShift = Poly_Mip_Level(poly->mipMapFactor, nearest, farthest);
        Poly_Clip3d(poly);
        Poly2_End();
    }
}
