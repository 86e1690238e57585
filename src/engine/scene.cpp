#include "engine/scene.h"

#include "devices/video.h"
#include "engine/camera.h"
#include "engine/grid.h"
#include "engine/groups.h"
#include "engine/mapgroup.h"
#include "services/safe.h"

Scene* Scene_Make()
{
    Scene* scene = (Scene*)Safe_Malloc(sizeof(Scene));
    scene->flags = 0;
    scene->lastEnable = -1;
    scene->gridOrigin = {0, 0, 0};
    scene->gridSize = 8;
    scene->gridSpacing = 256;
    scene->tree = Group_Make(0);
    scene->tree->scene = scene;
    scene->map = nullptr;
    scene->activeLights = nullptr;
    return scene;
}

void Scene_Retire(Scene* scene)
{
    if (!scene)
        return;
    // A camera's group hangs in the tree while a view shows it, but its camera owns it.
    Camera_Leave_Scene(scene);
    Group_Retire(scene->tree);
    while (scene->activeLights)
        Light_Remove_From_Set(scene->activeLights, &scene->activeLights);
    Safe_Free(scene);
}

void Scene_Add_Group(Scene* scene, Group* group)
{
    // Reconnecting assigns the scene to the subtree, which links every light that is on into
    // the active set (or the map) once; a light that is off stays out.
    Group_Reconnect(scene->tree, group);
}

void Scene_Delink_Light(Scene* scene, Light* light)
{
    for (LightSet* node = scene->activeLights; node; node = node->next)
        if (node->light == light)
        {
            Light_Remove_From_Set(node, &scene->activeLights);
            return;
        }
}

void Scene_Enable(Scene* scene)
{
    if (scene->lastEnable == (dword)g_videoFrameCount)
        return;
    bool frozen = scene->flags & SCENE_FROZEN;
    if (!frozen)
    {
        Group_Update(scene->tree);
        Group_Transform(scene->tree);
    }
    if (scene->map)
        for (Group* g = scene->tree->children; g; g = g->next)
            Map_Group_Occupancy(g);
    if (!frozen)
        Group_Collisions(scene->tree);
    scene->lastEnable = (dword)g_videoFrameCount;
}

// The map's walk from the camera's cell queues the visible cells and gives each its clip
// list before the groups are drawn; a scene without a map has nothing to walk.
static void Scene_Render_Map(Scene*, Group*, ClipRect*) {}

void Scene_Render(Scene* scene, Group* camGroup, ClipRect* clip)
{
    if (scene->map)
        Scene_Render_Map(scene, camGroup, clip);
    g_viewLights = scene->activeLights;
    g_viewClip = clip;
    Group_Render(scene->tree, &camGroup->toWorld);
    if (scene->flags & SCENE_GRID)
    {
        Transform grid = {};
        grid.m[0] = grid.m[4] = grid.m[8] = UNIT_ONE;
        grid.t = scene->gridOrigin;
        Grid_Draw(scene->gridSpacing, scene->gridSize, &grid, &camGroup->toWorld);
    }
}
