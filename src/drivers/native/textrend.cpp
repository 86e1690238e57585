/*
 * Draws queued text items into the frame buffer, glyph by glyph. Startup registers
 * Native_Text2_Render with the render queue; it picks the masked or the opaque print from the
 * item's flags, and both end in the one print template. The font is a single block: a table of
 * FontChar records, with each glyph's pixels at a byte offset from the block's start.
 */
#include "drivers/native/textrend.h"

#include "devices/video.h"
#include "drivers/native/bands.h"
#include "drivers/native/nvideo.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

namespace {

// Text is not clipped before it reaches the renderer, so every glyph is cut to the screen
// (and to the row length) here.
template <bool Mask>
void print(ubyte* dest, dword rowBytes, dword x, dword y, ubyte* string, ubyte* font)
{
    if (!dest || !font)
        return;
    dword width = g_videoWidth < rowBytes ? g_videoWidth : rowBytes;
    dword height = g_videoHeight;
    const FontChar* chars = (const FontChar*)font;
    dword records = Text2_Font_Records(font);
    for (; *string; string++)
    {
        // Records are numbered from character 31, so a space (32) uses record 1 and 'A' (65)
        // record 34. A character below 32 or past the table draws nothing and does not move the
        // pen.
        if (*string < 32 || (dword)(*string - 31) >= records)
            continue;
        const FontChar& c = chars[*string - 31];
        if (c.xs && c.ys)
        {
            dword gx = x + c.xi, gy = y + c.yi;
            // Columns cx0 to cx1 - 1 survive. With 8 columns and a width of 320, gx = -3 leaves
            // 3..7 and gx = 316 leaves 0..3; a glyph wholly outside gets cx1 <= cx0 and draws
            // nothing.
            dword cx0 = gx < 0 ? -gx : 0, cy0 = gy < 0 ? -gy : 0;
            dword cx1 = gx + c.xs > width ? width - gx : c.xs;
            dword cy1 = gy + c.ys > height ? height - gy : c.ys;
            // And to the thread's band.
            if (gy + cy0 < g_band.top)
                cy0 = g_band.top - gy;
            if (gy + cy1 > g_band.bottom + 1)
                cy1 = g_band.bottom + 1 - gy;
            const ubyte* glyph = font + c.off;
            for (dword r = cy0; r < cy1; r++)
            {
                const ubyte* src = glyph + r * c.xs;
                ubyte* dst = dest + (intptr_t)(gy + r) * rowBytes + gx;
                for (dword col = cx0; col < cx1; col++)
                {
                    // In the masked form colour 0 leaves the background as it is.
                    if (!Mask || src[col])
                        dst[col] = src[col];
                }
            }
        }
        // The pen also moves for a glyph without pixels.
        x += c.xo;
        y += c.yo;
    }
}

} // namespace

void Native_Text2_Startup() { RenderQ_Set_Render(RQ_TYPE_TEXT, Native_Text2_Render); }

void Native_Text2_Shutdown() {}

void Native_Text2_Render(void* item)
{
    Text2* t = (Text2*)item;
    ubyte* s = (ubyte*)Text2_String(t);
    if (t->flags & TEXT_MASKED)
        Native_Text2_Print_Mask(g_videoBuffer, g_videoRowBytes, t->x, t->y, s, t->font);
    else
        Native_Text2_Print_Over(g_videoBuffer, g_videoRowBytes, t->x, t->y, s, t->font);
}

void Native_Text2_Print_Mask(ubyte* dest, dword rowBytes, dword x, dword y, ubyte* string,
                             ubyte* font)
{
    print<true>(dest, rowBytes, x, y, string, font);
}

void Native_Text2_Print_Over(ubyte* dest, dword rowBytes, dword x, dword y, ubyte* string,
                             ubyte* font)
{
    print<false>(dest, rowBytes, x, y, string, font);
}
