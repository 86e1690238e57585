#include "engine/scene.h"

#include "devices/video.h"
#include "engine/camera.h"
#include "engine/grid.h"
#include "engine/groups.h"
#include "engine/mapgroup.h"
#include "render3d/map.h"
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
    if (scene->map)
        Map_Unload(scene->map, Map_Resource(scene->map));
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

// Takes every light that is on out of the cells (or the active set) it is linked to, keeping
// it marked as on, and forgets where each group was.
static void Unlocate(Group* g)
{
    if (g->light && (g->flags & GROUP_LIGHT_ON))
    {
        Group_Light_Off(g);
        g->flags |= GROUP_LIGHT_ON;
    }
    g->cell = g->renderCell = nullptr;
    g->cellSet = nullptr;
    g->flags &= ~GROUP_OCCUPANCY_DONE;
    for (Group* c = g->children; c; c = c->next)
        Unlocate(c);
}

// Without a map the lights that are on act through the active set.
static void Lights_To_Active_Set(Group* g)
{
    if (g->light && (g->flags & GROUP_LIGHT_ON))
        Group_Light_On(g);
    for (Group* c = g->children; c; c = c->next)
        Lights_To_Active_Set(c);
}

void Scene_Assign_Map(Scene* scene, Resource mapRes)
{
    Map* map = Map_Load(mapRes);
    Unlocate(scene->tree);
    Map* old = scene->map;
    scene->map = map;
    // Loading took a lock of its own, so assigning the same map again keeps exactly one.
    if (old)
        Map_Unload(old, Map_Resource(old));
    if (!map)
    {
        Lights_To_Active_Set(scene->tree);
        return;
    }
    // Located and linked now rather than at the next enable, so that the first frame already
    // finds every group in its cell.
    for (Group* g = scene->tree->children; g; g = g->next)
        Map_Group_Occupancy(g);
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
static void Scene_Render_Map(Scene* scene, Group* camGroup, ClipRect* clip)
{
    Map* map = scene->map;
    // The camera's cell when it is one of this map's; otherwise the walk starts at the first.
    Cell* from = Map_Has_Cell(map, camGroup->cell) ? camGroup->cell : nullptr;
    Rect bounds = clip->bounds;
    Map_Render_Request(map, from, &camGroup->toWorld, &bounds);
}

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
