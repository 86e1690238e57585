#include "engine/mapgroup.h"

#include "engine/groups.h"
#include "engine/scene.h"
#include "render3d/map.h"
#include "render3d/maplight.h"

static Sphere* Locating_Sphere(Group* g)
{
    return (g->flags & GROUP_LOCATE_BY_SUBTREE) ? &g->subTreeSphere : &g->ownSphere;
}

void Group_Find_Render_Cell(Group* g)
{
    // Each choice starts from the group's own cell, so that a neighbour chosen once does not
    // stick after it has gone out of sight.
    Cell* cell = g->cell;
    g->renderCell = cell;
    const Sphere* s = Locating_Sphere(g);
    // A cell the walk did not reach has no tag: any visible neighbour the group reaches into
    // can show it.
    dword ownTag = cell->clip ? cell->clip->sortTag : 256;
    for (dword i = 0; i < cell->numWindows; i++)
    {
        Window* w = &cell->windows[i];
        if (!(w->flags & WINDOW_OPEN))
            continue;
        Cell* beyond = w->partner->cell;
        ClipRect* clip = beyond->clip;
        if (!clip || clip->sortTag >= ownTag)
            continue;
        if (Poly_Point_Dist(&w->poly, &s->centre) < s->radius)
        {
            g->renderCell = beyond;
            return;
        }
    }
}

void Map_Group_Link(Group* g)
{
    if (!g->scene || !g->scene->map)
        return;
    const Map* map = g->scene->map;
    Sphere* s = Locating_Sphere(g);
    // A cell of a map the scene no longer shows is no place to follow from.
    Cell* cell = Map_Has_Cell(map, g->cell) ? g->cell : nullptr;
    g->cell = cell ? Map_Maintain_Simple(cell, s) : Map_Find_Cell(map, s);
    g->renderCell = g->cell;
}

void Map_Group_Occupancy(Group* g)
{
    if (g->flags & GROUP_OCCUPANCY_DONE)
        return;
    if (g->flags & GROUP_STATIC)
        g->flags |= GROUP_OCCUPANCY_DONE;
    Light* light = g->light;
    bool relink = light && (g->flags & GROUP_LIGHT_ON) && !(light->flags & LIGHT_LINKED);
    if (relink)
    {
        Light_Delink_Dynamic(g->cellSet);
        g->cellSet = nullptr;
        light->flags |= LIGHT_LOCAL;
    }
    if ((g->flags & GROUP_ATTACHED) && g->parent)
    {
        g->cell = g->parent->cell;
        g->renderCell = g->parent->renderCell;
        // A group with a light of its own keeps the cells its light reaches: sharing the
        // parent's list would overwrite it and release the parent's records when switched off.
        if (!light)
            g->cellSet = g->parent->cellSet;
    }
    else
        Map_Group_Link(g);
    if (relink)
        g->cellSet = Light_Link(light, g->cell);
    for (Group* c = g->children; c; c = c->next)
        Map_Group_Occupancy(c);
}
