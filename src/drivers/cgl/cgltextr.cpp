/*
 * Draws each glyph pixel by pixel straight to the board instead of through the render stream,
 * which is flushed first so that earlier items are sent before the text.
 */
#include "drivers/cgl/cgltextr.h"

#include "devices/video.h"
#include "drivers/cgl/cglstrea.h"
#include "drivers/cgl/cglvideo.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

void CGL_Text2_Startup() { RenderQ_Set_Render(RQ_TYPE_TEXT, CGL_Text2_Render); }

void CGL_Text2_Shutdown() {}

void CGL_Text2_Render(void* item)
{
    Text2* item2 = (Text2*)item;
    CGL_Stream_Flush();
    ubyte* font = item2->font;
    if (!font)
        return;
    bool mask = item2->flags & TEXT_MASKED;
    const FontChar* chars = (const FontChar*)font;
    dword records = Text2_Font_Records(font);
    dword x = item2->x, y = item2->y;
    // Text is not clipped before it reaches the renderer: every glyph is cut to the screen.
    for (ubyte* s = (ubyte*)Text2_String(item2); *s; s++)
    {
        // A space (32) uses record 1 and an A (65) record 34. Codes below 32 or beyond the font's
        // records are skipped and leave the pen where it is.
        if (*s < 32 || (dword)(*s - 31) >= records)
            continue;
        const FontChar& c = chars[*s - 31];
        const ubyte* glyph = font + c.off;
        for (dword r = 0; r < c.ys; r++)
        {
            dword py = y + c.yi + r;
            if (py < 0 || py >= g_videoHeight)
                continue;
            for (dword col = 0; col < c.xs; col++)
            {
                dword px = x + c.xi + col;
                ubyte pixel = glyph[r * c.xs + col];
                // Pixel 0 is a hole only in masked text; otherwise it is drawn in palette colour
                // 0.
                if (px < 0 || px >= g_videoWidth || (mask && pixel == 0))
                    continue;
                cglPutPixel(Shl32(px, 16), Shl32(py, 16), &g_CGLPallet[pixel]);
            }
        }
        x += c.xo;
        y += c.yo;
    }
}
