#include "drivers/cgl/cglstrea.h"

#include <cmath>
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

// Shade limited to 0x7F00: levels above 127 do not brighten on the board.
inline udword Shade_Limit(dword shade)
{
    return shade < 0 ? 0 : (shade > 0x7F00 ? 0x7F00 : (udword)shade);
}

// A polygon corner on its way to the board: its pixel, its texel coordinates (s, t and q for
// perspective) and colour as the board takes them, and where its edges move it.
struct Corner
{
    dword x, y;
    CGL_TYPE a[3];
    CGL_COLOR colour;
};
Corner g_ring[CGL_MAX_VERTS];

// Where a corner goes, in pixels.
struct Move
{
    double x, y;
};
Move g_moves[CGL_MAX_VERTS];

// 1/64 pixel: well above the board's subpixel grid, far below any texel or shade step.
constexpr double SLIVER = 1.0 / 64;

// How far each kind of edge moves across itself, in pixels: left and right edges sideways,
// top and bottom edges up or down (negative is left or up).
struct EdgeShifts
{
    double left, right, top, bottom;
};

// The move of an edge from a to b on a ring clockwise on the screen (y down).
void Edge_Shift(const Corner& a, const Corner& b, const EdgeShifts& e, double* sx, double* sy)
{
    *sx = *sy = 0;
    if (b.y < a.y)
        *sx = e.left;
    else if (b.y > a.y)
        *sx = e.right;
    else if (b.x > a.x)
        *sy = e.top;
    else if (b.x < a.x)
        *sy = e.bottom;
}

// Where corner k goes when the edges from prev to k and from k to next both move: where the
// moved edges cross. Where they are parallel the later one's move is taken. At a sharp top or
// bottom they cross far off; between two rows of pixel centres the wedge beyond the corner
// covers none, so the corner goes toward the crossing only as far as the next row (and no
// further than 64 pixels sideways): inside the wedge, the edges bend a little there.
Move Corner_Move(const Corner& prev, const Corner& k, const Corner& next, const EdgeShifts& e)
{
    double s1x, s1y, s2x, s2y;
    Edge_Shift(prev, k, e, &s1x, &s1y);
    Edge_Shift(k, next, e, &s2x, &s2y);
    double d1x = (double)k.x - prev.x, d1y = (double)k.y - prev.y;
    double d2x = (double)next.x - k.x, d2y = (double)next.y - k.y;
    double cross = d1x * d2y - d1y * d2x;
    if (cross > -1e-9 && cross < 1e-9)
    {
        bool later = d2x != 0 || d2y != 0;
        return {later ? s2x : s1x, later ? s2y : s1y};
    }
    double wx = s2x - s1x, wy = s2y - s1y;
    double t = (wx * d2y - wy * d2x) / cross;
    double mx = s1x + t * d1x, my = s1y + t * d1y;
    double f = 1, ay = fabs(my), ax = fabs(mx);
    if (ay > 1 - SLIVER)
        f = (1 - SLIVER) / ay;
    if (ax * f > 64)
        f = 64 / ax;
    return {mx * f, my * f};
}

CGL_TYPE Clamp_Type(double v)
{
    return v < -2147483647.0 ? -2147483647 : v > 2147483647.0 ? 2147483647 : (CGL_TYPE)llround(v);
}

uint8_t Clamp_Byte(double v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)lround(v); }

// Appends corner k at its moved place. Its texel coordinates and colour follow the move
// along the plane they make with the neighbouring corners, so that the texture and the shade
// stay where they were on the screen.
void Emit_Corner(const Corner& k, Move m, const Corner& prev, const Corner& next, bool perspective)
{
    int i = FreeVertex++;
    Vertex2d[i] = {Add32(Shl32(k.x, 16), (dword)llround(m.x * 65536)),
                   Add32(Shl32(k.y, 16), (dword)llround(m.y * 65536))};
    double e1x = (double)prev.x - k.x, e1y = (double)prev.y - k.y;
    double e2x = (double)next.x - k.x, e2y = (double)next.y - k.y;
    double det = e1x * e2y - e1y * e2x;
    bool follow = det >= 1 || det <= -1;
    auto Follow = [&](double here, double atPrev, double atNext) {
        if (!follow)
            return here;
        double d1 = atPrev - here, d2 = atNext - here;
        double gx = (d1 * e2y - d2 * e1y) / det, gy = (e1x * d2 - e2x * d1) / det;
        return here + gx * m.x + gy * m.y;
    };
    CGL_TYPE a[3];
    for (int c = 0; c < 3; c++)
        a[c] = Clamp_Type(Follow(k.a[c], prev.a[c], next.a[c]));
    if (perspective)
        Texture3d[i] = {a[0], a[1], a[2] < 1 && k.a[2] > 0 ? 1 : a[2]};
    else
        Texture2d[i] = {a[0], a[1]};
    vColour[i] = {Clamp_Byte(Follow(k.colour.blue, prev.colour.blue, next.colour.blue)),
                  Clamp_Byte(Follow(k.colour.green, prev.colour.green, next.colour.green)),
                  Clamp_Byte(Follow(k.colour.red, prev.colour.red, next.colour.red)),
                  k.colour.alpha};
}

// Whether the software draws these render flags with one of its three fog fillers: the
// board's logical operation stands for them, and for nothing else (other flags with POLY_FOG
// are drawn as without it).
bool Fog_Class(udword flags)
{
    return Poly2_Select_Filler((ubyte)flags) >= &g_spanFillers[POLY2_NUM_FILLERS - 3];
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

void CGL_Stream_new_RFix_Poly(CGL_TEXTUREENV* env, udword flags)
{
    CGL_RENDERFIX* r = Open_Record(RFIX_POLYS, flags, env);
    r->primitive = CGL_TRIANGLES;
    udword p = 0;
    if (flags & POLY_GOURAUD)
        p |= CGL_PROP_SHADE;
    if (flags & POLY_TRANSLUCENT)
        p |= CGL_PROP_BLEND;
    if ((flags & POLY_FOG) && Fog_Class(flags))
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

void CGL_Stream_add_poly(Poly2* poly)
{
    dword n = poly->numVerts;
    if (n < 3 || !poly->verts)
    {
        CGL_Debug_Log("Less than 3 verts so exit\n");
        return;
    }
    if (n > (dword)CGL_MAX_VERTS)
        return;
    udword flags = g_curentRFProperty;
    bool textured = flags & POLY_TEXTURED;
    bool perspective = textured && (flags & POLY_PERSPECTIVE);
    bool tiled = flags & POLY_TILED;
    bool gouraud = flags & POLY_GOURAUD;
    bool shaded = flags & (POLY_FLAT | POLY_GOURAUD);

    Vert2* v = poly->verts;
    // Which pixels the software filler draws: columns from the left edge's x rounded down to
    // the right edge's rounded down (or one short of it), rows from the top vertex's to the
    // bottom one's (or one short). The board takes a pixel whose centre lies inside, the
    // corners standing on pixel centres. Each edge is moved to take the same pixels (a
    // sliver is 1/64 pixel, well above the board's subpixel grid): left edges nearly a pixel
    // left, right edges a sliver right (or nearly a pixel left where the span leaves out
    // its right end), top edges a sliver up, bottom edges a sliver down (or up where the
    // bottom row is left out). Translucent and fog spans leave out the right column and the
    // bottom row; their perspective spans keep both end columns.
    bool open = (flags & POLY_TRANSLUCENT) || Fog_Class(flags);
    bool closedColumns = !open || perspective, closedRows = !open;
    if (perspective)
    {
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
        sshift = (dword)((udword)s & ~0x3FFFu & ~sMask);
        tshift = (dword)((udword)t & ~0x3FFFu & ~tMask);
    }

    CGL_COLOR paletteColour = g_CGLPallet[poly->colour & 0xFF];
    // The ring's corners as the board takes them, before the edges move.
    Vert2* p = v;
    for (dword k = 0; k < n; k++, p = p->next)
    {
        Corner& k0 = g_ring[k];
        k0.x = p->x;
        k0.y = p->y;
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
            k0.a[0] = (CGL_TYPE)s;
            k0.a[1] = (CGL_TYPE)t;
            k0.a[2] = (CGL_TYPE)q;
        }
        else if (textured)
        {
            k0.a[0] = Sub32(Shl32(p->s, 2), g_XPage_Offset);
            k0.a[1] = Sub32(Shl32(p->t, 2), g_YPage_Offset);
            k0.a[2] = 0;
        }
        else
        {
            k0.a[0] = k0.a[1] = k0.a[2] = 0;
        }
        CGL_COLOR col;
        if (textured && shaded)
        {
            udword level = (Shade_Limit(gouraud ? p->g : poly->shade) & 0x7F00) >> 7;
            col = {(uint8_t)level, (uint8_t)level, (uint8_t)level, 128};
        }
        else if (!textured && shaded)
        {
            udword shade = Shade_Limit(gouraud ? p->g : poly->shade) & 0x7F00;
            col = {(uint8_t)((paletteColour.blue * shade) >> 15),
                   (uint8_t)((paletteColour.green * shade) >> 15),
                   (uint8_t)((paletteColour.red * shade) >> 15), 0};
        }
        else
        {
            col = paletteColour;
        }
        k0.colour = col;
    }
    const EdgeShifts shifts = {-(1.0 - SLIVER), closedColumns ? SLIVER : -(1.0 - SLIVER), -SLIVER,
                               closedRows ? SLIVER : -SLIVER};
    for (dword k = 0; k < n; k++)
        g_moves[k] = Corner_Move(g_ring[(k + n - 1) % n], g_ring[k], g_ring[(k + 1) % n], shifts);
    dword count = (n - 2) * 3;
    if (count > (dword)CGL_MAX_VERTS)
        return;
    Make_Room(count);
    auto Put = [&](dword k) {
        Emit_Corner(g_ring[k], g_moves[k], g_ring[(k + n - 1) % n], g_ring[(k + 1) % n],
                    perspective);
    };
    Put(0);
    Put(1);
    Put(2);
    for (dword k = 3; k < n; k++)
    {
        Put(0);
        Put(k - 1);
        Put(k);
    }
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
