// Scenes (engine layer): what one view can show: the root of a group tree, an optional
// cell-and-portal map, the lights that act without a map, and the reference grid.
#pragma once

#include "render2d/clip2d.h"
#include "render3d/lights.h"
#include "platform/types.h"

struct Group;
struct Map;

constexpr uword SCENE_GRID = 0x0001;   // draw the reference grid
constexpr uword SCENE_FROZEN = 0x0004; // no group update, transform or collision step

struct Scene
{
    uword flags;
    dword lastEnable; // g_videoFrameCount at the last enable
    Vec gridOrigin;   // its y is the grid's height
    dword gridSize;   // squares per half-side
    Scalar gridSpacing;
    Group* tree;
    Map* map;
    LightSet* activeLights; // lights of a scene without a map
};

Scene* Scene_Make();
// Retires the whole group tree, then frees the scene.
void Scene_Retire(Scene* scene);
void Scene_Add_Group(Scene* scene, Group* group);
void Scene_Delink_Light(Scene* scene, Light* light);
// Shows the map `mapRes` (0: none) in the scene: the map is loaded and locked, one it
// replaces unlocked, and the groups and their lights move into the new cells.
void Scene_Assign_Map(Scene* scene, Resource mapRes);
// At most once per video frame: steps, transforms and collides the tree.
void Scene_Enable(Scene* scene);
void Scene_Render(Scene* scene, Group* camGroup, ClipRect* clip);
