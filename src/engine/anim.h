// Animations (engine layer): resources that pose every group of a skeleton frame by frame
// from packed streams and move the skeleton's root.
#pragma once

#include "types.h"

struct Group;

// One update of an animated group: pose it, then move its frame counter on.
void Anim_Step_Group(Group* g);
