// The software polygon renderer (software driver): scan-converts each edge of a Poly2 into an
// edge table with one left and one right entry per row, then fills the rows with the span
// filler its render flags select; finds the polygon under the selection point as it draws.
#pragma once

#include "drivers/native/poly2d.h"
#include "render2d/renderq.h"
#include "platform/types.h"

struct Poly2;
struct Vert2;

constexpr dword EDGE_ROWS = 2400; // the tallest supported screen

extern thread_local EdgeRow g_edgeTable[EDGE_ROWS]; // one a drawing thread
extern SpanFiller poly2_vector[256];

void Native_Poly2_Startup();
void Native_Poly2_Shutdown();

void Native_Poly2_Render(void* item);
void poly2_render(Poly2* poly, ubyte* screen, dword rowBytes);
void edge_render(Vert2* p, Vert2* q);
