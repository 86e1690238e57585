// Lighting of one polygon's corners with the transform and projection it needs: the routine
// the map lights its window polygons with. 3D layer.
#pragma once

#include "render3d/poly3d.h"

// Transforms and projects every corner vertex (once per render) and gives each corner its
// shade from g_lightSet by the polygon's shading mode, limited to g_ambient..g_lightRestrict.
void Poly_Transform_Light(Poly* poly);
