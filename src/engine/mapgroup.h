// Map cells of groups (engine layer): where each group lies in the cell-and-portal map, which
// cell's clip region it is drawn with, and the cells its light is linked to.
#pragma once

struct Group;

// Chooses the render cell of a group that straddles a portal; only for a group with a cell.
void Group_Find_Render_Cell(Group* g);
// Locates the group and its subtree in the map.
void Map_Group_Occupancy(Group* g);
// Locates one group.
void Map_Group_Link(Group* g);
