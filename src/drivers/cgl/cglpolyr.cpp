#include "drivers/cgl/cglpolyr.h"

#include "devices/video.h"
#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cgltextu.h"
#include "render2d/renderq.h"

namespace {

// The board draws without telling where: the polygon under the selection point is found as
// the software renderer finds it, from the edges' x on the point's row (18.14, stepped the
// same way, the later edge of a side winning a shared row).
void Pick(Poly2* poly)
{
    Vert2* v = poly->verts;
    dword minY = v->y, maxY = v->y;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
    {
        minY = v->y < minY ? v->y : minY;
        maxY = v->y > maxY ? v->y : maxY;
    }
    if (minY >= maxY || g_selectY < minY || g_selectY > maxY)
        return;
    dword left = 0, right = 0;
    v = poly->verts;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
    {
        Vert2 *p = v, *q = v->next;
        if (p->y == q->y)
            continue;
        bool isRight = p->y < q->y;
        if (!isRight)
        {
            Vert2* t = p;
            p = q;
            q = t;
        }
        if (g_selectY < p->y || g_selectY > q->y)
            continue;
        dword dx = Div32(Sub32(Shl32(q->x, 14), Shl32(p->x, 14)), q->y - p->y);
        dword x = Add32(Shl32(p->x, 14), Mul32(g_selectY - p->y, dx));
        (isRight ? right : left) = x;
    }
    if (left <= g_selectX && g_selectX <= right)
    {
        g_selectedPoly = poly->sourcePoly;
        g_selectedGroup = poly->sourceGroup;
    }
}

} // namespace

void CGL_Poly2_Startup()
{
    RenderQ_Set_Render(RQ_TYPE_POLY, CGL_Poly2_Render);
    // The hardware draws the queue item by item, whatever driver ran before.
    RenderQ_Set_Queue_Render(nullptr);
    g_polyRenderFlags = 0xFFFFFFFF;
}

void CGL_Poly2_Shutdown() {}

void CGL_Poly2_Render(void* item)
{
    Poly2* poly = (Poly2*)item;
    Vert2* v = poly->verts;
    if (!v || poly->numVerts <= 0)
        return;
    // The software renderer's screen guard: 2D clipping normally makes it pass.
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
        if (v->x < 0 || v->y < 0 || v->x > g_videoWidth - 1 || v->y > g_videoHeight - 1)
            return;
    // The software filler draws nothing of a ring that runs anticlockwise on the screen (its
    // left and right edges change sides) or encloses nothing; the board would draw either.
    // (Fewer than 3 corners go on to be logged.)
    int64_t area = 0;
    v = poly->verts;
    for (dword i = 0; i < poly->numVerts; i++, v = v->next)
        area += (int64_t)v->x * v->next->y - (int64_t)v->next->x * v->y;
    if (poly->numVerts >= 3 && area <= 0)
        return;
    poly->flags &= g_polyRenderFlags;
    udword flags = poly->flags & 0xFF;
    CGL_TEXTUREENV* env = nullptr;
    if (flags & POLY_TEXTURED)
    {
        env = GetPhysicalTextureEnv(flags, poly->texturePage, poly->tiling);
        // As in software, a textured polygon without a page is not drawn.
        if (!env)
            return;
    }
    if (g_CurentRFixType != RFIX_POLYS || g_LastPhysicalTextureEnv != env ||
        (g_curentRFProperty & ~POLY_FLAT) != (flags & ~POLY_FLAT))
        CGL_Stream_new_RFix_Poly(env, flags);
    Pick(poly);
    CGL_Stream_add_poly(poly);
}
