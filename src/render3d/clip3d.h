// Near-plane clipping in camera space: one side of a polygon, written straight into the
// render queue as projected 2D vertices, and a single segment. 3D layer.
#pragma once

#include "render3d/poly3d.h"

// Emits the Vert2 records for the side from corner e0 to corner e1 of the polygon being
// built (Sutherland-Hodgman against z = g_nearClipDistance).
void Clip3_Clip_Segment(const Edge* e0, const Edge* e1);

// Clips the camera-space segment P-Q against the near plane, moving the endpoint behind it;
// false when nothing is left.
bool Clip3_Line(Vec* p, Vec* q);
