/*
 * Projects two opposite corners of a camera-space rectangle placed at the local origin and queues
 * it as a 2D sprite with its depth, or draws nothing when the origin is outside the near and far
 * limits.
 */
#include "render3d/sprite3d.h"

#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render3d/math3d.h"
#include "services/resource.h"

void Sprite_Render(Sprite* spr)
{
    static const Vec origin = {0, 0, 0};
    Vec o;
    Transform_To_Camera(&origin, &o);
    if (o.z < g_nearClipDistance || o.z > g_farClipDistance)
        return;
    // The rectangle faces the camera: it lies in the plane of constant depth o.z.
    Scalar left = Add32(o.x, spr->xOffset);
    Scalar top = Sub32(o.y, spr->yOffset);
    Scalar right = Add32(left, spr->xSize);
    Scalar bottom = Sub32(top, spr->ySize);

    g_rqCurrent = g_rqAdr;
    Sprite2* item = (Sprite2*)RenderQ_Alloc(sizeof(Sprite2));
    item->flags = RQ_TYPE_SPRITE << 8;
    item->texPage = (ubyte*)Resource_Get(spr->texture, 0, "Untyped");
    dword x0, y0, x1, y1;
    Project_Point(left, top, o.z, &x0, &y0);
    Project_Point(right, bottom, o.z, &x1, &y1);
    item->x0 = (word)x0;
    item->y0 = (word)y0;
    item->x1 = (word)x1;
    item->y1 = (word)y1;
    // Texels gain eight fraction bits: 64 becomes 0x4000. The 16-bit cast leaves room for texels 0
    // to 255 only.
    item->s0 = (uword)(spr->s0 << 8);
    item->t0 = (uword)(spr->t0 << 8);
    item->s1 = (uword)(spr->s1 << 8);
    item->t1 = (uword)(spr->t1 << 8);
    // Without a commit, resetting g_rqCurrent gives the item's space back.
    if (Clip2_Clip_Sprite(item))
        RenderQ_Commit((uword)o.z);
    else
        g_rqCurrent = g_rqAdr;
}
