#include "drivers/native/polyrend.h"

#include <cstddef>

#include "devices/video.h"
#include "drivers/native/bands.h"
#include "drivers/native/nvideo.h"
#include "render2d/renderq.h"

thread_local EdgeRow g_edgeTable[EDGE_ROWS];
SpanFiller poly2_vector[256];

namespace {

// Each band's thread scans edges into its own table.
thread_local dword minY, maxY;
thread_local udword edgeFlags;

// A 64-bit quotient that cannot trap on the data of a damaged polygon.
inline int64_t div64(int64_t num, int64_t den)
{
    if (den == 0 || (den == -1 && num == INT64_MIN))
        return 0;
    return num / den;
}

// num / den for a den that is not 0: a numerator under 2^53 in magnitude and a 32-bit divisor
// are exact in a double, and the correctly rounded quotient never reaches the next integer
// (that would take a rounding error of 1 / den, against at most num / den / 2^53), so its
// truncation is the integer quotient; a double division takes a fraction of the time of a
// 64-bit integer one. Larger numerators (damaged data) divide as integers.
inline int64_t div64_exact(int64_t num, dword den)
{
    if ((uint64_t)num + (1ull << 53) < (1ull << 54))
        return (int64_t)((double)num / (double)den);
    return div64(num, den);
}

// A 64-bit product that wraps instead of overflowing on the data of a damaged polygon.
inline int64_t mul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// Rows i0..i1 of one side of the edge table from `e` on: x, and the shade and the texture
// coordinates where the polygon steps them linearly. The values at row 0 are given; wrapping
// steps make the start at row i0 the value stepping would have reached.
template <bool G, bool T>
inline void linear_edge(EdgeEntry* e, dword i0, dword i1, dword x, dword dx, dword g, dword dg,
                        dword s, dword ds, dword t, dword dt)
{
    if (i0 > 0)
    {
        x = Add32(x, Mul32(i0, dx));
        g = Add32(g, Mul32(i0, dg));
        s = Add32(s, Mul32(i0, ds));
        t = Add32(t, Mul32(i0, dt));
        e = (EdgeEntry*)((ubyte*)e + (size_t)i0 * sizeof(EdgeRow));
    }
    for (dword i = i0; i <= i1; i++, e = (EdgeEntry*)((ubyte*)e + sizeof(EdgeRow)))
    {
        e->x = x;
        x = Add32(x, dx);
        if (G)
        {
            e->g = g;
            g = Add32(g, dg);
        }
        if (T)
        {
            e->s = s;
            e->t = t;
            s = Add32(s, ds);
            t = Add32(t, dt);
        }
    }
}

} // namespace

void Native_Poly2_Startup()
{
    for (int i = 0; i < 256; i++)
        poly2_vector[i] = Poly2_Select_Filler((ubyte)i)->fill;
    RenderQ_Set_Render(RQ_TYPE_POLY, Native_Poly2_Render);
    g_polyRenderFlags = 0xFFFFFFFF;
    Native_Bands_Startup();
}

void Native_Poly2_Shutdown() {}

void Native_Poly2_Render(void* item)
{
    Poly2* poly = (Poly2*)item;
    Vert2* v = poly->verts;
    if (!v || poly->numVerts <= 0)
        return;
    dword x0 = v->x, x1 = v->x, y0 = v->y, y1 = v->y;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
    {
        if (v->x < x0)
            x0 = v->x;
        if (v->x > x1)
            x1 = v->x;
        if (v->y < y0)
            y0 = v->y;
        if (v->y > y1)
            y1 = v->y;
    }
    if (x0 < 0 || y0 < 0 || x1 > g_videoWidth - 1 || y1 > g_videoHeight - 1)
        return;
    if (y1 < g_band.top || y0 > g_band.bottom)
        return;
    // Banded drawing has masked the flags already: the bands only read the item.
    if (poly->flags & ~g_polyRenderFlags)
        poly->flags &= g_polyRenderFlags;
    poly2_render(poly, g_videoBuffer, g_videoRowBytes);
}

void edge_render(Vert2* p, Vert2* q)
{
    if (p->y < minY)
        minY = p->y;
    if (p->y > maxY)
        maxY = p->y;
    if (p->y == q->y)
        return;
    // Downward edges bound the right of a clockwise polygon, upward ones its left.
    bool right = p->y < q->y;
    if (!right)
    {
        Vert2* swap = p;
        p = q;
        q = swap;
    }
    dword dy = q->y - p->y;
    // Only the rows of this thread's band.
    dword i0 = g_band.top > p->y ? g_band.top - p->y : 0;
    dword i1 = g_band.bottom < q->y ? g_band.bottom - p->y : dy;
    if (i0 > i1)
        return;
    EdgeRow* row = g_edgeTable + p->y;
    EdgeEntry EdgeRow::*side = right ? &EdgeRow::right : &EdgeRow::left;
    EdgeEntry* e = &(row->*side);

    // dy > 0, so the steps divide plainly. Linear edges step every value in one loop.
    dword x = Shl32(p->x, 14);
    dword dx = Sub32(Shl32(q->x, 14), x) / dy;
    dword g = p->g, dg = Sub32(q->g, p->g) / dy;
    bool gouraud = edgeFlags & POLY_GOURAUD;
    if (!(edgeFlags & POLY_TEXTURED))
    {
        if (gouraud)
            linear_edge<true, false>(e, i0, i1, x, dx, g, dg, 0, 0, 0, 0);
        else
            linear_edge<false, false>(e, i0, i1, x, dx, 0, 0, 0, 0, 0, 0);
        return;
    }
    if (!(edgeFlags & POLY_PERSPECTIVE))
    {
        dword s = p->s, ds = Sub32(q->s, p->s) / dy;
        dword t = p->t, dt = Sub32(q->t, p->t) / dy;
        if (gouraud)
            linear_edge<true, true>(e, i0, i1, x, dx, g, dg, s, ds, t, dt);
        else
            linear_edge<false, true>(e, i0, i1, x, dx, 0, 0, s, ds, t, dt);
        return;
    }
    if (gouraud)
        linear_edge<true, false>(e, i0, i1, x, dx, g, dg, 0, 0, 0, 0);
    else
        linear_edge<false, false>(e, i0, i1, x, dx, 0, 0, 0, 0, 0, 0);
    // Exact perspective along the edge: the numerators and the divisor grow by addition. The
    // depth numerator is 64-bit like the others: a floor far away passes 2^31 within a few rows.
    int64_t sGrow = mul64((int64_t)q->s - p->s, p->z), sNum = 0;
    int64_t tGrow = mul64((int64_t)q->t - p->t, p->z), tNum = 0;
    int64_t zGrow = mul64((int64_t)q->z - p->z, p->z), zNum = 0;
    dword d = Mul32(q->z, dy), dD = Sub32(p->z, q->z);
    if (i0 > 0)
    {
        sNum = mul64(sGrow, i0);
        tNum = mul64(tGrow, i0);
        zNum = mul64(zGrow, i0);
        d = Add32(d, Mul32(i0, dD));
    }
    for (dword i = i0; i <= i1; i++)
    {
        if (d == 0)
        {
            (row[i].*side).s = p->s;
            (row[i].*side).t = p->t;
            (row[i].*side).z = p->z;
        }
        else
        {
            (row[i].*side).s = Add32(p->s, (dword)div64_exact(sNum, d));
            (row[i].*side).t = Add32(p->t, (dword)div64_exact(tNum, d));
            (row[i].*side).z = Add32(p->z, (dword)div64_exact(zNum, d));
        }
        sNum = (int64_t)((uint64_t)sNum + (uint64_t)sGrow);
        tNum = (int64_t)((uint64_t)tNum + (uint64_t)tGrow);
        zNum = (int64_t)((uint64_t)zNum + (uint64_t)zGrow);
        d = Add32(d, dD);
    }
}

void poly2_render(Poly2* poly, ubyte* screen, dword rowBytes)
{
    if (!screen || !poly || rowBytes <= 0 || poly->flags > 255)
        return;
    Vert2* v = poly->verts;
    if (!v || poly->numVerts <= 0)
        return;
    if ((poly->flags & POLY_TEXTURED) && !poly->texturePage)
        return;
    // Rows past the edge table, or columns past a row, would land outside the buffer.
    dword top = v->y, bottom = v->y;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
    {
        if (v->y < 0 || v->y >= EDGE_ROWS || v->x < 0 || v->x >= rowBytes)
            return;
        if (v->y < top)
            top = v->y;
        if (v->y > bottom)
            bottom = v->y;
    }
    // Nothing of it in this thread's band.
    if (bottom < g_band.top || top > g_band.bottom)
        return;
    dword rowFirst = top > g_band.top ? top : g_band.top;
    dword rowLast = bottom < g_band.bottom ? bottom : g_band.bottom;
    // A side that no edge reaches on some row (a damaged, non-convex ring) reads as empty.
    for (dword y = rowFirst; y <= rowLast; y++)
        g_edgeTable[y].left.x = g_edgeTable[y].right.x = 0;

    edgeFlags = poly->flags;
    minY = 1000000;
    maxY = 0;
    v = poly->verts;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
        edge_render(v, v->next);
    if (minY >= maxY)
        return;

    // The band that holds the select row has its edges.
    if (minY <= g_selectY && g_selectY <= maxY && rowFirst <= g_selectY && g_selectY <= rowLast &&
        g_edgeTable[g_selectY].left.x <= g_selectX && g_selectX <= g_edgeTable[g_selectY].right.x)
    {
        g_selectedPoly = poly->sourcePoly;
        g_selectedGroup = poly->sourceGroup;
    }

    // One look-up of this thread's raster state.
    RasterState& r = g_raster;
    r.thisPoly = poly;
    r.screenStart = screen;
    r.rowBytes = rowBytes;
    r.polyFlags = poly->flags;
    r.minY = minY > rowFirst ? minY : rowFirst;
    r.maxY = maxY;
    r.lastY = rowLast;
    r.polyColour = poly->colour;
    r.polyShade = poly->shade;
    r.texturePage = poly->texturePage;
    r.tileMask = 0xFFFF0000u | (poly->tiling & 0xFFFF);
    r.tileOffset = poly->tiling >> 16;
    r.edges = g_edgeTable;
    poly2_vector[poly->flags]();
}
