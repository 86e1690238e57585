/*
 * Cuts lines, polygons and sprites to the inclusive rectangle that g_clipRect points to. A polygon
 * is the uncommitted record at g_rqAdr, with the outcodes gathered while its vertices were added.
 * Each edge that has vertices outside gets a pass that inserts vertices on the cut and then
 * unlinks the outside ones. New vertices are taken from the queue's memory, so this must happen
 * before the commit.
 */
#include "render2d/clip2d.h"

#include "devices/video.h"
#include "render2d/renderq.h"

Rect g_clipBounds;
Rect* g_clipRect = &g_clipBounds;

void Clip2_Startup()
{
    // The pointer goes first because Clip2_Set_Bounds writes through it. On a 320 by 200 screen
    // the bounds passed next are cut to 319 and 199.
    g_clipRect = &g_clipBounds;
    Clip2_Set_Bounds(0, 0, 320, 200);
}

void Clip2_Shutdown() {}

void Clip2_Reset_Bounds() { g_clipRect = &g_clipBounds; }

void Clip2_Set_Bounds(dword x0, dword y0, dword x1, dword y1)
{
    // This changes whichever rectangle is in force, which is a view's own bounds after
    // View_Enable, not necessarily g_clipBounds.
    Rect* r = g_clipRect;
    r->x0 = x0 < 0 ? 0 : x0;
    r->y0 = y0 < 0 ? 0 : y0;
    r->x1 = x1 > g_videoWidth - 1 ? g_videoWidth - 1 : x1;
    r->y1 = y1 > g_videoHeight - 1 ? g_videoHeight - 1 : y1;
}

// Each result field depends only on the same field of the inputs, so dest may be src or clip.
// Rectangles sharing one column still overlap: 0..10 and 10..20 give 10..10.
bool Clip2_Clip_Rect(Rect* dest, Rect* src, Rect* clip)
{
    dest->x0 = src->x0 > clip->x0 ? src->x0 : clip->x0;
    dest->y0 = src->y0 > clip->y0 ? src->y0 : clip->y0;
    dest->x1 = src->x1 < clip->x1 ? src->x1 : clip->x1;
    dest->y1 = src->y1 < clip->y1 ? src->y1 : clip->y1;
    return dest->x1 >= dest->x0 && dest->y1 >= dest->y0;
}

udword Clip2_Outcode(dword x, dword y)
{
    const Rect* r = g_clipRect;
    udword code = 0;
    if (y < r->y0)
        code |= OUT_TOP;
    if (y > r->y1)
        code |= OUT_BOTTOM;
    if (x < r->x0)
        code |= OUT_LEFT;
    if (x > r->x1)
        code |= OUT_RIGHT;
    return code;
}

bool Clip2_Clip_Line(Line2* line)
{
    const Rect* r = g_clipRect;
    udword c0 = Clip2_Outcode(line->x0, line->y0);
    udword c1 = Clip2_Outcode(line->x1, line->y1);
    for (;;)
    {
        if (c0 & c1)
            return false;
        // Equal codes with no common bit can only both be zero, so the whole line is inside.
        if (c0 == c1)
            return true;
        // The ends lie on different sides of an edge taken from this difference, so the divisor dy
        // or dx below is not zero.
        udword diff = c0 ^ c1;
        udword edge;
        dword ix, iy;
        dword dx = Sub32(line->x1, line->x0);
        dword dy = Sub32(line->y1, line->y0);
        if (diff & (OUT_TOP | OUT_BOTTOM))
        {
            edge = (diff & OUT_TOP) ? OUT_TOP : OUT_BOTTOM;
            iy = edge == OUT_TOP ? r->y0 : r->y1;
            ix = Add32(line->x0, Div32(Mul32(dx, Sub32(iy, line->y0)), dy));
        }
        else
        {
            edge = (diff & OUT_LEFT) ? OUT_LEFT : OUT_RIGHT;
            ix = edge == OUT_LEFT ? r->x0 : r->x1;
            iy = Add32(line->y0, Div32(Mul32(dy, Sub32(ix, line->x0)), dx));
        }
        udword cc = Clip2_Outcode(ix, iy) & ~edge;
        // End 0 also moves when it and the cut are both outside another edge. It then inherits the
        // edge bit of end 1, and the next round rejects the line. In bounds 0..9, (-5,5) to (5,15)
        // is cut at (-1,9), still left of the rectangle, so nothing is visible.
        if ((c0 & edge) || (c0 & cc))
        {
            line->x0 = ix;
            line->y0 = iy;
            c0 = cc | (c1 & edge);
        }
        else
        {
            line->x1 = ix;
            line->y1 = iy;
            c1 = cc;
        }
    }
}

bool Clip2_Clip_Poly()
{
    Poly2* poly = (Poly2*)g_rqAdr;
    const Rect* r = g_clipRect;
    if (g_outcodeOr == 0)
        return true;
    if (g_outcodeAnd != 0)
    {
        poly->numVerts = 0;
        return false;
    }
    // A cut vertex lies between two old ones, so the combined outcode of the original vertices
    // still names the edges that need a pass.
    if ((g_outcodeOr & OUT_TOP) && !Clip2_Y(poly, r->y0, OUT_TOP))
        return false;
    if ((g_outcodeOr & OUT_BOTTOM) && !Clip2_Y(poly, r->y1, OUT_BOTTOM))
        return false;
    if ((g_outcodeOr & OUT_LEFT) && !Clip2_X(poly, r->x0, OUT_LEFT))
        return false;
    if ((g_outcodeOr & OUT_RIGHT) && !Clip2_X(poly, r->x1, OUT_RIGHT))
        return false;
    return true;
}

namespace {

// A new vertex on the cut between a and b; `cut` is the cut coordinate, on the y axis when
// CutY and the x axis otherwise. The attributes follow the perspective-correct fraction of
// the cut.
template <bool CutY> void cut_edge(Vert2* a, Vert2* b, dword cut, udword mask)
{
    // With the queue full this may be the shared sink, whose contents get overwritten; the item is
    // then dropped by its commit.
    Vert2* v = (Vert2*)RenderQ_Alloc(sizeof(Vert2));
    // The other coordinate is computed from the vertex inside the cut.
    Vert2* in = (b->outcode & mask) ? a : b;
    Vert2* out = in == a ? b : a;
    dword inCut = CutY ? in->y : in->x, outCut = CutY ? out->y : out->x;
    dword inOther = CutY ? in->x : in->y, outOther = CutY ? out->x : out->y;
    // Starting from the inside end gives the same rounding whichever way the edge is walked. From
    // inside (0,10) to outside (40,-10), a cut at y = 0 gives x = 0 + (-10 * 40) / -20 = 20.
    dword other = Add32(
        inOther, Div32(Mul32(Sub32(cut, inCut), Sub32(outOther, inOther)), Sub32(outCut, inCut)));
    if (CutY)
    {
        v->x = other;
        v->y = cut;
    }
    else
    {
        v->x = cut;
        v->y = other;
    }
    v->outcode = Clip2_Outcode(v->x, v->y);

    dword aCut = CutY ? a->y : a->x, bCut = CutY ? b->y : b->x;
    float fa = (float)Sub32(cut, aCut);
    float fb = (float)Sub32(bCut, cut);
    // Weighting by depth makes the fraction perspective-correct: halfway between z = 100 and z =
    // 300, p is 0.25 and the new z is 150. If both depths are zero, p stays 0 and the attributes
    // of a are used.
    float wa = (float)a->z * fa;
    float den = wa + (float)b->z * fb;
    float p = den != 0.0f ? wa / den : 0.0f;
    auto lerp = [p](dword av, dword bv) {
        return (dword)((float)av + ((float)bv - (float)av) * p);
    };
    v->z = lerp(a->z, b->z);
    v->s = lerp(a->s, b->s);
    v->t = lerp(a->t, b->t);
    v->g = lerp(a->g, b->g);
    v->next = b;
    a->next = v;
}

template <bool CutY> bool clip_edge(Poly2* poly, dword cut, udword mask)
{
    Vert2* a = poly->verts;
    dword n = poly->numVerts;
    dword count = 0;
    for (dword i = 0; i < n; i++)
    {
        // The old neighbour is taken before the cut links a new vertex after a, so the walk steps
        // over new vertices. A triangle with one corner outside counts 3 + 2 = 5, then drops to 4.
        Vert2* b = a->next;
        count++;
        if ((a->outcode ^ b->outcode) & mask)
        {
            cut_edge<CutY>(a, b, cut, mask);
            count++;
        }
        a = b;
    }
    poly->numVerts = count;
    return Clip2_Remove_Verts(poly, mask);
}

} // namespace

bool Clip2_Y(Poly2* poly, dword y, udword mask) { return clip_edge<true>(poly, y, mask); }

bool Clip2_X(Poly2* poly, dword x, udword mask) { return clip_edge<false>(poly, x, mask); }

bool Clip2_Remove_Verts(Poly2* poly, udword mask)
{
    dword n = poly->numVerts;
    Vert2* v = poly->verts;
    Vert2* first = nullptr;
    Vert2* last = nullptr;
    dword kept = 0;
    for (dword i = 0; i < n; i++)
    {
        Vert2* next = v->next;
        if (!(v->outcode & mask))
        {
            if (last)
                last->next = v;
            else
                first = v;
            last = v;
            kept++;
        }
        v = next;
    }
    poly->verts = first;
    // Closes the ring again, as the first vertex may have been removed. With none kept, verts is
    // null and the count 0.
    if (last)
        last->next = first;
    poly->numVerts = kept;
    return kept > 2;
}

bool Clip2_Clip_Sprite(Sprite2* sp)
{
    const Rect* r = g_clipRect;
    dword x0 = sp->x0, y0 = sp->y0, x1 = sp->x1, y1 = sp->y1;
    if (x0 > r->x1 || x1 < r->x0 || y0 > r->y1 || y1 < r->y0)
        return false;
    dword s0 = sp->s0, s1 = sp->s1, t0 = sp->t0, t1 = sp->t1;
    if (x0 < r->x0)
    {
        // The cut-off share in 14 fraction bits: for x -10..30 and s 0..80, clipping at 0 gives f
        // = 4096 and s0 = 20.
        dword f = Div32(Shl32(r->x0 - x0, 14), x1 - x0);
        s0 = s0 + Sar32(Mul32(s1 - s0, f), 14);
        x0 = r->x0;
    }
    if (y0 < r->y0)
    {
        dword f = Div32(Shl32(r->y0 - y0, 14), y1 - y0);
        t0 = t0 + Sar32(Mul32(t1 - t0, f), 14);
        y0 = r->y0;
    }
    if (x1 > r->x1)
    {
        // Measured on the span already trimmed at the left, so x0 and s0 must be updated first.
        // Continuing the example, a right edge of 15 gives f = 8192 and s1 = 50.
        dword f = Div32(Shl32(r->x1 - x0, 14), x1 - x0);
        s1 = s0 + Sar32(Mul32(s1 - s0, f), 14);
        x1 = r->x1;
    }
    if (y1 > r->y1)
    {
        dword f = Div32(Shl32(r->y1 - y0, 14), y1 - y0);
        t1 = t0 + Sar32(Mul32(t1 - t0, f), 14);
        y1 = r->y1;
    }
    // Written back only now, so a rejected sprite is left unchanged.
    sp->x0 = (word)x0;
    sp->y0 = (word)y0;
    sp->x1 = (word)x1;
    sp->y1 = (word)y1;
    sp->s0 = (uword)s0;
    sp->s1 = (uword)s1;
    sp->t0 = (uword)t0;
    sp->t1 = (uword)t1;
    return true;
}
