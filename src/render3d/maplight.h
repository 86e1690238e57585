// Map lighting: a light linked into every cell it reaches through the map's windows, dynamic
// lights evaluated while walls are drawn, static ones baked into the corners' gStatic once,
// with shadows found along the ray from each vertex to the light. 3D layer.
#pragma once

#include "render3d/lights.h"
#include "render3d/map.h"

// The cells the light reaches from `cell`, the light's own cell first; a static light is
// baked in and marked LIGHT_LINKED.
CellSet* Light_Link(Light* light, Cell* cell);
CellSet* Light_Link_Dynamic(Light* light, Cell* cell);
Ptr32<CellSet>* Cell_Link_Light(Light* light, Cell* cell, Ptr32<CellSet>* prev);
void Light_Delink_Dynamic(CellSet* list);
CellSet* Light_Link_Static(Light* light, Cell* cell);
void Light_Delink_Static(CellSet* list);
// Undoes a link made by Light_Link, whichever kind it was.
void Light_Delink(Light* light, CellSet* list);
void Light_Cell_Static(LightSet* node, Cell* cell, Cell* lightCell);
void Light_Cell_Static_Shadowed(LightSet* node, Cell* cell, Cell* lightCell);
// 255 for a lit point, 0 in shadow, 32 where the ray leaves a cell through no window.
ubyte Light_Shadow_Check(const Vec* point, Cell* cell, const Vec* lightPos, Cell* lightCell);
