// Camera-space lines (reference grids, diagnostic drawings) clipped, projected and queued as
// 2D line items. 3D layer.
#pragma once

#include "render3d/poly3d.h"

// Queues the camera-space segment P-Q in palette colour col; the near clip may move either
// endpoint.
void Line3_Add(ubyte col, Vec* p, Vec* q);
