// 3D sprites: camera-facing textured rectangles that stand where a part stands. 3D layer.
#pragma once

#include <cstddef>

#include "platform/types.h"

// Stored as a resource of the part type, recognised by PART_SPRITE in its first word.
struct Sprite
{
    udword flags;
    Resource texture;
    Scalar xOffset; // camera-space x of the left edge from the origin
    Scalar yOffset; // distance of the top edge above the origin
    Scalar xSize;   // width, to the right
    Scalar ySize;   // height, downwards
    uword s0, t0;   // texel of the top-left corner
    uword s1, t1;   // texel of the bottom-right corner
};

static_assert(sizeof(Sprite) == 32);
static_assert(offsetof(Sprite, texture) == 4 && offsetof(Sprite, xOffset) == 8);
static_assert(offsetof(Sprite, yOffset) == 12 && offsetof(Sprite, xSize) == 16);
static_assert(offsetof(Sprite, ySize) == 20 && offsetof(Sprite, s0) == 24);
static_assert(offsetof(Sprite, t0) == 26 && offsetof(Sprite, s1) == 28);
static_assert(offsetof(Sprite, t1) == 30);

void Sprite_Render(Sprite* spr);
