// Visible glow of lights: the aura disc (with an optional lens-flare streak) around a point
// light and the beam of a cone, built as additive Gouraud polygons of the render queue.
// 3D layer.
#pragma once

#include "render2d/renderq.h"
#include "platform/types.h"

// Render flags of every effect polygon: Gouraud-shaded and blended additively.
constexpr udword EFFECT_POLY_FLAGS = POLY_GOURAUD | POLY_FOG;
// Palette colour of the cone's beam.
constexpr ubyte EFFECT_CONE_COLOUR = 15;

// cameraPos: the light in camera space; radius in world units; brightness: peak shade + 128.
void Effects_Light_Aura(Vec* cameraPos, Scalar radius, ubyte brightness, ubyte colour, bool rays);
// A beam from camPos0 (world radius r0) to camPos1 (world radius r1), peak shade brightness.
void Effects_Light_Cone(Vec* camPos0, Vec* camPos1, Scalar r0, Scalar r1, ubyte brightness);
