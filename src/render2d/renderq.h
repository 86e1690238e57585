// The render queue (2D layer): producers append small 2D items with a 16-bit depth key and
// an 8-bit sort tag to one block of queue memory; the keys are radix-sorted and the items are
// handed, farthest first, to the render function the active driver registered per item type.
#pragma once

#include "platform/types.h"

struct Rect;

// Item types, held in bits 8..15 of every item's first word.
constexpr udword RQ_TYPE_POLY = 0;
constexpr udword RQ_TYPE_LINE = 1;
constexpr udword RQ_TYPE_TEXT = 2;
constexpr udword RQ_TYPE_SPRITE = 3;

// Render flags of a polygon (bits 0..7 of a Poly2's flags).
constexpr udword POLY_TEXTURED = 0x01;
constexpr udword POLY_FLAT = 0x02;
constexpr udword POLY_GOURAUD = 0x04; // wins over POLY_FLAT
constexpr udword POLY_TRANSLUCENT = 0x08;
constexpr udword POLY_MASKED = 0x10; // texel 0 is transparent
constexpr udword POLY_PERSPECTIVE = 0x20;
constexpr udword POLY_TILED = 0x40;
constexpr udword POLY_FOG = 0x80;

constexpr dword RENDERQ_MAX_ITEMS = 8192;
constexpr dword RENDERQ_DEFAULT_MEM = 256000;

// Items are in-memory records only, so they hold plain pointers; every item starts on a
// multiple of 8 bytes so those pointers stay aligned.
constexpr dword RENDERQ_ALIGN = 8;

// A size rounded up to the item alignment (wrapping, so a damaged setting cannot overflow).
constexpr dword RenderQ_Align_Size(dword size)
{
    return (dword)((udword)Add32(size, RENDERQ_ALIGN - 1) & ~(udword)(RENDERQ_ALIGN - 1));
}

struct Vert2
{
    dword x, y;     // screen pixels
    dword z;        // camera-space depth, 0..65535 for the depth key
    dword s, t;     // texel coordinates, 14 fraction bits
    dword g;        // shade, 8.8 fixed point (0..0xFF00)
    Vert2* next;    // the ring is closed: the last vertex points back to the first
    udword outcode; // OUT_* bits against the clip rectangle in force when it was added
};

struct Poly2
{
    udword flags; // render flags in bits 0..7, type 0 in bits 8..15
    dword numVerts;
    uword colour;       // palette index (low byte) of untextured fills
    uword shade;        // flat shade, 8.8: shade level in the high byte
    ubyte* texturePage; // 64 KiB-aligned 256 x 256 page, or null
    udword tiling;      // low half: mask on the texel offset; high half: offset added after
    void* sourcePoly;   // for picking
    void* sourceGroup;
    Vert2* verts;
};

// The smallest queue "-renderQMem" may ask for: one triangle's item fits, with the room past
// its end that a commit asks for.
constexpr dword RENDERQ_MIN_MEM =
    RenderQ_Align_Size((dword)(sizeof(Poly2) + 3 * sizeof(Vert2))) + RENDERQ_ALIGN;

struct Line2
{
    udword flags; // 0x100
    ubyte col;
    dword x0, y0, x1, y1;
};

// The characters follow the header (Text2_String) up to their terminator.
struct Text2
{
    udword flags; // text options in bits 0..7, type 2 in bits 8..15
    dword x, y;
    ubyte* font;
};

inline char* Text2_String(Text2* item) { return (char*)(item + 1); }

struct Sprite2
{
    udword flags; // 0x300
    ubyte* texPage;
    word x0, y0, x1, y1;  // screen rectangle, inclusive
    uword s0, t0, s1, t1; // texel coordinates, 8 fraction bits
};

typedef void (*RenderFunc)(void* item);
// Draws the whole sorted queue, for a driver that draws it otherwise than item by item.
typedef void (*QueueRenderFunc)();

extern ubyte* g_rqStart;
extern ubyte* g_rqEnd;
extern ubyte* g_rqAdr;
extern ubyte* g_rqCurrent;
extern dword g_rqCount;
extern ubyte g_sortTag;
extern RenderFunc g_renderVector[256];
extern dword g_numRenderTypes;
extern QueueRenderFunc g_queueRender; // null: RenderQ_Render_Items

extern uword g_sortDepth[RENDERQ_MAX_ITEMS];
extern ubyte g_sortTags[RENDERQ_MAX_ITEMS];
extern ubyte* g_sortItems[RENDERQ_MAX_ITEMS];

// Polygon-building state, valid between Poly2_Begin and Poly2_End.
extern Vert2** g_prevPtr;
extern ubyte g_outcodeOr;
extern ubyte g_outcodeAnd;
extern uword g_minZ;
extern uword g_maxZ;
extern dword g_maxG;
extern dword g_minLinearDist;
extern udword g_polyRenderFlags;

// Picking: the view sets the point, and the driver that draws the queue records the source
// polygon and group of the last polygon it drew over it.
extern dword g_selectX; // 18.14 screen x
extern dword g_selectY; // screen row
extern void* g_selectedPoly;
extern void* g_selectedGroup;

void RenderQ_Startup();
void RenderQ_Shutdown();

void RenderQ_Reset();
ubyte* RenderQ_Alloc(dword size);
void RenderQ_Commit(dword depth);
void RenderQ_Set_Render(dword type, RenderFunc func);
void RenderQ_Set_Queue_Render(QueueRenderFunc func);
// Hands the sorted queue to the driver's queue renderer, or item by item to the render
// functions.
void RenderQ_Render();
// Every sorted item, farthest first, to the render function of its type.
void RenderQ_Render_Items();

void renderq_sort(dword count);
void renderq_sort_bin(dword count);

Poly2* Poly2_Begin(udword flags, uword colour, uword shade, ubyte* texturePage, udword tiling,
                   void* sourcePoly, void* sourceGroup);
void Poly2_Add_Vert(dword x, dword y, dword z, dword s, dword t, dword g);
void Poly2_End();
