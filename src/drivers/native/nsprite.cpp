#include "drivers/native/nsprite.h"

#include "devices/video.h"
#include "drivers/native/bands.h"
#include "drivers/native/nvideo.h"
#include "render2d/renderq.h"

void Native_Sprite2_Startup() { RenderQ_Set_Render(RQ_TYPE_SPRITE, Native_Sprite_Render); }

void Native_Sprite2_Shutdown() {}

void Native_Sprite_Render(void* item)
{
    Sprite2* sp = (Sprite2*)item;
    // Clipping keeps queued sprites on the screen; one that is not is skipped.
    if (sp->x0 < 0 || sp->y0 < 0 || sp->x1 >= g_videoWidth || sp->y1 >= g_videoHeight ||
        !g_videoBuffer || !sp->texPage)
        return;
    sprite2_render(sp, g_videoBuffer, g_videoRowBytes);
}

void sprite2_render(Sprite2* sp, ubyte* buffer, dword rowBytes)
{
    word rows = (word)(sp->y1 - sp->y0), cols = (word)(sp->x1 - sp->x0);
    if (rows <= 0 || cols <= 0)
        return;
    // 8.8 texel steps; the fractions carry from pixel to pixel and row to row.
    uword dt = (uword)((uword)(sp->t1 - sp->t0) / (uword)rows);
    uword ds = (uword)((uword)(sp->s1 - sp->s0) / (uword)cols);
    const ubyte* page = sp->texPage;
    // The rows of the thread's band; t wraps as stepping row by row would.
    dword first = g_band.top > sp->y0 ? g_band.top - sp->y0 : 0;
    dword last = g_band.bottom - sp->y0 < rows ? g_band.bottom - sp->y0 : rows;
    ubyte* row = buffer + ((intptr_t)sp->y0 + first) * rowBytes + sp->x0;
    uword t = (uword)(sp->t0 + first * dt);
    for (dword y = first; y <= last; y++, row += rowBytes)
    {
        const ubyte* texRow = page + (t >> 8) * 256;
        uword s = sp->s0;
        for (dword x = 0; x <= cols; x++)
        {
            ubyte texel = texRow[s >> 8];
            if (texel)
                row[x] = texel;
            s = (uword)(s + ds);
        }
        t = (uword)(t + dt);
    }
}
