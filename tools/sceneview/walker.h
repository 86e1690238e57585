// The scene viewer's walking figure (walker.cpp): what its reference-image test reads.
#pragma once

#include "platform/types.h"

struct Group;

namespace sceneview {

struct World;

// The walking skeleton's handle, moved on by the walk's root advance.
Group* Walker_Root();
// Its body part of template element `element` (template order, as animpack numbers them).
Group* Walker_Part(int element);
// The start position where the camera sees both figures from the side and a little above.
constexpr int WALKER_START_POSITION = 3;
void Walker_Camera(World* w);

} // namespace sceneview
