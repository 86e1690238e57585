// The map test scene of the demonstration: a map lit by a light that follows the camera, two
// skeletal characters with blob shadows turned away from the nearest light, a cone light, a
// lamp, a model and further skeletons, and the keys that change them while it runs.
#pragma once

#include <string>

#include "engine/skeleton.h"
#include "platform/types.h"

struct Group;

// The scene's resources, all of which must be in the table before anything is built.
constexpr Resource MAPTEST_SHADE = 13, MAPTEST_FONT = 14, MAPTEST_MAP = 17, MAPTEST_LAMP = 11,
                   MAPTEST_SHADOW = 18, MAPTEST_MODEL = 25, MAPTEST_WALK = 8;
constexpr Resource MAPTEST_TEMPLATES[] = {1, 2, 4, 5, 6};
// The imported figures: the robot and its walk, the figure moved by a captured walk.
constexpr Resource MAPTEST_ROBOT = 100, MAPTEST_ROBOT_WALK = 101, MAPTEST_MOCAP = 200,
                   MAPTEST_MOCAP_WALK = 201;

constexpr const char* CAM_FILE = "cam.cam";

struct MapTest
{
    Group* light; // the moving light
    Group* lamp;
    Group* shadow[2];
    Group* holder;
    Group* cone;
    Group* model;
    Skeleton* skel[7]; // skeletons 1, 2, 4, 5 and 6 by their numbers
    Skeleton* robot;   // walks a circle in the west hall
    Skeleton* mocap;   // crosses the west hall in the captured walk, again and again
    dword follow;      // the moving light follows the camera
    dword toggle;      // shared by S and V
    dword hToggle;
    dword angle; // the light's orbit
};

// Runs the whole scene: start-up, construction, the loop until Escape, shutdown. The exit
// status: 0 after Escape, 1 when it could not start, 3 when headless input ran out.
int Map_Test();
// The same a frame at a time, for a host whose own loop drives the frames (a browser page):
// start-up and construction (false, with a line saying why, when it could not start: status
// 1), one pass of the loop (-1 while the run goes on, else the exit status), and shutdown.
bool Map_Test_Start();
int Map_Test_Step();
void Map_Test_Stop();

// The world's table read from `dir` (with its trailing slash): false, with a line saying
// which file is missing or what else is wrong, when it cannot give one of the scene's
// resources. A text table whose files are gone gives way to the "sample.box" beside it.
bool MapTest_Open_World(const std::string& dir);
void MapTest_Build(MapTest* t);
// The scene's own work of one frame, after the fixed steps of Demo_Frame.
void MapTest_Frame(MapTest* t);
// Gives back, before the engine shuts down, what a run made that the engine's shutdown does
// not: the scene, view and camera, the skeletons' tables, the loaded resources and the
// software driver's texture pages, so that a run started again in the same program (a
// looped playback's next pass) starts from the same memory.
void MapTest_Release(MapTest* t);

void shadowScale(Group* g);
void lightUp(Group* g);
void Group_Clear_GStatic(Group* g);

// "cam.cam": the camera group's and the light group's position and angles. Reading takes all
// ten numbers or none, each within 32 bits; both say in one line what went wrong (the file and
// line of a number out of range) and the program goes on.
bool Cam_File_Read(const char* path, Group* camGroup, Group* light);
bool Cam_File_Write(const char* path, const Group* camGroup, const Group* light);

// The wall colours' generator: the same numbers on every run and every run-time library.
void Demo_Srand(udword seed);
dword Demo_Rand();
