// Bounding-sphere overlap and merge and the broad-phase collision search (engine layer): the
// base of every group's sub-tree sphere, and pairs of part-carrying groups whose spheres
// overlap. A radius of 0 marks an empty sphere.
#pragma once

#include "platform/types.h"

struct Group;

void Collision_Startup();
void Collision_Shutdown();

// Pair i of the last search is (g_collisionA[i], g_collisionB[i]).
extern Group** g_collisionA;
extern Group** g_collisionB;
extern dword g_numCollisions;
extern dword g_maxCollisions;

// True when the spheres overlap or touch.
bool Collision_Test(const Sphere* a, const Sphere* b);
// Writes into r a sphere enclosing a and b; r may be a or b.
void Collision_Combine(const Sphere* a, const Sphere* b, Sphere* r);

dword Collision_Parts(const Group* a, const Group* b);
dword Collision_Groups(const Group* a, const Group* b);
// Pairs of a (its own sphere) with the part-carrying groups of b's subtree.
void Collision_Check_Part(Group* a, Group* b);
// Pairs between the subtrees of a and b.
void Collision_Check_Groups(Group* a, Group* b);
// Clears the buffer, then pairs between different children's subtrees of g. The spheres must
// be current.
void Collision_Check_All(Group* g);
