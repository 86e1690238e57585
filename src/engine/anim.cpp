#include "engine/anim.h"

// The animation module fills this in.
void Anim_Step_Group(Group*) {}
