#include "drivers/cgl/cglpolyr.h"

#include "devices/video.h"
#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cgltextu.h"
#include "render2d/renderq.h"

void CGL_Poly2_Startup()
{
    RenderQ_Set_Render(RQ_TYPE_POLY, CGL_Poly2_Render);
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
    CGL_Stream_add_poly(poly);
}
