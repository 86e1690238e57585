/*
 * Provides the polygon operations shared by the renderers, plus the measures taken at build time.
 * Corner positions yield the centroid, normal, visMask and mip factor stored in the polygon;
 * rendering then uses these for the back-face test and the mip level. Outcodes and Poly_Clip3d
 * need cameraPos, sx and sy computed for the current render. Poly_Clip3d also reads g_mipMapShift
 * and g_currentGroup, so both must be set before it runs.
 */
#include "render3d/poly3d.h"

#include <cmath>

#include "render2d/clip2d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/clip3d.h"
#include "render3d/math3d.h"
#include "services/resource.h"

dword g_mipMapShift = 0;
Group* g_currentGroup = nullptr;

udword Poly_Camera_Mask(const Vec* cam)
{
    udword m = cam->z >= 0 ? VIS_POS_Z : VIS_NEG_Z;
    m |= cam->y >= 0 ? VIS_POS_Y : VIS_NEG_Y;
    m |= cam->x >= 0 ? VIS_POS_X : VIS_NEG_X;
    return m;
}

bool Poly_Facing(const Poly* poly, const Vec* cam, udword camMask)
{
    // A bit survives where the camera and that normal component have the same sign. With visMask
    // 0x01 (normal along +z), camera mask 0x16 leaves 0 and rejects at once, while 0x15 leaves
    // 0x01, not the whole mask, and goes on to the plane test. VIS_ALWAYS_TEST in visMask blocks
    // both shortcuts.
    udword b = (camMask | VIS_ALWAYS_TEST) & poly->visMask;
    if (b == 0)
        return false;
    // The camera lies in the octant on the front of all three sign planes of the normal:
    // the polygon faces it whatever its position.
    if (b == camMask)
        return true;
    const Plane& p = poly->plane;
    dword d = Add32(
        Add32(Mul32(Sub32(cam->x, p.pos.x), p.normal.x), Mul32(Sub32(cam->y, p.pos.y), p.normal.y)),
        Mul32(Sub32(cam->z, p.pos.z), p.normal.z));
    // The shift drops the low UNIT_SHIFT bits, so a camera in the plane or barely in front of it
    // counts as not facing.
    return Sar32(d, UNIT_SHIFT) > 0;
}

bool Poly_Visible(const Poly* poly, const Vec* localCam)
{
    return Poly_Facing(poly, localCam, Poly_Camera_Mask(localCam));
}

udword Vert_Outcode(const Vert* v)
{
    // Behind the near plane sx and sy are not projected and may be stale, so they must not be
    // compared.
    if (v->cameraPos.z < g_nearClipDistance)
        return OUT_NEAR;
    const Rect& r = *g_clipRect;
    udword code = 0;
    if (v->sy < r.y0)
        code |= OUT_TOP;
    if (v->sy > r.y1)
        code |= OUT_BOTTOM;
    if (v->sx < r.x0)
        code |= OUT_LEFT;
    if (v->sx > r.x1)
        code |= OUT_RIGHT;
    return code;
}

void Poly_Force_Outcodes(Poly* poly, ubyte* andR, ubyte* orR)
{
    // The AND starts with all five outcode bits: one left at the end means the corners all lie
    // outside the same edge. An OR of 0 means nothing needs clipping. A corner with OUT_NEAR
    // shares no bit with one that is only off screen, so that mix is not rejected.
    ubyte a = 0x1F, o = 0;
    Edge* e = poly->edges;
    for (udword i = 0; i < poly->numEdges; i++)
    {
        Vert* v = e[i].vert;
        v->outcode = (ubyte)Vert_Outcode(v);
        a &= v->outcode;
        o |= v->outcode;
    }
    *andR = a;
    *orR = o;
}

void Poly_Clip3d(Poly* poly)
{
    ubyte* page = nullptr;
    if (poly->flags & POLY_TEXTURED)
        page = (ubyte*)Resource_Get(poly->texture, 0, "Untyped");
    udword tiling = poly->tiling;
    if ((poly->flags & POLY_TILED) && g_mipMapShift != 0)
    {
        // Each byte is a mask or an offset of its own axis: shift them independently.
        udword shifted = 0;
        // With shift 1, 0x3F7F becomes 0x1F3F; shifting the whole word would give 0x1FBF, the y
        // mask's low bit landing in the x mask.
        for (int b = 0; b < 32; b += 8)
            shifted |= (((tiling >> b) & 0xFF) >> g_mipMapShift) << b;
        tiling = shifted;
    }
    Poly2_Begin((udword)poly->flags & g_polyRenderFlags & 0xFFFF, poly->colour,
                (uword)(poly->shade << 8), page, tiling, poly, g_currentGroup);
    Edge* e = poly->edges;
    udword n = poly->numEdges;
    for (udword i = 0; i < n; i++)
        Clip3_Clip_Segment(&e[i], &e[i + 1 == n ? 0 : i + 1]);
}

void Poly_Clip_To_RenderQ(Poly* poly) { Poly_Clip3d(poly); }

// Integer mean of the corners' positions, as the centroid is stored.
static Vec Corner_Mean(const Poly* poly)
{
    Vec sum = {0, 0, 0};
    const Edge* e = poly->edges;
    for (udword i = 0; i < poly->numEdges; i++)
    {
        const Vert* v = e[i].vert;
        sum.x = Add32(sum.x, v->pos.x);
        sum.y = Add32(sum.y, v->pos.y);
        sum.z = Add32(sum.z, v->pos.z);
    }
    dword n = (dword)poly->numEdges;
    return {Div32(sum.x, n), Div32(sum.y, n), Div32(sum.z, n)};
}

void Poly_Compute_Centroid(Poly* poly) { poly->plane.pos = Corner_Mean(poly); }

// Crosses centroid-to-first-corner with first-to-second-corner; later corners count only through
// the centroid. Around centroid (0,0,0), corners (1,1,0) and (-1,1,0) give n.z = 1*0 - 1*(-2) = 2,
// so the front is the +z side.
bool Poly_Compute_Normal(Poly* poly)
{
    Poly_Compute_Centroid(poly);
    poly->visMask = 0;
    UVec& n = poly->plane.normal;
    // Fewer than three corners span no plane, and a second corner may not even exist.
    if (poly->numEdges < 3)
    {
        n = {0, 0, 0};
        return false;
    }
    const Vec& m = poly->plane.pos;
    const Vec& p = poly->edges[0].vert->pos;
    const Vec& q = poly->edges[1].vert->pos;
    Vec a = {Sub32(p.x, m.x), Sub32(p.y, m.y), Sub32(p.z, m.z)};
    Vec d = {Sub32(q.x, p.x), Sub32(q.y, p.y), Sub32(q.z, p.z)};
    n.x = Sub32(Mul32(a.y, d.z), Mul32(a.z, d.y));
    n.y = Sub32(Mul32(a.z, d.x), Mul32(a.x, d.z));
    n.z = Sub32(Mul32(a.x, d.y), Mul32(a.y, d.x));
    if (n.x == 0 && n.y == 0 && n.z == 0)
        return false;
    Scalar len = Approx_Length(n.x, n.y, n.z);
    n.x = ddiv_dword(n.x, len);
    n.y = ddiv_dword(n.y, len);
    n.z = ddiv_dword(n.z, len);
    // A zero component sets neither of its bits, which sends Poly_Facing to the plane test or a
    // rejection. visMask is replaced whole, so an earlier VIS_ALWAYS_TEST or VIS_FACING is lost.
    ubyte vis = 0;
    vis |= n.z > 0 ? VIS_POS_Z : (n.z < 0 ? VIS_NEG_Z : 0);
    vis |= n.y > 0 ? VIS_POS_Y : (n.y < 0 ? VIS_NEG_Y : 0);
    vis |= n.x > 0 ? VIS_POS_X : (n.x < 0 ? VIS_NEG_X : 0);
    poly->visMask = vis;
    return true;
}

// Area of one fan triangle from its apex-to-corner side u and its outer side d, from the
// 32-bit integer squares and dot product.
static double Fan_Triangle(dword uu, dword dd, dword ud)
{
    // This is the squared length of the cross product: uu 9, dd 16 and ud 0 give 144, hence an
    // area of 6. Doubles hold products that would overflow 32 bits.
    double q = (double)uu * (double)dd - (double)ud * (double)ud;
    return q > 0.0 ? 0.5 * std::sqrt(q) : 0.0;
}

float Poly_Area(const Poly* poly)
{
    Vec c = Corner_Mean(poly);
    const Edge* e = poly->edges;
    udword n = poly->numEdges;
    double area = 0.0;
    for (udword i = 0; i < n; i++)
    {
        const Vec& v = e[i].vert->pos;
        const Vec& w = e[i + 1 == n ? 0 : i + 1].vert->pos;
        Vec u = {Sub32(c.x, v.x), Sub32(c.y, v.y), Sub32(c.z, v.z)};
        Vec d = {Sub32(w.x, v.x), Sub32(w.y, v.y), Sub32(w.z, v.z)};
        dword uu = Add32(Add32(Mul32(u.x, u.x), Mul32(u.y, u.y)), Mul32(u.z, u.z));
        dword dd = Add32(Add32(Mul32(d.x, d.x), Mul32(d.y, d.y)), Mul32(d.z, d.z));
        dword ud = Add32(Add32(Mul32(u.x, d.x), Mul32(u.y, d.y)), Mul32(u.z, d.z));
        area += Fan_Triangle(uu, dd, ud);
    }
    return (float)area;
}

float Poly_Texture_Area(const Poly* poly)
{
    const Edge* e = poly->edges;
    udword n = poly->numEdges;
    dword ss = 0, ts = 0;
    for (udword i = 0; i < n; i++)
    {
        ss = Add32(ss, e[i].s);
        ts = Add32(ts, e[i].t);
    }
    dword cs = Div32(ss, (dword)n), ct = Div32(ts, (dword)n);
    double area = 0.0;
    for (udword i = 0; i < n; i++)
    {
        const Edge& v = e[i];
        const Edge& w = e[i + 1 == n ? 0 : i + 1];
        dword us = Sub32(cs, v.s), ut = Sub32(ct, v.t);
        dword ds = Sub32(w.s, v.s), dt = Sub32(w.t, v.t);
        dword uu = Add32(Mul32(us, us), Mul32(ut, ut));
        dword dd = Add32(Mul32(ds, ds), Mul32(dt, dt));
        dword ud = Add32(Mul32(us, ds), Mul32(ut, dt));
        area += Fan_Triangle(uu, dd, ud);
    }
    return (float)area;
}

void Poly_Compute_Mipmap(Poly* poly)
{
    float area = Poly_Area(poly);
    // A polygon without area has no texel density: it is never mip-mapped.
    if (!(area > 0.0f))
    {
        poly->mipMapFactor = 0;
        return;
    }
    // The root of the area ratio is a linear density, with 16384 standing for one texel per unit:
    // 16384 texels over 4096 square units give 2.0, stored as 32768.
    double f = std::sqrt((double)(Poly_Texture_Area(poly) / area)) * 16384.0;
    poly->mipMapFactor = f < 2147483647.0 ? (Acc)f : 2147483647;
}

dword Poly_Mip_Level(Acc mipMapFactor, Scalar nearest, Scalar farthest)
{
    // One corner nearer than the near plane keeps the whole polygon at full size.
    if (mipMapFactor == 0 || nearest < g_nearClipDistance)
        return 0;
    // Texels per screen pixel at the average depth: level k from 2^k of them.
    dword texels = Div32(dmul_dword(mipMapFactor, Div32(Add32(nearest, farthest), 2)), g_xProject);
    // 5 texels per pixel lie between 4 and 8 and give level 2; 8 or more stay at 3.
    dword level = Highest_Bit((udword)texels);
    return level < 0 ? 0 : (level > 3 ? 3 : level);
}

// Moves only the corner pointer; aux keeps its stored value and each corner needs its own
// Edge_Remap. When going back to offsets, remap the corners first, as poly->edges no longer leads
// to them afterwards.
void Poly_Remap(Poly* poly, dword base) { poly->edges.Relocate(base); }

void Edge_Remap(Edge* edge, dword base) { edge->vert.Relocate(base); }
