// The reference grid (engine layer): a square grid on a plane drawn as camera-space lines.
#pragma once

#include "platform/types.h"

constexpr ubyte GRID_COLOUR = 15;

// 2·numSquares × 2·numSquares squares of side squareSize, centred on gridToWorld's origin in
// its x-z plane, seen from the camera whose world transform is camToWorld.
void Grid_Draw(Scalar squareSize, dword numSquares, const Transform* gridToWorld,
               const Transform* camToWorld);
