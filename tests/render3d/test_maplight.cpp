/*
 * Tests how a light is linked into the cells it reaches and how it then shades walls, windows and
 * parts. Linking walks from a home cell through openings within range and returns a CellSet list;
 * each entry's delink points at the light's node in that cell's own LightSet list. A static light
 * is also baked into gStatic on the map's edges when linked and taken out again when delinked,
 * while dynamic lights are added during the walk that draws the cells. The tests share one map per
 * fixture and global state such as g_renderCount, so most set gStatic themselves before measuring,
 * and they delink a light before retiring it.
 */
#include <algorithm>
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "render3d/litpoly.h"
#include "render3d/maplight.h"

namespace {

// Room A, a doorway D (x -10..10, y -50..10) through the wall at z = 100, room B beyond.
class MapLight : public MapTest
{
  protected:
    // Indexes into map->cells of the two-room map, in the order the rooms lie along z; they hold
    // only for that map.
    static constexpr dword A = 0, D = 1, B = 2;

    void SetUp() override
    {
        MapTest::SetUp();
        map = Two_Rooms().Build();
    }

    // Looks the cell up through map on each call, so it stays right after a test replaces the map.
    Cell* C(dword i) { return &map->cells[i]; }

    // The light comes back unlinked, with its world position written directly rather than worked
    // out from a part. The caller links it and retires it.
    Light* Lamp(udword flags, Vec at, Scalar maxDist, Unit brightness = 100)
    {
        Light* l = Light_Make(flags, 0, brightness, 10, maxDist, 0, 0);
        l->worldPos = at;
        return l;
    }

    // Keeps the list's order, so comparing the result with an expected vector checks the order of
    // the walk as well as the cells reached.
    static std::vector<Cell*> Cells(const CellSet* list)
    {
        std::vector<Cell*> v;
        for (; list; list = list->next)
            v.push_back(list->cell);
        return v;
    }

    static dword Count(const LightSet* l)
    {
        dword n = 0;
        for (; l; l = l->next)
            n++;
        return n;
    }

    // Snapshot of the baked light, one value per edge in edge order, so two snapshots can be
    // compared index by index.
    std::vector<uword> Statics()
    {
        std::vector<uword> v;
        for (dword i = 0; i < map->numEdges; i++)
            v.push_back(map->edges[i].gStatic);
        return v;
    }
};

// An opening is passed only when the range is greater than its distance. In the doorway at z = 105
// the openings at 100 and 110 are both 5 away: range 6 reaches both rooms, range 5 neither.
TEST_F(MapLight, ReachFollowsOpeningsWithinRange)
{
    struct Case
    {
        Vec at;
        Scalar range;
        std::vector<dword> cells;
    };
    // From (0, 0, 50) the first opening is 50 away and the second 60.
    const Case cases[] = {
        {{0, 0, 50}, 50, {A}},       {{0, 0, 50}, 51, {A, D}}, {{0, 0, 50}, 61, {A, D, B}},
        {{0, 0, 105}, 6, {D, A, B}}, {{0, 0, 105}, 5, {D}},
    };
    for (const Case& c : cases)
    {
        Sphere s = {c.at, 0};
        // The home cell comes from the light's own position: z = 50 gives A and z = 105 gives D,
        // which is why each expected list starts with that cell.
        Cell* home = Map_Find_Cell(map, &s);
        Light* l = Lamp(0, c.at, c.range);
        CellSet* list = Light_Link(l, home);
        std::vector<Cell*> want;
        for (dword i : c.cells)
            want.push_back(C(i));
        EXPECT_EQ(Cells(list), want) << c.at.z << " range " << c.range;
        // No other light is linked here, so the node that delink points at must be the head of the
        // cell's list.
        for (CellSet* e = list; e; e = e->next)
        {
            EXPECT_EQ(e->cell->lights.get(), (LightSet*)e->delink.get()) << "at the head";
            EXPECT_EQ(e->cell->lights->light, l);
        }
        // Only a static light carries LIGHT_LINKED while linked; a dynamic one must come through
        // Light_Link without it.
        EXPECT_FALSE(l->flags & LIGHT_LINKED);
        Light_Delink(l, list);
        // Looks at all three cells, not just the linked ones, so a node left behind anywhere shows
        // up.
        for (dword i = 0; i < 3; i++)
            EXPECT_EQ(C(i)->lights.get(), nullptr);
        Light_Retire(l);
    }
    EXPECT_EQ(Light_Link_Dynamic(Lamp(0, {0, 0, 0}, 10), nullptr), nullptr);
}

TEST_F(MapLight, CellReachedThroughTwoOpeningsIsLinkedOnce)
{
    // SetUp has already built the two-room map, so it is freed before map is pointed at another
    // one.
    Safe_Free(map);
    map = Three_Rooms().Build();
    Light* l = Lamp(0, {90, 50, 90}, 500);
    CellSet* list = Light_Link(l, C(0));
    EXPECT_EQ(Cells(list).size(), 3u);
    for (dword i = 0; i < 3; i++)
        EXPECT_EQ(Count(C(i)->lights), 1u) << i;
    // Taken after linking, when the list's entries are in use. The stack pointer rises as entries
    // are given back, so a three-cell list must raise it by exactly 3.
    dword before = g_cellSetStack->stkPtr;
    Light_Delink(l, list);
    EXPECT_EQ(g_cellSetStack->stkPtr, before + 3) << "every entry returned";
}

// Cells are marked as visited with a 16-bit stamp. If an old mark equal to the new stamp counted
// as a visit, the second link would miss cells.
TEST_F(MapLight, RelinkAFullTurnOfTheStampLaterReachesEveryCell)
{
    Light* l = Lamp(0, {0, 0, 50}, 61);
    CellSet* list = Light_Link(l, C(A));
    ASSERT_EQ(Cells(list).size(), 3u);
    Light_Delink(l, list);
    // 65536 stamps later the cells still carry the value the next walk takes.
    g_renderCount = (uword)(g_renderCount + 65535);
    // Adding 65535 modulo 65536 steps the count back by one. If the cells carry 7, the count
    // becomes 6 and this link takes 7 again.
    list = Light_Link(l, C(A));
    EXPECT_EQ(Cells(list), (std::vector<Cell*>{C(A), C(D), C(B)}));
    Light_Delink(l, list);
    Light_Retire(l);
}

TEST_F(MapLight, ShadowedLinkIgnoresVertexStampsOfEarlierPasses)
{
    // Every vertex given, as 65536 stamps ago, the stamp the next pass takes and a result that
    // pass never worked out.
    auto stale = [&] {
        // Shade 0 stands for full shadow, so a pass that trusted these stamps would leave the
        // corners dark and differ from the first round.
        for (dword i = 0; i < map->numVerts; i++)
        {
            map->verts[i].lastRender = (uword)(g_renderCount + 1);
            map->verts[i].shade = 0;
        }
    };
    Light* l = Lamp(LIGHT_STATIC | LIGHT_SHADOW, {40, 0, 20}, 1000, 120);
    std::vector<std::vector<uword>> want;
    // The first round records the right values with ordinary stamps; the second repeats it with
    // colliding ones and must match exactly.
    for (bool collide : {false, true})
    {
        // Both rounds start from the same base, since removing a baked light can leave a small
        // rounding difference behind.
        for (dword i = 0; i < map->numEdges; i++)
            map->edges[i].gStatic = 40;
        if (collide)
            stale();
        CellSet* list = Light_Link(l, C(A));
        std::vector<uword> lit = Statics();
        // Linking has moved g_renderCount on, so the vertices are made stale again for the pass
        // that delinking makes.
        if (collide)
            stale();
        Light_Delink(l, list);
        std::vector<uword> after = Statics();
        if (!collide)
        {
            want = {lit, after};
            continue;
        }
        EXPECT_EQ(lit, want[0]) << "linked";
        EXPECT_EQ(after, want[1]) << "unlinked";
    }
    Light_Retire(l);
}

// Also checks the order of a cell's list: dynamic lights go in at the head and a static one stays
// at the end, which lets wall lighting stop at the first static light.
TEST_F(MapLight, StaticLightIsBakedInAndTakenOutWithAtMostTheRoundingDrift)
{
    for (bool shadows : {false, true})
    {
        for (dword i = 0; i < map->numEdges; i++)
            map->edges[i].gStatic = 40;
        std::vector<uword> before = Statics();
        // A dynamic light already in A stays ahead of the static one.
        Light* dyn = Lamp(0, {0, 0, 20}, 30);
        CellSet* dynList = Light_Link(dyn, C(A));
        Light* l = Lamp(LIGHT_STATIC | (shadows ? LIGHT_SHADOW : 0), {20, 0, 40}, 400, 90);
        CellSet* list = Light_Link(l, C(A));
        ASSERT_EQ(Cells(list).size(), 3u);
        EXPECT_TRUE(l->flags & LIGHT_LINKED);
        // A dynamic light linked later goes to the head: the static one stays last.
        Light* later = Lamp(0, {0, 0, 105}, 30);
        CellSet* laterList = Light_Link(later, C(D));
        // The static light was linked between two dynamic ones. In A the order must be later, dyn,
        // l: later stands 5 from the opening at z = 100, so its range of 30 reaches A too.
        for (CellSet* e = list; e; e = e->next)
        {
            LightSet* node = (LightSet*)e->delink.get();
            EXPECT_EQ(node->next, nullptr) << "static node last in cell " << Index(e->cell);
            EXPECT_EQ(node->light, l);
        }
        EXPECT_EQ(C(A)->lights->light, later);
        EXPECT_EQ(C(A)->lights->next->light, dyn);
        std::vector<uword> lit = Statics();
        // Guards against an empty pass: if linking baked nothing in, the comparison after
        // delinking would succeed without testing anything.
        dword raised = 0;
        for (size_t i = 0; i < lit.size(); i++)
            raised += lit[i] > before[i];
        EXPECT_GT(raised, lit.size() / 3) << shadows;
        Light_Delink(later, laterList);
        Light_Delink(l, list);
        EXPECT_FALSE(l->flags & LIGHT_LINKED);
        std::vector<uword> after = Statics();
        // Taking the light out may leave an edge slightly darker but never brighter. From 40, an
        // edge may end at 39 without shadows, or at 38 with them.
        const dword drift = shadows ? 2 : 1;
        for (size_t i = 0; i < after.size(); i++)
        {
            EXPECT_LE(after[i], before[i]) << i;
            EXPECT_GE(after[i] + drift, before[i]) << i << (shadows ? " with shadows" : "");
        }
        Light_Delink(dyn, dynList);
        Light_Retire(l);
        Light_Retire(dyn);
        Light_Retire(later);
    }
}

// The ray is followed from the point's cell towards the light's cell. The result is 255 when it
// gets through and 0 when a wall stops it; a ray that finds no opening to leave by gives 32.
TEST_F(MapLight, ShadowCheckFollowsTheRayThroughTheOpenings)
{
    struct Case
    {
        const char* what;
        Vec point;
        dword cell;
        Vec light;
        ubyte want;
    };
    // The jamb case crosses z = 100 at x = 40 + 5 * 80 / 180, about 42, well outside the door's
    // -10..10. The slanting case crosses there at about x = 2, y = -13 and at z = 110 at x = 5, y
    // = -15, inside both openings.
    const Case cases[] = {
        {"in the light's own cell", {40, 40, 90}, A, {0, 0, 50}, 255},
        {"through the door", {0, 0, 150}, B, {0, 0, 50}, 255},
        {"slanting through the door", {30, -30, 200}, B, {-20, 0, 20}, 255},
        {"behind the jamb", {45, 0, 200}, B, {40, 0, 20}, 0},
        {"above the lintel", {0, 45, 200}, B, {0, 30, 20}, 0},
        {"a ray that leaves through no opening", {0, 0, 150}, B, {0, 0, 300}, 32},
        {"from the doorway", {5, 0, 105}, D, {0, 0, 50}, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Light_Shadow_Check(&c.point, C(c.cell), &c.light, C(A)), c.want) << c.what;
}

TEST_F(MapLight, ShadowedStaticLightLeavesTheShadowUnlit)
{
    // B's far wall: the corner behind the jamb gets no light, with shadows; without, it does.
    Light* l = Lamp(LIGHT_STATIC | LIGHT_SHADOW, {40, 0, 20}, 1000, 120);
    CellSet* list = Light_Link(l, C(A));
    Light* plain = Lamp(LIGHT_STATIC, {40, 0, 20}, 1000, 120);
    std::vector<uword> shadowed = Statics();
    Light_Delink(l, list);
    // Clears what baking and removing the first light left, so the second snapshot holds the plain
    // light alone.
    for (dword i = 0; i < map->numEdges; i++)
        map->edges[i].gStatic = 0;
    list = Light_Link(plain, C(A));
    std::vector<uword> unshadowed = Statics();
    Light_Delink(plain, list);
    dword dark = 0;
    for (dword i = 0; i < map->numEdges; i++)
    {
        const Vec& p = map->edges[i].vert->pos;
        // The ray from the light to this corner crosses z = 100 at about x = 44, so the wall
        // beside the door blocks it.
        if (p.z == 210 && p.x == 50 && p.y == -50)
        {
            EXPECT_EQ(shadowed[i], 0) << "behind the jamb";
            EXPECT_GT(unshadowed[i], 0);
            dark++;
        }
    }
    // Proves that the corner was found; without it a changed room size would let the test pass
    // unchecked.
    EXPECT_GT(dark, 0u);
    Light_Retire(l);
    Light_Retire(plain);
}

// gStatic is stored unsigned but read as signed: -20 is held as 65516 and must end at the ambient
// 32, not at the cap of 127.
TEST_F(MapLight, CornerShadeAddsTheSignedStaticLightToTheDynamicLights)
{
    struct Case
    {
        uword gStatic;
        ubyte restrict;
        ubyte want;
    };
    // No lights: the shade is gStatic within g_ambient (32) and the map's restriction, which
    // the walk makes the light restriction.
    const Case cases[] = {
        {60, 127, 60}, {(uword)-20, 127, 32}, {500, 127, 127}, {0, 127, 32}, {500, 90, 90},
    };
    Look_From(0, 0, 10);
    for (const Case& c : cases)
    {
        // Must be set before the walk, which copies it into g_lightRestrict.
        g_mapRestrict = c.restrict;
        for (dword i = 0; i < map->numEdges; i++)
            map->edges[i].gStatic = c.gStatic;
        Walk(C(A));
        // Finds the wall at the far end of A, whose normal points back at the camera; VIS_FACING
        // shows that this walk accepted it.
        Wall* far = nullptr;
        for (dword i = 0; i < C(A)->numWalls; i++)
            if (C(A)->walls[i].plane.normal.z < 0 && (C(A)->walls[i].visMask & VIS_FACING))
                far = &C(A)->walls[i];
        ASSERT_NE(far, nullptr);
        for (udword k = 0; k < far->numEdges; k++)
            EXPECT_EQ(far->edges[k].g, c.want) << c.gStatic;
        EXPECT_EQ(g_lightRestrict, c.restrict);
    }
}

TEST_F(MapLight, OnlyTheDynamicLightsAheadOfTheFirstStaticOneShineOnWalls)
{
    Look_From(0, 0, 10);
    Light* dyn = Lamp(0, {0, 0, 90}, 200, 60);
    Light* stat = Lamp(LIGHT_STATIC, {0, 0, 90}, 200, 120);
    CellSet* statList = Light_Link(stat, C(A));
    // Removes the static light's baked share while its node stays in the list, so any light it
    // still gives must come from the walk wrongly using it.
    for (dword i = 0; i < map->numEdges; i++)
        map->edges[i].gStatic = 0;
    CellSet* dynList = Light_Link(dyn, C(A));
    // The static light holds a part's context; the walls must not see it.
    stat->flags |= LIGHT_LOCAL;
    stat->localPos = {0, 0, 99};
    Walk(C(A));
    std::vector<ubyte> g;
    for (dword i = 0; i < map->numEdges; i++)
        g.push_back(map->edges[i].g);
    EXPECT_EQ(C(A)->lights->next->light, stat) << "the list is whole again";
    // The same walk with the dynamic light alone.
    Light_Delink(stat, statList);
    // Delinking subtracted the static light from edges already set to 0, so they are cleared again
    // to give both walks the same base.
    for (dword i = 0; i < map->numEdges; i++)
        map->edges[i].gStatic = 0;
    Walk(C(A));
    // Counts corners above the ambient 32, to show that the dynamic light really shone and the two
    // walks did not merely agree on unlit walls.
    dword brighter = 0;
    for (dword i = 0; i < map->numEdges; i++)
    {
        EXPECT_EQ(map->edges[i].g, g[i]) << i;
        brighter += g[i] > 32;
    }
    EXPECT_GT(brighter, 0u);
    Light_Delink(dyn, dynList);
    Light_Retire(dyn);
    Light_Retire(stat);
}

// The fade cap of a corner comes from its own depth, not from the vertex's scratch shade that
// lighting a window polygon rewrites.
TEST_F(MapLight, WallsBeyondALitWindowKeepTheirFadeCap)
{
    // Both flags matter: filled makes the walk light and draw the door's polygon, open lets it go
    // on into D, whose walls share the door's vertices.
    Window* door = &C(A)->windows[0];
    door->flags = WINDOW_OPEN | WINDOW_FILLED;
    door->poly.texture = 1; // lit per corner (0x67): the door's vertices get a fresh shade
    for (dword i = 0; i < map->numEdges; i++)
        map->edges[i].gStatic = 100;
    Look_From(0, 0, 10);
    Walk(C(A));
    dword checked = 0;
    for (dword i = 0; i < C(D)->numWalls; i++)
    {
        Wall* w = &C(D)->walls[i];
        if (!(w->visMask & VIS_FACING))
            continue;
        for (udword k = 0; k < w->numEdges; k++)
            if (w->edges[k].vert->pos.z == 100)
            {
                EXPECT_EQ(w->edges[k].g, 100) << "wall " << i << " corner " << k;
                checked++;
            }
    }
    EXPECT_GT(checked, 0u);
}

// Near the horizon the fade cap falls below the ambient floor; it bounds the floor too, so a
// lit corner is never darker than an unlit one.
TEST_F(MapLight, FadeCapBoundsTheAmbientFloor)
{
    Light_Set_Horizon(20, 120);
    g_ambient = 100;
    Look_From(0, 0, 10);
    // Both values lie under the ambient 100, so the expected shade is 100 until the cap falls
    // lower. With gStatic 90, a cap of 110 gives 100 and a cap of 70 gives 70.
    for (word gStatic : {0, 90})
    {
        for (dword i = 0; i < map->numEdges; i++)
            map->edges[i].gStatic = gStatic;
        Walk(C(A));
        dword checked = 0;
        for (dword i = 0; i < C(A)->numWalls; i++)
        {
            Wall* w = &C(A)->walls[i];
            if (!(w->visMask & VIS_FACING))
                continue;
            for (udword k = 0; k < w->numEdges; k++)
            {
                Scalar z = w->edges[k].vert->cameraPos.z;
                dword cap = Light_Fade_Cap(z);
                EXPECT_EQ(w->edges[k].g, std::min<dword>(std::max<dword>(gStatic, 100), cap))
                    << "gStatic " << gStatic << " wall " << i << " corner " << k << " depth " << z;
                checked += cap < 100;
            }
        }
        EXPECT_GT(checked, 0u) << "no corner beyond the point where the cap passes ambient";
    }
}

// A filled window is lit by its cell's lights in world terms even when a static light still
// holds the context of the last part drawn with it.
TEST_F(MapLight, FilledWindowIsLitInWorldTerms)
{
    Window* door = &C(A)->windows[0];
    door->flags = WINDOW_OPEN | WINDOW_FILLED;
    door->poly.texture = 1;
    Light* l = Lamp(LIGHT_STATIC, {0, 0, 80}, 300, 120);
    CellSet* list = Light_Link(l, C(A));
    Look_From(0, 0, 10);
    Walk(C(A));
    std::vector<ubyte> clean;
    for (udword k = 0; k < door->poly.numEdges; k++)
        clean.push_back(door->poly.edges[k].g);
    // Plants a part's context that would give a very different result: a far position and no
    // brightness. The second walk must still repeat the shades of the first.
    l->flags |= LIGHT_LOCAL;
    l->localPos = {5000, 0, 0};
    l->localBright = 0;
    Walk(C(A));
    for (udword k = 0; k < door->poly.numEdges; k++)
    {
        EXPECT_EQ(door->poly.edges[k].g, clean[k]) << k;
        // The clean shades must exceed the ambient, or the light's effect would be hidden and the
        // comparison would prove nothing.
        EXPECT_GT(clean[k], g_ambient);
    }
    EXPECT_EQ(door->poly.flags, 0x67);
    Light_Delink(l, list);
    Light_Retire(l);
}

// Flat alone lights the polygon once, at its first corner, into p->shade. Gouraud lights each
// corner with the vertex normal, and both flags together light each corner with the plane's
// normal.
TEST_F(MapLight, TransformLightShadesByTheShadingMode)
{
    Light* l = Lamp(0, {0, 0, 60}, 300, 200);
    LightSet* set = nullptr;
    Light_Add_To_Set(l, &set);
    g_lightSet = set;
    Look_From(0, 0, 10);
    Poly* p = &C(A)->windows[0].poly;
    for (udword flags : {POLY_FLAT, POLY_GOURAUD, POLY_FLAT | POLY_GOURAUD})
    {
        // A new stamp makes the vertices count as not yet done, so each mode transforms and lights
        // them afresh.
        g_renderCount++;
        for (udword k = 0; k < p->numEdges; k++)
            p->edges[k].vert->shade = 7;
        p->flags = (ubyte)flags;
        Poly_Transform_Light(p);
        for (udword k = 0; k < p->numEdges; k++)
        {
            Edge& e = p->edges[k];
            EXPECT_EQ(e.vert->lastRender, g_renderCount);
            EXPECT_EQ(e.vert->cameraPos.z, 90);
            ubyte want = 32; // mode 1 leaves the scratch (7), limited by the ambient
            if (flags != POLY_FLAT)
                want = LightSet_Apply(set, &e.vert->pos,
                                      flags == POLY_GOURAUD ? &e.vert->normal : &p->plane.normal);
            if (want < 32)
                want = 32;
            EXPECT_EQ(e.g, want) << (int)flags << " corner " << k;
        }
        if (flags == POLY_FLAT)
        {
            EXPECT_EQ(p->shade, LightSet_Apply(set, &p->edges[0].vert->pos, &p->plane.normal));
        }
    }
    Light_Remove_From_Set(set, &set);
    Light_Retire(l);
}

// Parts, cell walls and lit windows share one transform and projection: a part polygon at
// the door's corners lands on exactly the door's pixels.
TEST_F(MapLight, PartsWallsAndWindowsProjectAlike)
{
    Poly* door = &C(A)->windows[0].poly;
    Part* part = Part_Make(1, 4, 4);
    // Copies the door's corners in order, so vertex k of the part and corner k of the door are the
    // same point.
    for (dword k = 0; k < 4; k++)
    {
        const Vec& p = door->edges[k].vert->pos;
        Vert_Set(part, k, p.x, p.y, p.z, 0, 0, -1);
    }
    Poly_Set(part, 0, POLY_GOURAUD, 0, 0, 4, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0);
    // Larger than the distance to the farthest corner: (10, -50, 100) is about 112 from the part's
    // origin.
    part->radius = 200;
    // Away from the part's origin the octant shortcut does not hold: always test the plane.
    part->polys[0].visMask |= VIS_ALWAYS_TEST;
    for (dword turn : {0, 37, 990})
    {
        Look_From(3, 7, 11, turn, 20);
        Walk(C(A)); // draws A's walls and measures the door
        RenderQ_Reset();
        g_clipRect = &clip;
        Part_Render(part);
        // If the part's polygon were rejected, its vertices could still hold the previous turn's
        // results and the comparison would mean nothing.
        ASSERT_TRUE(part->polys[0].visMask & VIS_FACING) << turn;
        for (dword k = 0; k < 4; k++)
        {
            // Compared exactly, without tolerance: a difference of one pixel would show as a gap
            // where a part meets a wall.
            const Vert* m = door->edges[k].vert;
            const Vert* q = &part->verts[k];
            EXPECT_EQ(m->cameraPos.x, q->cameraPos.x) << turn;
            EXPECT_EQ(m->cameraPos.y, q->cameraPos.y) << turn;
            EXPECT_EQ(m->cameraPos.z, q->cameraPos.z) << turn;
            EXPECT_EQ(m->sx, q->sx) << turn;
            EXPECT_EQ(m->sy, q->sy) << turn;
        }
    }
    Safe_Free(part);
}

} // namespace
