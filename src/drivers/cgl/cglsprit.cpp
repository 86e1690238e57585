/*
 * Passes queued sprites to the render stream, dropping those without a texture environment and
 * opening a record when the state changes.
 */
#include "drivers/cgl/cglsprit.h"

#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cgltextu.h"
#include "render2d/renderq.h"

void CGL_Sprite_Startup() { RenderQ_Set_Render(RQ_TYPE_SPRITE, CGL_Sprite_Render); }

void CGL_Sprite_Shutdown() {}

void CGL_Sprite_Render(void* item)
{
    Sprite2* sp = (Sprite2*)item;
    udword flags = sp->flags & 0xFF;
    // Texel 0 is a sprite's background, as the software renderer draws it.
    CGL_TEXTUREENV* env = GetPhysicalTextureEnv(flags | POLY_MASKED, sp->texPage, 0);
    if (!env)
        return;
    // Bits 0x02 and 0x04 may differ within one record, since a sprite record takes nothing from
    // them.
    if (g_CurentRFixType != RFIX_SPRITES || g_LastPhysicalTextureEnv != env ||
        (g_curentRFProperty & ~0x06u) != (flags & ~0x06u))
        CGL_Stream_new_RFix_Sprite(env, flags);
    CGL_Stream_Add_Sprite(sp);
}
