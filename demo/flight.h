// The demonstration's flight: by default the camera moves as a sphere through the map's
// cells, stopped by walls and by windows it may not pass and sliding along them; free flight
// gives back the camera's own movement, through walls. The speed ramp follows the clock.
#pragma once

#include "platform/types.h"

struct Cell;
struct Group;
struct Map;
struct Window;

// Beyond the near plane (16) and the corners of the near rectangle (about 26 in every mode).
constexpr Scalar FLIGHT_RADIUS = 32;

extern bool g_flightFree; // through walls, as the camera flies on its own

// Only an open window without a fill lets the camera through (a full clip is a matter of
// drawing: the sample world's lamp room is entered through one).
bool Window_Passable(const Window* w);

// The sphere of FLIGHT_RADIUS from `from` (in `cell`, or in no cell) toward *to: *to becomes
// where it stops, short of walls and closed windows, slid along what it touched; a move that
// touches nothing is left exactly as asked. The move goes in steps of half the radius; after
// each the sphere is pushed out of every surface of its cell (and of the cells it reaches into
// through openings) along the line from the surface's nearest point, a few passes over all of
// them: flat on a wall that is the wall's normal, so the move's share along the wall is kept
// (sliding); in a corner the passes push it out of both walls; at the rim of an opening the
// push is away from the rim's nearest point, so it slips round the edge into the opening.
// Returns the cell it ends in. From outside every cell the move is free.
Cell* Flight_Move(const Map* map, Cell* cell, Vec from, Vec* to);

// A new run: the clock's ticks count from its first frame.
void Flight_Start();
// Before Camera_Navigate: the speed ramp. Live, it climbs by 4 every tick of the 100 Hz clock,
// so the cap (512) comes after about 1.3 s whatever the frame rate; with a record being made
// or played, on the manual clock or in free flight, by 4 a frame, so records replay alike.
void Flight_Pace(bool byFrame);
// After Camera_Navigate: the camera group's move since `from`, kept inside the map unless the
// flight is free.
void Flight_Constrain(Group* camGroup, const Map* map, Vec from);
