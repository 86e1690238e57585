/*
 * Turns strings into text items of the render queue, drawn in the font that Text2_Font selected.
 * Text2_Add and Text2_Add_String make one item at a given place; Text2_Printf formats into
 * g_textString, breaks the text at the margins and makes an item per piece, moving the cursor as
 * it goes. Without a font these calls queue nothing. Items carry the raw font pointer, so the
 * fonts in the table stay locked until Text2_Shutdown.
 */
#include "render2d/text2d.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render2d/renderq.h"
#include "services/resource.h"
#include "services/safe.h"

ubyte* g_font = nullptr;
dword g_xText = 0, g_yText = 0, g_zText = 0;
dword g_textLeft = 0, g_textRight = 320;
dword g_textLineSpacing = 8;
udword g_textFlags = TEXT_MASKED;
char g_textString[TEXT_STRING_SIZE];
char* g_textAddPt = g_textString;

namespace {

// The font resources Text2_Font has locked.
Resource heldFonts[TEXT_HELD_FONTS];
int numHeldFonts = 0;

void hold_font(Resource r)
{
    for (int i = 0; i < numHeldFonts; i++)
        if (heldFonts[i] == r)
            return;
    Resource_Lock(r);
    // Past the table a font is locked again at every selection: it stays resident either way.
    if (numHeldFonts < TEXT_HELD_FONTS)
        heldFonts[numHeldFonts++] = r;
}

// A font's records run until the first glyph's pixels begin (or the resource ends); every
// glyph must lie inside the resource, after the records.
dword check_font(Resource r, const ubyte* font, dword size)
{
    if (size < (dword)sizeof(FontChar))
        Safe_Abort("Text2_Font(%d) : Damaged font\n", r);
    const FontChar* chars = (const FontChar*)font;
    dword limit = size < (dword)(FONT_MAX_RECORDS * sizeof(FontChar))
                      ? size
                      : (dword)(FONT_MAX_RECORDS * sizeof(FontChar));
    dword k = 0;
    // limit falls to the lowest pixel offset met so far, which is where the records must end. With
    // a large resource it starts at 225 * 8 = 1800; if the lowest offset is 776, the loop ends
    // with k = 97, giving codes 31 to 127.
    while ((k + 1) * (dword)sizeof(FontChar) <= limit)
    {
        const FontChar& c = chars[k];
        // Record 0 may hold a mark whose off is a count, not an offset, and a glyph without area
        // has no pixels to check.
        if (k > 0 && c.xs && c.ys)
        {
            dword end = (dword)c.off + (dword)c.xs * c.ys;
            if (c.off < (k + 1) * (dword)sizeof(FontChar) || end > size)
                Safe_Abort("Text2_Font(%d) : Damaged font\n", r);
            if (c.off < limit)
                limit = c.off;
        }
        k++;
    }
    return k;
}

// Opens a Text2 item with room for the longest text; the caller writes the text, then
// text_item_close trims the item to it and commits.
Text2* text_item_open(udword flags, dword x, dword y)
{
    g_rqCurrent = g_rqAdr;
    Text2* item = (Text2*)RenderQ_Alloc(sizeof(Text2) + TEXT_STRING_SIZE);
    // Masking keeps the caller's options out of the type bits: TEXT_CENTRE gives 0x204.
    item->flags = (flags & 0xFF) | (RQ_TYPE_TEXT << 8);
    item->x = x;
    item->y = y;
    item->font = g_font;
    return item;
}

// Gives back the unused part of the room reserved for text. With a 24-byte header, "Hello" takes
// 24 + 5 + 1 = 30 bytes, rounded up to 32 so that the next item starts aligned.
void text_item_close(Text2* item, dword z)
{
    dword bytes = (dword)(sizeof(Text2) + strlen(Text2_String(item)) + 1);
    ubyte* end = (ubyte*)item + RenderQ_Align_Size(bytes);
    // An item that overflowed into the sink stays marked as past the end.
    if (end < g_rqCurrent)
        g_rqCurrent = end;
    RenderQ_Commit(z);
}

void text_add_piece(const char* s, dword len)
{
    Text2* item = text_item_open(g_textFlags, g_xText, g_yText);
    memcpy(Text2_String(item), s, len);
    Text2_String(item)[len] = 0;
    text_item_close(item, g_zText);
}

} // namespace

void Text2_Startup()
{
    numHeldFonts = 0;
    g_font = nullptr;
    g_xText = g_yText = g_zText = 0;
    g_textLeft = 0;
    g_textRight = 320;
    g_textLineSpacing = 8;
    g_textFlags = TEXT_MASKED;
    g_textAddPt = g_textString;
}

void Text2_Shutdown()
{
    for (int i = 0; i < numHeldFonts; i++)
        if (heldFonts[i] > 0 && heldFonts[i] < g_numResources)
            Resource_Unlock(heldFonts[i]);
    numHeldFonts = 0;
    g_font = nullptr;
}

void Text2_Font(Resource r)
{
    ubyte* font = (ubyte*)Resource_Get(r, 0, "Untyped");
    // Checked at every selection: the mark in record 0 may have come with the file.
    dword records = check_font(r, font, g_resData[r].size);
    // The mark needs a record 0 that lies inside the resource, which check_font has just tested.
    FontChar& mark = ((FontChar*)font)[0];
    mark.xi = FONT_CHECKED_XI;
    mark.yi = FONT_CHECKED_YI;
    mark.off = (uword)records;
    hold_font(r);
    g_font = font;
}

dword Text2_Font_Records(const ubyte* font)
{
    const FontChar& mark = ((const FontChar*)font)[0];
    if (mark.xi == FONT_CHECKED_XI && mark.yi == FONT_CHECKED_YI && mark.off <= FONT_MAX_RECORDS)
        return mark.off;
    return FONT_MAX_RECORDS;
}

void Text2_Set_Margins(dword left, dword right)
{
    g_textLeft = left;
    g_textRight = right;
}

void Text2_Set_Pos(dword x, dword y, dword z)
{
    g_xText = x;
    g_yText = y;
    g_zText = z;
}

void Text2_Set_Line_Spacing(dword spacing) { g_textLineSpacing = spacing; }

void Text2_Set_Options(udword flags) { g_textFlags = flags; }

dword Text2_Char_Width(ubyte c)
{
    // Record 0 is code 31, so with 97 records code 127 still has a width and code 128 gives 0.
    // g_font must be tested before its records are read.
    if (c < 32 || !g_font || (dword)(c - 31) >= Text2_Font_Records(g_font))
        return 0;
    return ((const FontChar*)g_font)[c - 31].xo;
}

// Measures from the cursor without moving it, up to a newline, the terminator or the first
// character that would pass the right margin. With the cursor at 300, the margin at 320 and
// advances of 8, two characters fit and width is 16. Lines may break inside a word.
char* Text2_Scan(char* s, dword* width)
{
    dword x = g_xText;
    while (*s && *s != '\n')
    {
        dword w = Text2_Char_Width((ubyte)*s);
        if (x + w > g_textRight)
            break;
        x += w;
        s++;
    }
    *width = x - g_xText;
    return s;
}

void Text2_Add(udword flags, dword x, dword y, dword z, const char* format, ...)
{
    if (!g_font)
        return;
    Text2* item = text_item_open(flags, x, y);
    va_list ap;
    va_start(ap, format);
    vsnprintf(Text2_String(item), TEXT_STRING_SIZE, format, ap);
    va_end(ap);
    text_item_close(item, z);
}

void Text2_Add_String(udword flags, dword x, dword y, dword z, const char* text)
{
    if (!g_font)
        return;
    Text2* item = text_item_open(flags, x, y);
    snprintf(Text2_String(item), TEXT_STRING_SIZE, "%s", text);
    text_item_close(item, z);
}

void Text2_Printf(const char* format, ...)
{
    if (!g_font)
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(g_textAddPt, g_textString + TEXT_STRING_SIZE - g_textAddPt, format, ap);
    va_end(ap);

    char* s = g_textAddPt;
    while (*s)
    {
        dword width;
        char* end = Text2_Scan(s, &width);
        // A character wider than the whole line cannot wait for a fresh line: it goes alone.
        if (end == s && *s != '\n' && g_xText <= g_textLeft)
        {
            width = Text2_Char_Width((ubyte)*s);
            end = s + 1;
        }
        dword space = g_textRight - g_textLeft;
        if (space > width && (g_textFlags & (TEXT_CENTRE | TEXT_RIGHT)))
        {
            if (g_textFlags & TEXT_CENTRE)
                g_xText = g_textLeft + (space - width) / 2;
            else
                g_xText = g_textLeft + space - width;
        }
        if (end > s)
            text_add_piece(s, (dword)(end - s));
        if (*end == 0)
        {
            g_xText += width;
            break;
        }
        g_yText += g_textLineSpacing;
        g_xText = g_textLeft;
        // A newline is used up here, but a character that did not fit is kept for the new line.
        if (*end == '\n')
            end++;
        s = end;
    }
}
