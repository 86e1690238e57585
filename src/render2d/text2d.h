// 2D text (2D layer): the current font, a text cursor with margins and line spacing, and the
// formatting calls that turn text into Text2 items of the render queue.
#pragma once

#include <cstddef>

#include "platform/types.h"

// A font resource is an array of these followed by the glyph pixels; record k describes
// character code 31 + k.
struct FontChar
{
    ubyte xs, ys; // glyph size in pixels
    ubyte xi, yi; // glyph offset from the pen
    ubyte xo, yo; // pen advance; xo is also the width for layout
    uword off;    // offset of the glyph pixels from the start of the font, little-endian
};
static_assert(sizeof(FontChar) == 8);
static_assert(offsetof(FontChar, xo) == 4);
static_assert(offsetof(FontChar, off) == 6);

constexpr udword TEXT_MASKED = 0x01;
constexpr udword TEXT_RIGHT = 0x02;
constexpr udword TEXT_CENTRE = 0x04; // wins over TEXT_RIGHT

constexpr dword TEXT_STRING_SIZE = 512;
// Records for codes 31..255, the most a font can need.
constexpr dword FONT_MAX_RECORDS = 256 - 31;
// Record 0 (code 31) is never drawn. Once Text2_Font has checked a font it writes into that
// record, in memory, this mark in xi and yi and the number of records in off, so whoever draws
// the font learns its extent from the font itself.
constexpr ubyte FONT_CHECKED_XI = 0xC4;
constexpr ubyte FONT_CHECKED_YI = 0x3B;
// Distinct fonts Text2_Font remembers having locked; a font is kept locked from its first
// selection on, since queued items may still draw it after another font is selected.
constexpr int TEXT_HELD_FONTS = 16;

extern ubyte* g_font;
extern dword g_xText, g_yText, g_zText;
extern dword g_textLeft, g_textRight;
extern dword g_textLineSpacing;
extern udword g_textFlags;
extern char g_textString[TEXT_STRING_SIZE];
extern char* g_textAddPt;

void Text2_Startup();
void Text2_Shutdown();

// Selects, checks and locks font resource r ("Damaged font" if a glyph lies outside it or it
// holds not even record 0).
void Text2_Font(Resource r);
void Text2_Set_Margins(dword left, dword right);
void Text2_Set_Pos(dword x, dword y, dword z);
void Text2_Set_Line_Spacing(dword spacing);
void Text2_Set_Options(udword flags);
dword Text2_Char_Width(ubyte c);
// How many records a font checked by Text2_Font has (codes 31 + k for k below it have one),
// read from its record 0; FONT_MAX_RECORDS for a font that carries no such mark.
dword Text2_Font_Records(const ubyte* font);
char* Text2_Scan(char* s, dword* width);
void Text2_Add(udword flags, dword x, dword y, dword z, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Text2_Add_String(udword flags, dword x, dword y, dword z, const char* text);
void Text2_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
