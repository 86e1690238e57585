#include "render3d/maplight.h"

#include "render3d/math3d.h"
#include "services/memory.h"

constexpr dword SHADOW_MAX_STEPS = 100;
constexpr ubyte SHADOW_LIT = 255;
constexpr ubyte SHADOW_DARK = 0;
constexpr ubyte SHADOW_NO_EXIT = 32;

CellSet* Light_Link(Light* light, Cell* cell)
{
    if (!(light->flags & LIGHT_STATIC))
        return Light_Link_Dynamic(light, cell);
    CellSet* list = Light_Link_Static(light, cell);
    if (list)
        light->flags |= LIGHT_LINKED;
    return list;
}

// The kind is read from the flags now, so LIGHT_STATIC must stand as it did when the list was
// made.
void Light_Delink(Light* light, CellSet* list)
{
    if (light->flags & LIGHT_STATIC)
        Light_Delink_Static(list);
    else
        Light_Delink_Dynamic(list);
}

// Returns the address of the new entry's next field, which the caller passes back as prev to
// append another cell.
Ptr32<CellSet>* Cell_Link_Light(Light* light, Cell* cell, Ptr32<CellSet>* prev)
{
    cell->lastRender = g_renderCount;
    LightSet* lights = cell->lights;
    LightSet* node = Light_Add_To_Set(light, &lights);
    cell->lights = lights;
    CellSet* entry = (CellSet*)Stack_Pop(g_cellSetStack);
    entry->cell = cell;
    entry->delink = (ubyte*)node;
    entry->next = nullptr;
    *prev = entry;
    return &entry->next;
}

CellSet* Light_Link_Dynamic(Light* light, Cell* cell)
{
    if (!cell)
        return nullptr;
    g_renderCount++;
    Ptr32<CellSet> head = nullptr;
    Ptr32<CellSet>* tail = Cell_Link_Light(light, cell, &head);
    for (CellSet* e = head; e; e = e->next)
    {
        Cell* c = e->cell;
        for (dword i = 0; i < c->numWindows; i++)
        {
            Window* w = &c->windows[i];
            Cell* t = w->partner->cell;
            // Linked in this walk: marked with its stamp and the light at the head of its
            // list. The 16-bit stamp alone comes round again after 65536 walks and would
            // pass for a link a cell last had that long ago.
            if (t->lastRender == g_renderCount && t->lights && t->lights->light == light)
                continue;
            // Measured from the light to the opening, on the side of the cell it leaves.
            Scalar d = Poly_Point_Dist(&w->poly, &light->worldPos);
            if (d >= 0 && d < light->maxDist)
                tail = Cell_Link_Light(light, t, tail);
        }
    }
    return head;
}

void Light_Delink_Dynamic(CellSet* list)
{
    while (list)
    {
        // Read before the entry goes back to the stack, from where it can be handed out again.
        CellSet* next = list->next;
        Cell* cell = list->cell;
        LightSet* lights = cell->lights;
        Light_Remove_From_Set((LightSet*)list->delink.get(), &lights);
        cell->lights = lights;
        Stack_Push(list, g_cellSetStack);
        list = next;
    }
}

// Moves a node behind every other light of its cell, after the dynamic lights.
static void Move_To_Tail(Cell* cell, LightSet* node)
{
    if (!node->next)
        return;
    LightSet* lights = cell->lights;
    if (node->prev)
        node->prev->next = node->next;
    else
        lights = node->next;
    node->next->prev = node->prev;
    LightSet* last = node->next;
    while (last->next)
        last = last->next;
    last->next = node;
    node->prev = last;
    node->next = nullptr;
    cell->lights = lights;
}

// The shadow test's results are kept in the vertices under the link's stamp. A vertex last
// stamped 65536 stamps ago carries the same value, so every vertex the link lights is first
// given one that this link does not use.
static void Forget_Shadow_Results(const Light* light, CellSet* list)
{
    if (!(light->flags & LIGHT_SHADOW))
        return;
    const uword stale = (uword)(g_renderCount - 1);
    for (CellSet* e = list; e; e = e->next)
    {
        Cell* c = e->cell;
        for (dword i = 0; i < c->numWalls; i++)
        {
            Edge* corners = c->walls[i].edges;
            for (udword k = 0; k < c->walls[i].numEdges; k++)
                corners[k].vert->lastRender = stale;
        }
    }
}

CellSet* Light_Link_Static(Light* light, Cell* cell)
{
    CellSet* list = Light_Link_Dynamic(light, cell);
    Forget_Shadow_Results(light, list);
    light->flags |= LIGHT_LOCAL;
    for (CellSet* e = list; e; e = e->next)
    {
        LightSet* node = (LightSet*)e->delink.get();
        Light_Cell_Static(node, e->cell, list->cell);
        Move_To_Tail(e->cell, node);
    }
    return list;
}

void Light_Delink_Static(CellSet* list)
{
    if (!list)
        return;
    g_renderCount++;
    Forget_Shadow_Results(((LightSet*)list->delink.get())->light, list);
    for (CellSet* e = list; e; e = e->next)
    {
        LightSet* node = (LightSet*)e->delink.get();
        Light* l = node->light;
        Unit brightness = l->brightness;
        // The same evaluation with the opposite sign takes the contribution out again.
        l->brightness = Neg32(brightness);
        l->flags |= LIGHT_LOCAL;
        Light_Cell_Static(node, e->cell, list->cell);
        l->brightness = brightness;
        l->flags &= ~LIGHT_LINKED;
    }
    Light_Delink_Dynamic(list);
}

// The node alone back in world terms: the map's corners are in world coordinates.
static void Restore_Node(LightSet* node)
{
    LightSet* next = node->next;
    node->next = nullptr;
    LightSet_Restore_Context(node);
    node->next = next;
}

void Light_Cell_Static(LightSet* node, Cell* cell, Cell* lightCell)
{
    if (node->light->flags & LIGHT_SHADOW)
    {
        Light_Cell_Static_Shadowed(node, cell, lightCell);
        return;
    }
    Restore_Node(node);
    for (dword i = 0; i < cell->numWalls; i++)
    {
        Wall* wall = &cell->walls[i];
        // Sums are kept per corner, because walls meeting at one vertex light it by different
        // normals.
        Edge* e = wall->edges;
        for (udword c = 0; c < wall->numEdges; c++)
            e[c].gStatic = (uword)(e[c].gStatic +
                                   Light_Apply_Full(node, &e[c].vert->pos, &wall->plane.normal));
    }
}

void Light_Cell_Static_Shadowed(LightSet* node, Cell* cell, Cell* lightCell)
{
    Restore_Node(node);
    const Vec* lightPos = &node->light->worldPos;
    for (dword i = 0; i < cell->numWalls; i++)
    {
        Wall* wall = &cell->walls[i];
        Edge* e = wall->edges;
        for (udword c = 0; c < wall->numEdges; c++)
        {
            Vert* v = e[c].vert;
            // A vertex shared by several walls is tested once per link.
            if (v->lastRender != g_renderCount)
            {
                v->lastRender = g_renderCount;
                v->shade = Light_Shadow_Check(&v->pos, cell, lightPos, lightCell);
            }
            if (v->shade != 0)
            {
                // The shade counts in 256ths: with f = 100 a lit vertex adds 25500 >> 8 = 99, and
                // one marked 32 adds 3200 >> 8 = 12.
                dword f = Light_Apply_Full(node, &v->pos, &wall->plane.normal);
                e[c].gStatic = (uword)(e[c].gStatic + Sar32(Mul32(f, v->shade), 8));
            }
        }
    }
}

ubyte Light_Shadow_Check(const Vec* point, Cell* cell, const Vec* lightPos, Cell* lightCell)
{
    ubyte result = SHADOW_LIT;
    Cell* k = cell;
    dword steps = 0;
    while (k != lightCell && result == SHADOW_LIT)
    {
        Vec q = *lightPos;
        Window* exit = nullptr;
        for (dword i = 0; i < k->numWindows; i++)
        {
            Window* w = &k->windows[i];
            Scalar dq = Poly_Point_Dist(&w->poly, &q);
            if (dq >= 0)
                continue;
            // q lies beyond this opening: bring it back onto the opening's plane along the
            // ray, with 64-bit intermediates so that long rays do not wrap.
            Scalar dp = Poly_Point_Dist(&w->poly, point);
            if (dp != dq)
            {
                dword r = ddiv_dword(dp, Sub32(dp, dq));
                q.x = Add32(point->x, dmul_dword(Sub32(q.x, point->x), r));
                q.y = Add32(point->y, dmul_dword(Sub32(q.y, point->y), r));
                q.z = Add32(point->z, dmul_dword(Sub32(q.z, point->z), r));
            }
            exit = w;
        }
        if (!exit)
            result = SHADOW_NO_EXIT;
        else
        {
            // Beyond a wall that borders the opening, the ray misses it.
            Edge* e = exit->poly.edges;
            for (udword c = 0; c < exit->poly.numEdges; c++)
            {
                if (e[c].flags & EDGE_NO_WALL)
                    continue;
                if (Poly_Point_Dist(&k->walls[e[c].flags & EDGE_WALL_INDEX], &q) < 0)
                {
                    result = SHADOW_DARK;
                    break;
                }
            }
            k = exit->partner->cell;
        }
        if (steps++ > SHADOW_MAX_STEPS)
            k = lightCell;
    }
    return result;
}
