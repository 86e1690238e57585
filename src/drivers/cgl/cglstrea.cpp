/*
 * Gathers polygons, lines and sprites into render records over shared vertex, texture and colour
 * arrays and sends them to the board. Opening a record first flushes the one before it, so at most
 * one is open and items go out in the order they arrive. An item may be added only while a record
 * of its kind is open; adding makes room, takes vertices from FreeVertex and raises the open
 * record's vertexCount. A flush sends records but keeps the array positions, while a reset rewinds
 * them without sending, so it must come after a flush.
 */
#include "drivers/cgl/cglstrea.h"

#include <cstdarg>
#include <cstdio>

#include "drivers/cgl/cglvideo.h"
#include "drivers/native/poly2d.h"
#include "platform/pc/dosfile.h"
#include "render2d/renderq.h"

// Open_Record starts over at slot 0 once CurentRFix reaches 999, so the last slot stays unused.
CGL_RENDERFIX RenderFix[CGL_MAX_RFIX];
CGL_RENDERFIX* pStream[CGL_MAX_RFIX];
CGL_VERTEX2D Vertex2d[CGL_MAX_VERTS];
CGL_TEXTURE2D Texture2d[CGL_MAX_VERTS];
CGL_TEXTURE3D Texture3d[CGL_MAX_VERTS];
CGL_COLOR vColour[CGL_MAX_VERTS];
// Index of the open record, or of the next free one while g_CurentRFixType is RFIX_NONE.
int CurentRFix = 0;
int NextStreamRFix = 0;
// Next free slot of the vertex, texture and colour arrays, which share one index per vertex.
int FreeVertex = 0;
int g_CurentRFixType = RFIX_NONE;
udword g_curentRFProperty = 0;
// A flush leaves this set, so it means something only together with g_CurentRFixType.
CGL_TEXTUREENV* g_LastPhysicalTextureEnv = nullptr;
CGL_TYPE g_XPage_Offset = 0, g_YPage_Offset = 0;
dword minz = 0, sshift = 0, tshift = 0;
CGL_ALPHABLEND AlphaValue = {128, {0, 0, 0}};
CGL_COLOR cgl_White = {255, 255, 255, 255};

namespace {

// 1/64 pixel in 16.16: well above the board's subpixel grid, far below any texel or shade step.
constexpr dword EDGE_SLIVER = 1 << 10;

// Shade limited to 0x7F00: levels above 127 do not brighten on the board.
inline udword Shade_Limit(dword shade)
{
    return shade < 0 ? 0 : (shade > 0x7F00 ? 0x7F00 : (udword)shade);
}

// Room for n more vertices (and the record they join): a full frame's arrays are sent and
// started again from the top, and the open record is reopened there as it was.
void Make_Room(dword n)
{
    if (FreeVertex + n <= CGL_MAX_VERTS)
        return;
    // Saved first, because the flush and the reset between them clear all three.
    int kind = g_CurentRFixType;
    udword flags = g_curentRFProperty;
    CGL_TEXTUREENV* env = g_LastPhysicalTextureEnv;
    CGL_Stream_Flush();
    CGL_Stream_Reset();
    if (kind == RFIX_POLYS)
        CGL_Stream_new_RFix_Poly(env, flags);
    else if (kind == RFIX_LINES)
        CGL_Stream_new_RFix_Line();
    else if (kind == RFIX_SPRITES)
        CGL_Stream_new_RFix_Sprite(env, flags);
}

// Points the new record at the arrays from FreeVertex on, so its vertices must follow one another
// without a gap. The caller still has to fill in the primitive and, where the kind needs them, the
// property and texture fields.
CGL_RENDERFIX* Open_Record(int kind, udword flags, CGL_TEXTUREENV* env)
{
    CGL_Stream_Flush();
    // Every record is sent by now: a full array starts again from the top.
    if (CurentRFix + 1 >= (int)CGL_MAX_RFIX)
        CGL_Stream_Reset();
    CGL_RENDERFIX* r = &RenderFix[CurentRFix];
    *r = {};
    r->operation = 1;
    r->vertexCount = 0;
    r->vertices = &Vertex2d[FreeVertex];
    r->colours = &vColour[FreeVertex];
    g_CurentRFixType = kind;
    g_curentRFProperty = flags;
    g_LastPhysicalTextureEnv = env;
    return r;
}

} // namespace

void CGL_Stream_Startup()
{
    CurentRFix = NextStreamRFix = FreeVertex = 0;
    g_CurentRFixType = RFIX_NONE;
    g_curentRFProperty = 0;
    g_LastPhysicalTextureEnv = nullptr;
    g_XPage_Offset = g_YPage_Offset = 0;
    cgl_White = {255, 255, 255, 255};
    AlphaValue = {128, {0, 0, 0}};
}

void CGL_Stream_Shutdown() {}

// The file is opened and closed for each message; if it cannot be opened, the message is dropped.
void CGL_Debug_Log(const char* fmt, ...)
{
    FILE* f = Dos_Open("debug.txt", "a+");
    if (!f)
        return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    Dos_Close(f);
}

// Closing moves CurentRFix past the record, and everything pending then goes out in one call. With
// nothing open or pending it sends nothing, so it may be called at any time.
void CGL_Stream_Flush()
{
    if (g_CurentRFixType != RFIX_NONE)
    {
        g_CurentRFixType = RFIX_NONE;
        g_curentRFProperty = 0;
        pStream[CurentRFix] = &RenderFix[CurentRFix];
        CurentRFix++;
    }
    if (NextStreamRFix < CurentRFix)
    {
        CGL_INT16 status = cglSendStream(&pStream[NextStreamRFix], CurentRFix - NextStreamRFix);
        if (status != CGL_OK)
            CGL_Debug_Log("Error sending stream return %i\n", status);
        // Advanced after a failed send too: the error is logged and the records are not sent
        // again.
        NextStreamRFix = CurentRFix;
    }
}

void CGL_Stream_Reset()
{
    CurentRFix = NextStreamRFix = FreeVertex = 0;
    g_CurentRFixType = RFIX_NONE;
    g_curentRFProperty = 0;
    g_LastPhysicalTextureEnv = nullptr;
}

// POLY_FLAT sets no property, because CGL_Stream_add_poly writes the flat shade into the vertex
// colours.
void CGL_Stream_new_RFix_Poly(CGL_TEXTUREENV* env, udword flags)
{
    CGL_RENDERFIX* r = Open_Record(RFIX_POLYS, flags, env);
    r->primitive = CGL_TRIANGLES;
    udword p = 0;
    if (flags & POLY_GOURAUD)
        p |= CGL_PROP_SHADE;
    if (flags & POLY_TRANSLUCENT)
        p |= CGL_PROP_BLEND;
    if (flags & POLY_FOG)
        p |= CGL_PROP_LOGICOPS;
    if (flags & POLY_TEXTURED)
        p |= CGL_PROP_TEXTURE;
    if (flags & POLY_PERSPECTIVE)
        p |= CGL_PROP_PERSPECTIVE;
    r->property = p;
    r->blend = &AlphaValue;
    r->texture = env;
    if (flags & POLY_PERSPECTIVE)
        r->texture3d = &Texture3d[FreeVertex];
    else
        r->texture2d = &Texture2d[FreeVertex];
}

void CGL_Stream_new_RFix_Line()
{
    CGL_RENDERFIX* r = Open_Record(RFIX_LINES, 0, nullptr);
    r->primitive = CGL_LINES;
}

void CGL_Stream_new_RFix_Sprite(CGL_TEXTUREENV* env, udword flags)
{
    CGL_RENDERFIX* r = Open_Record(RFIX_SPRITES, flags, env);
    r->primitive = CGL_RECTS;
    // Sprites are always textured: the engine's own sprites do not all say so.
    udword p = CGL_PROP_TEXTURE;
    if (flags & 0x08)
        p |= CGL_PROP_BLEND;
    r->property = p;
    r->blend = &AlphaValue;
    r->texture = env;
    r->texture2d = &Texture2d[FreeVertex];
}

// Turns the polygon into a fan of n - 2 separate triangles around its first vertex: a quad gives 6
// vertices, as 0 1 2 and 0 2 3.
void CGL_Stream_add_poly(Poly2* poly)
{
    dword n = poly->numVerts;
    if (n < 3 || !poly->verts)
    {
        CGL_Debug_Log("Less than 3 verts so exit\n");
        return;
    }
    dword count = (n - 2) * 3;
    // A polygon too big even for empty arrays is dropped, as Make_Room could not help it: 1668
    // corners need 4998 vertices and fit, 1669 need 5001 and do not.
    if (n > (dword)CGL_MAX_VERTS || count > (dword)CGL_MAX_VERTS)
        return;
    Make_Room(count);
    udword flags = g_curentRFProperty;
    bool textured = flags & POLY_TEXTURED;
    bool perspective = textured && (flags & POLY_PERSPECTIVE);
    bool tiled = flags & POLY_TILED;
    bool gouraud = flags & POLY_GOURAUD;
    bool shaded = flags & (POLY_FLAT | POLY_GOURAUD);

    Vert2* v = poly->verts;
    // The software filler draws both end pixels of a span and both end rows, where the
    // board's pixel-centre rule leaves out the centres that lie on a right or bottom edge.
    // Moving every corner a sliver away from the middle takes those centres in and no
    // other. Translucent and fog spans leave out the right column and the bottom row,
    // as the board does; their perspective spans keep both end columns.
    bool open = (flags & POLY_TRANSLUCENT) ||
                Poly2_Select_Filler((ubyte)flags) >= &g_spanFillers[POLY2_NUM_FILLERS - 3];
    dword growX = !open || perspective ? EDGE_SLIVER : 0, growY = open ? 0 : EDGE_SLIVER;
    dword x0 = v->x, x1 = v->x, y0 = v->y, y1 = v->y;
    Vert2* c = v;
    for (dword i = 0; i < n; i++, c = c->next)
    {
        x0 = c->x < x0 ? c->x : x0;
        x1 = c->x > x1 ? c->x : x1;
        y0 = c->y < y0 ? c->y : y0;
        y1 = c->y > y1 ? c->y : y1;
    }
    if (perspective)
    {
        // Dividing the smallest z by each z keeps q at or below 1.0 for positive depths: minz 100
        // gives 0x8000 at z 200.
        minz = v->z;
        Vert2* w = v;
        for (dword i = 0; i < n; i++, w = w->next)
            if (w->z < minz)
                minz = w->z;
    }
    if (tiled)
    {
        dword s = v->s, t = v->t;
        Vert2* w = v;
        for (dword i = 0; i < n; i++, w = w->next)
        {
            if (w->s < s)
                s = w->s;
            if (w->t < t)
                t = w->t;
        }
        udword sMask = (poly->tiling & 0xFF) << 14, tMask = ((poly->tiling >> 8) & 0xFF) << 14;
        // Takes whole repeats of the texture off the smallest coordinate, which keeps the products
        // with q small and leaves the texel under the mask unchanged. With mask 63 and a smallest
        // s of 130 texels, sshift is 128 texels and s starts at 2.
        sshift = (dword)((udword)s & ~0x3FFFu & ~sMask);
        tshift = (dword)((udword)t & ~0x3FFFu & ~tMask);
    }

    CGL_COLOR flatColour = g_CGLPallet[poly->colour & 0xFF];
    CGL_COLOR paletteColour = flatColour;
    auto Emit = [&](Vert2* p) {
        int i = FreeVertex++;
        // The sign tells on which side of the middle the corner lies, without a halving that would
        // round. For x from 10 to 20, corner 20 gives 10 and moves right, 10 gives -10 and moves
        // left, and 15 gives 0 and stays.
        dword ox = Sub32(Shl32(p->x, 1), Add32(x0, x1)), oy = Sub32(Shl32(p->y, 1), Add32(y0, y1));
        Vertex2d[i] = {Add32(Shl32(p->x, 16), ox > 0   ? growX
                                              : ox < 0 ? -growX
                                                       : 0),
                       Add32(Shl32(p->y, 16), oy > 0   ? growY
                                              : oy < 0 ? -growY
                                                       : 0)};
        if (perspective)
        {
            // q = minz / z in 16.16; the products of q run past 32 bits.
            int64_t q = p->z ? ((int64_t)minz << 16) / p->z : 0;
            int64_t s, t;
            if (tiled)
            {
                s = (((int64_t)p->s - sshift) * 4 - g_XPage_Offset) * q >> 16;
                t = (((int64_t)p->t - tshift) * 4 - g_YPage_Offset) * q >> 16;
            }
            else
            {
                // At 8 fraction bits, as the board's 16.16 fields need for large q.
                s = ((((int64_t)(p->s >> 6) - (g_XPage_Offset >> 8)) * q) >> 16) * 256;
                t = ((((int64_t)(p->t >> 6) - (g_YPage_Offset >> 8)) * q) >> 16) * 256;
            }
            Texture3d[i] = {(CGL_TYPE)s, (CGL_TYPE)t, (CGL_TYPE)q};
        }
        else if (textured)
        {
            // From 14 fraction bits to 16: 1.5 texels, 0x6000, becomes 0x18000 before the page
            // offset is taken off.
            Texture2d[i] = {Sub32(Shl32(p->s, 2), g_XPage_Offset),
                            Sub32(Shl32(p->t, 2), g_YPage_Offset)};
        }
        else
        {
            Texture2d[i] = {0, 0};
        }
        CGL_COLOR c;
        if (textured && shaded)
        {
            // Shade 0x4000 gives level 128 and the limit 0x7F00 gives 254, so the level fits a
            // byte.
            udword level = (Shade_Limit(gouraud ? p->g : poly->shade) & 0x7F00) >> 7;
            c = {(uint8_t)level, (uint8_t)level, (uint8_t)level, 128};
        }
        else if (!textured && shaded)
        {
            // Without a texture the shade scales the palette colour itself, with 0x8000 as one:
            // 0x4000 turns a component of 200 into 100, and the limit turns 255 into 253.
            udword shade = Shade_Limit(gouraud ? p->g : poly->shade) & 0x7F00;
            c = {(uint8_t)((paletteColour.blue * shade) >> 15),
                 (uint8_t)((paletteColour.green * shade) >> 15),
                 (uint8_t)((paletteColour.red * shade) >> 15), 0};
        }
        else
        {
            c = paletteColour;
        }
        vColour[i] = c;
    };

    Vert2* first = v;
    Vert2* prev = v->next;
    Emit(first);
    Emit(prev);
    Emit(prev->next);
    prev = prev->next;
    for (dword k = 3; k < n; k++)
    {
        Vert2* next = prev->next;
        Emit(first);
        Emit(prev);
        Emit(next);
        prev = next;
    }
    // CurentRFix is read only now because Make_Room may have reopened the record in another slot.
    RenderFix[CurentRFix].vertexCount += (uint32_t)count;
}

void CGL_Stream_Add_Line(ubyte col, dword x0, dword y0, dword x1, dword y1)
{
    Make_Room(2);
    // Read after Make_Room, which may have moved FreeVertex back to 0.
    int i = FreeVertex;
    FreeVertex += 2;
    Vertex2d[i] = {Shl32(x0, 16), Shl32(y0, 16)};
    Vertex2d[i + 1] = {Shl32(x1, 16), Shl32(y1, 16)};
    vColour[i] = vColour[i + 1] = g_CGLPallet[col];
    RenderFix[CurentRFix].vertexCount += 2;
}

// The two vertices are opposite corners of one rectangle, so a sprite costs 2 vertices where a
// quad polygon costs 6.
void CGL_Stream_Add_Sprite(Sprite2* sp)
{
    Make_Room(2);
    int i = FreeVertex;
    FreeVertex += 2;
    Vertex2d[i] = {Shl32(sp->x0, 16), Shl32(sp->y0, 16)};
    Vertex2d[i + 1] = {Shl32(sp->x1, 16), Shl32(sp->y1, 16)};
    // The queue's texel coordinates have 8 fraction bits.
    Texture2d[i] = {Sub32(Shl32(sp->s0, 8), g_XPage_Offset),
                    Sub32(Shl32(sp->t0, 8), g_YPage_Offset)};
    Texture2d[i + 1] = {Sub32(Shl32(sp->s1, 8), g_XPage_Offset),
                        Sub32(Shl32(sp->t1, 8), g_YPage_Offset)};
    vColour[i] = vColour[i + 1] = cgl_White;
    RenderFix[CurentRFix].vertexCount += 2;
}
