// Bounding-sphere overlap and merge (engine layer): the base of the collision search and of
// every group's sub-tree sphere. A radius of 0 marks an empty sphere.
#pragma once

#include "types.h"

// True when the spheres overlap or touch.
bool Collision_Test(const Sphere* a, const Sphere* b);
// Writes into r a sphere enclosing a and b; r may be a or b.
void Collision_Combine(const Sphere* a, const Sphere* b, Sphere* r);
