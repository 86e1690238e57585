// The span fillers of the software polygon renderer (software driver): one specialised
// routine per combination of render flags, so no flag is tested inside a pixel loop.
#pragma once

#include "platform/types.h"

struct Poly2;

// One side of one row of the edge table.
struct EdgeEntry
{
    dword x;    // 18.14
    dword z;    // camera depth, perspective polygons only
    dword s, t; // 18.14
    dword g;    // 8.8
};

struct EdgeRow
{
    EdgeEntry left, right;
};

// The polygon being drawn, loaded by poly2_render before it calls a filler.
struct RasterState
{
    Poly2* thisPoly;
    ubyte* screenStart;
    dword rowBytes;
    udword polyFlags;
    dword minY, maxY;
    dword lastY; // no row past it is drawn (the end of the thread's band)
    uword polyColour;
    uword polyShade;
    ubyte* texturePage;
    udword tileMask;   // 0xFFFF0000 | low half of the tiling word
    udword tileOffset; // high half of the tiling word
    const EdgeRow* edges;
};

extern thread_local RasterState g_raster; // one a drawing thread

// Fills rows g_raster.minY..maxY (less the last one for translucent and fog classes), up to
// lastY.
typedef void (*SpanFiller)();

struct SpanFillerInfo
{
    const char* name;
    SpanFiller fill;
};

constexpr int POLY2_NUM_FILLERS = 57;
// The 54 fillers of the flag combinations and the three fog fillers, by name.
extern const SpanFillerInfo g_spanFillers[POLY2_NUM_FILLERS];

// The filler for the low byte of a polygon's flags.
const SpanFillerInfo* Poly2_Select_Filler(ubyte flags);
// The lowest flags byte whose filler is g_spanFillers[index]: every filler has one.
ubyte Poly2_Filler_Flags(int index);
// Whether the linear textured fillers take their AVX2 form (where the processor has it, the
// default) or the baseline one; both draw the same pixels. Returns whether AVX2 is now used.
bool Poly2_Use_Wide_Fillers(bool on);
