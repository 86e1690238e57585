#include "drivers/native/polyrend.h"

#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "render2d/renderq.h"

EdgeRow g_edgeTable[EDGE_ROWS];
SpanFiller poly2_vector[256];

namespace {

dword minY, maxY;
udword edgeFlags;

// A 64-bit quotient that cannot trap on the data of a damaged polygon.
inline int64_t div64(int64_t num, int64_t den)
{
    if (den == 0 || (den == -1 && num == INT64_MIN))
        return 0;
    return num / den;
}

// A 64-bit product that wraps instead of overflowing on the data of a damaged polygon.
inline int64_t mul64(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }

// Rows 0..dy of one side of the edge table from `e` on: x, and the shade and the texture
// coordinates where the polygon steps them linearly.
template <bool G, bool T>
inline void linear_edge(EdgeEntry* e, dword dy, dword x, dword dx, dword g, dword dg, dword s,
                        dword ds, dword t, dword dt)
{
    for (dword i = 0; i <= dy; i++, e = (EdgeEntry*)((ubyte*)e + sizeof(EdgeRow)))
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
            linear_edge<true, false>(e, dy, x, dx, g, dg, 0, 0, 0, 0);
        else
            linear_edge<false, false>(e, dy, x, dx, 0, 0, 0, 0, 0, 0);
        return;
    }
    if (!(edgeFlags & POLY_PERSPECTIVE))
    {
        dword s = p->s, ds = Sub32(q->s, p->s) / dy;
        dword t = p->t, dt = Sub32(q->t, p->t) / dy;
        if (gouraud)
            linear_edge<true, true>(e, dy, x, dx, g, dg, s, ds, t, dt);
        else
            linear_edge<false, true>(e, dy, x, dx, 0, 0, s, ds, t, dt);
        return;
    }
    if (gouraud)
        linear_edge<true, false>(e, dy, x, dx, g, dg, 0, 0, 0, 0);
    else
        linear_edge<false, false>(e, dy, x, dx, 0, 0, 0, 0, 0, 0);
    // Exact perspective along the edge: the numerators and the divisor grow by addition. The
    // depth numerator is 64-bit like the others: a floor far away passes 2^31 within a few rows.
    int64_t sGrow = mul64((int64_t)q->s - p->s, p->z), sNum = 0;
    int64_t tGrow = mul64((int64_t)q->t - p->t, p->z), tNum = 0;
    int64_t zGrow = mul64((int64_t)q->z - p->z, p->z), zNum = 0;
    dword d = Mul32(q->z, dy), dD = Sub32(p->z, q->z);
    for (dword i = 0; i <= dy; i++)
    {
        if (d == 0)
        {
            (row[i].*side).s = p->s;
            (row[i].*side).t = p->t;
            (row[i].*side).z = p->z;
        }
        else
        {
            (row[i].*side).s = Add32(p->s, (dword)div64(sNum, d));
            (row[i].*side).t = Add32(p->t, (dword)div64(tNum, d));
            (row[i].*side).z = Add32(p->z, (dword)div64(zNum, d));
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
    // A side that no edge reaches on some row (a damaged, non-convex ring) reads as empty.
    for (dword y = top; y <= bottom; y++)
        g_edgeTable[y].left.x = g_edgeTable[y].right.x = 0;

    edgeFlags = poly->flags;
    minY = 1000000;
    maxY = 0;
    v = poly->verts;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
        edge_render(v, v->next);
    if (minY >= maxY)
        return;

    if (minY <= g_selectY && g_selectY <= maxY && g_edgeTable[g_selectY].left.x <= g_selectX &&
        g_selectX <= g_edgeTable[g_selectY].right.x)
    {
        g_selectedPoly = poly->sourcePoly;
        g_selectedGroup = poly->sourceGroup;
    }

    g_raster.thisPoly = poly;
    g_raster.screenStart = screen;
    g_raster.rowBytes = rowBytes;
    g_raster.polyFlags = poly->flags;
    g_raster.minY = minY;
    g_raster.maxY = maxY;
    g_raster.polyColour = poly->colour;
    g_raster.polyShade = poly->shade;
    g_raster.texturePage = poly->texturePage;
    g_raster.tileMask = 0xFFFF0000u | (poly->tiling & 0xFFFF);
    g_raster.tileOffset = poly->tiling >> 16;
    g_raster.edges = g_edgeTable;
    poly2_vector[poly->flags]();
}
