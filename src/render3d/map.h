// The cell-and-portal map: convex cells bounded by walls and joined through windows, its
// stored form, the per-frame visibility walk from the camera's cell, cell drawing and the
// point and sphere queries that find and follow a position. 3D layer.
#pragma once

#include <cstddef>

#include "platform/pc/mem32.h"
#include "render2d/clip2d.h"
#include "render3d/poly3d.h"
#include "platform/types.h"

struct Stack;
struct Transient;
struct LightSet;
struct Group;

void Map_Startup();
void Map_Shutdown();

// Type name of a stored map; its tag is RES_TYPE_MAP.
constexpr const char* MAP_TYPE_NAME = "Map";

struct Cell;
struct Window;
struct ThingSet;

// Stored as the memory image of all its records, pointer fields holding byte offsets from the
// start of the resource until the map is remapped. Every array is consecutive.
struct Map
{
    dword numCells;
    Ptr32<Cell> cells;
    dword numVerts;
    Ptr32<Vert> verts;
    dword numEdges;
    Ptr32<Edge> edges;
    dword numWindows;
    Ptr32<Window> windows;
    dword numWalls;
    Ptr32<Wall> walls;
};

// One convex room. Wall and window planes face into the cell.
struct Cell
{
    udword lastRender; // g_renderCount when last put on a render or light list
    Ptr32<Cell> parentCell;
    Vec centroid;       // a point inside the cell
    dword numTestWalls; // the first walls are the bounding planes of the containment tests
    dword numWalls;
    Ptr32<Wall> walls;
    dword numWindows;
    Ptr32<Window> windows;
    Ptr32<ThingSet> occupants; // groups now in the cell
    Ptr32<LightSet> lights;    // lights reaching the cell: dynamic ones first, then static
    Ptr32<ClipRect> clip;      // rectangle and tag of this walk; none when not reached
    Ptr32<Cell> next;          // next cell on the render list
    Ptr32<ubyte> aux;          // free for the application
};

constexpr udword WINDOW_OPEN = 0x01;      // the walk may pass
constexpr udword WINDOW_FILLED = 0x04;    // always drawn as a lit solid fill
constexpr udword WINDOW_FULL_CLIP = 0x80; // the neighbour gets the whole rectangle of the cell

// One side of a portal; its partner is the same opening seen from the neighbouring cell.
struct Window
{
    udword lastRender; // g_renderCount when last passed
    udword flags;
    Ptr32<Window> partner;
    Ptr32<Cell> cell; // the cell the window belongs to
    Poly poly;        // the opening, plane facing into cell
};

// Corner flag of a window side: with bit 6 set it borders no wall of the window's cell;
// otherwise its low six bits are the index of that wall within the cell.
constexpr ubyte EDGE_NO_WALL = 0x40;
constexpr ubyte EDGE_WALL_INDEX = 0x3F;

// The cells one group or one light reaches; delink is the record to remove when the entry is
// undone (the light-set node of a light link).
struct CellSet
{
    Ptr32<Cell> cell;
    Ptr32<CellSet> next;
    Ptr32<ubyte> delink;
};

// A cell's occupants, doubly linked.
struct ThingSet
{
    Ptr32<Group> thing;
    Ptr32<ThingSet> next;
    Ptr32<ThingSet> prev;
};

static_assert(sizeof(Map) == 40);
static_assert(offsetof(Map, cells) == 4 && offsetof(Map, numVerts) == 8);
static_assert(offsetof(Map, verts) == 12 && offsetof(Map, numEdges) == 16);
static_assert(offsetof(Map, edges) == 20 && offsetof(Map, numWindows) == 24);
static_assert(offsetof(Map, windows) == 28 && offsetof(Map, numWalls) == 32);
static_assert(offsetof(Map, walls) == 36);
static_assert(sizeof(Cell) == 60);
static_assert(offsetof(Cell, parentCell) == 4 && offsetof(Cell, centroid) == 8);
static_assert(offsetof(Cell, numTestWalls) == 20 && offsetof(Cell, numWalls) == 24);
static_assert(offsetof(Cell, walls) == 28 && offsetof(Cell, numWindows) == 32);
static_assert(offsetof(Cell, windows) == 36 && offsetof(Cell, occupants) == 40);
static_assert(offsetof(Cell, lights) == 44 && offsetof(Cell, clip) == 48);
static_assert(offsetof(Cell, next) == 52 && offsetof(Cell, aux) == 56);
static_assert(sizeof(Window) == 68);
static_assert(offsetof(Window, flags) == 4 && offsetof(Window, partner) == 8);
static_assert(offsetof(Window, cell) == 12 && offsetof(Window, poly) == 16);
static_assert(sizeof(CellSet) == 12);
static_assert(offsetof(CellSet, next) == 4 && offsetof(CellSet, delink) == 8);
static_assert(sizeof(ThingSet) == 12);
static_assert(offsetof(ThingSet, next) == 4 && offsetof(ThingSet, prev) == 8);

constexpr dword MAP_CELL_SET_DEFAULT = 1024;
constexpr dword MAP_TRANS_DEFAULT = 81920;
constexpr ubyte MAP_FIRST_TAG = 4; // sort tag of the camera's cell; each window adds 4
constexpr ubyte MAP_TAG_STEP = 4;
constexpr Scalar MAP_NEAR_WINDOW = 7;    // nearer than this a window is passed unmeasured
constexpr udword MAP_RENDER_FLAT = 0x01; // g_mapRenderMode: walls in diagnostic colours

extern Stack* g_cellSetStack;
extern Transient* g_mapTrans;
extern Ptr32<Cell> g_renderCells; // head of the current render list
extern dword g_mapMaxDepth;       // largest sort tag whose windows are still passed
extern dword g_mapMinDepth;       // cells with a smaller tag are walked but not drawn
extern udword g_mapRenderMode;
extern ubyte g_mapRestrict; // brightest shade while the map is drawn
extern uword g_colour;      // diagnostic colour of the cell being drawn
extern dword g_mapNumCellsRendered;
// Set by the demonstration; nothing in the engine reads it.
extern dword g_mapNewRender;

// Locks and fetches a stored map, checking and remapping an image the first time it is read.
Map* Map_Load(Resource mapRes);
// Releases the lock Map_Load took; the record stays resident while the table keeps it.
void Map_Unload(Map* map, Resource mapRes);
// Checks a freshly read image of `size` bytes before its remap; stops naming the resource.
void Map_Check(const Map* map, udword size, Resource r);
// Relocation by `base`: Mem32_Offset(map) turns offsets into pointers, its negative back.
void Map_Remap(Map* map, dword base);
// The resource a loaded map came from, or 0.
Resource Map_Resource(const Map* map);
// Whether `cell` is one of the map's cells (none is not).
bool Map_Has_Cell(const Map* map, const Cell* cell);
// Forgets the render list when `map` (or any map, for none) is no longer the one drawn.
void Map_Forget_Render(const Map* map);

void Map_Render_Request(Map* map, Cell* source, const Transform* camToWorld, Rect* rect);
void Map_Render_Request_New(Map* map, Cell* src, Rect* initRect);
void Map_Render_Init();
ClipRect* Map_Make_ClipRect(const Rect* rect, dword sortTag);
Ptr32<Cell>* Cell_Link_Render(Cell* cell, Ptr32<Cell>* prev, const Rect* rect, dword tag);
bool Window_Clip_Rect(Rect* rect, Window* win);
void Rect_Combine(Rect* dest, const Rect* r0, const Rect* r1);
void Cell_Render(Cell* cell);

dword Wall_Collision(const Cell* cell, dword i, const Sphere* sphere, Scalar* dist);
dword Window_Collision(const Cell* cell, dword i, const Sphere* sphere, Scalar* distR);
Scalar Poly_Point_Dist(const Poly* poly, const Vec* vec);
void Cell_Centroid(Vec* centre, const Cell* cell);
Cell* Map_Find_Cell(const Map* map, Sphere* sphere);
Cell* Map_Maintain_Simple(Cell* cell, Sphere* sphere);
Cell* Map_Maintain_Inside(Cell* cell, Sphere* sphere);
