// The text description of a map as the map compiler reads it: surfaces (a face's texture,
// tiling and colour), convex cells (boxes or solids given by their corners) and the
// openings between cells, each remembered with the line that stated it.
#pragma once

#include <string>
#include <vector>

#include "mapgeom.h"

namespace mapbuild {

constexpr int MAP_COORD_LIMIT = 65535; // coordinates lie within plus or minus this
constexpr int MAP_MAX_CORNERS = 64;    // corners of one solid or one opening
constexpr int MAP_NAME_LIMIT = 143;    // a texture's file name, as a link file stores it

// Sides of a cell, by the main axis of a face's outward normal.
enum Side
{
    SIDE_WEST,    // -x
    SIDE_EAST,    // +x
    SIDE_FLOOR,   // -y
    SIDE_CEILING, // +y
    SIDE_SOUTH,   // -z
    SIDE_NORTH,   // +z
    NUM_SIDES
};

struct SurfaceDesc
{
    std::string name;
    int line = 0;
    std::string texture; // resource file name; empty: a colour fill
    int tileW = 256, tileH = 256, tileX = 0, tileY = 0;
    int scaleNum = 1, scaleDen = 1; // texels per world unit
    int shiftS = 0, shiftT = 0;
    int colour = 7;
    bool mip = true;
};

struct CellDesc
{
    std::string name;
    int line = 0;
    bool box = false;
    std::vector<IVec> corners;
    std::vector<int> cornerLines; // the line of each corner (the cell's for a box)
    std::string surface[NUM_SIDES];
    int surfaceLine[NUM_SIDES] = {};
};

enum OpeningShape
{
    OPENING_WHOLE, // all the two cells' faces share
    OPENING_RECT,  // a rectangle given by two opposite corners, flat along one axis
    OPENING_POLY,  // a convex polygon given by its corners
};

struct OpeningDesc
{
    std::string a, b;
    int line = 0;
    OpeningShape shape = OPENING_WHOLE;
    std::vector<IVec> points;
    bool closed = false, filled = false, fullClip = false;
    std::string surface; // how a filled opening looks; empty: the face's surface in a
};

struct MapDesc
{
    std::vector<SurfaceDesc> surfaces;
    std::vector<CellDesc> cells;
    std::vector<OpeningDesc> openings;
};

struct MapError
{
    int line = 0; // 0 when the fault belongs to no line
    std::string message;
};

// Reads the description; false with the first fault and its line.
bool MapDesc_Parse(const char* text, size_t size, MapDesc* desc, MapError* err);

extern const char* const g_sideNames[NUM_SIDES];

} // namespace mapbuild
