#include "engine/mapgroup.h"

// The map module fills these in.
void Group_Find_Render_Cell(Group*) {}

void Map_Group_Occupancy(Group*) {}

void Map_Group_Link(Group*) {}
