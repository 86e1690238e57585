/*
 * Checks which cell a group is located in, which cell it is rendered from, and how its lights are
 * linked to the cells. The MapGroup tests use a two-room map built in memory. They place a group,
 * let Map_Group_Occupancy or Map_Group_Link set its cell, and then have Group_Find_Render_Cell
 * choose the render cell from that. SceneMap saves two such maps as resources and assigns them to
 * a scene in turn, watching locks, light links and the render list across each change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/group_fixture.h"
#include "engine/mapgroup.h"
#include "render3d/map_fixture.h"
#include "render3d/maplight.h"
#include "services/memory.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// Rooms A and B side by side (A: x 0..100, B: x 100..200) joined by their whole face.
class MapGroup : public GroupTest
{
  protected:
    Map* map = nullptr;
    // Cells refer to their rectangles by engine address.
    ClipRect& clipA = *(ClipRect*)Safe_Malloc(sizeof(ClipRect));
    ClipRect& clipB = *(ClipRect*)Safe_Malloc(sizeof(ClipRect));

    void SetUp() override
    {
        GroupTest::SetUp();
        Map_Startup();
        // A starts with sort tag 8 and B with 4, so when both are visible B is the neighbour with
        // the lower tag. RenderCellChoiceStartsFromTheOwnCellEachTime relies on these values
        // without setting its own.
        clipA = {{0, 0, 319, 199}, 8, nullptr};
        clipB = {{0, 0, 319, 199}, 4, nullptr};
        MapMaker m;
        dword a = m.Add_Cell({0, 0, 0}, {100, 100, 100});
        dword b = m.Add_Cell({100, 0, 0}, {200, 100, 100});
        m.Add_Opening(a, b);
        map = m.Build();
        scene.map = map;
    }

    void TearDown() override
    {
        // The render list can point at cells of this map, so it is dropped before the map is
        // freed.
        Map_Forget_Render(nullptr);
        Safe_Free(map);
        Safe_Free(&clipA);
        Safe_Free(&clipB);
        Map_Shutdown();
        GroupTest::TearDown();
    }

    Cell* A() { return &map->cells[0]; }
    Cell* B() { return &map->cells[1]; }

    // With a parent, x is an offset from it: 80 under a parent at 95 gives 175. Without one, x is
    // a map position and the group sits at mid-height and mid-depth of the rooms. The radius is
    // written after Frame, which would otherwise replace it.
    Group* Placed(Group* parent, Scalar x, Scalar radius = 0)
    {
        Group* g = Group_Make(0);
        g->scene = &scene;
        if (parent)
        {
            Vec pos = {x, 0, 0}, zero = {0, 0, 0};
            Group_Connect(parent, g, &pos, &zero);
        }
        else
            g->pos = {x, 50, 50};
        Frame(g);
        g->ownSphere.radius = radius;
        return g;
    }

    // The done flags must be cleared or Frame would take the old position as still current. The
    // radius is kept across the call because Placed set it by hand.
    void Move(Group* g, Scalar x)
    {
        g->pos.x = x;
        g->flags &= ~(GROUP_TRANSFORM_DONE | GROUP_UPDATE_DONE);
        Scalar r = g->ownSphere.radius;
        Frame(g);
        g->ownSphere.radius = r;
    }
};

TEST_F(MapGroup, RenderCellIsAVisibleNeighbourWithALowerTag)
{
    struct Case
    {
        const char* what;
        Scalar x, radius;
        ubyte tagA, tagB;
        bool openB, visibleA, visibleB;
        dword want; // 0: A, 1: B
    };
    // The opening is at x 100: a sphere at 95 with radius 10 reaches 105 and crosses it, while one
    // at 85 ends at 95. In the last row A has no clip rectangle, so B is taken although its tag of
    // 200 is far above A's 0.
    const Case cases[] = {
        {"reaching into B, drawn later", 95, 10, 8, 4, true, true, true, 1},
        {"not reaching the opening", 85, 10, 8, 4, true, true, true, 0},
        {"B drawn earlier", 95, 10, 8, 12, true, true, true, 0},
        {"equal tags", 95, 10, 8, 8, true, true, true, 0},
        {"window closed", 95, 10, 8, 4, false, true, true, 0},
        {"B not visible", 95, 10, 8, 4, true, true, false, 0},
        {"own cell not reached: any visible neighbour", 95, 10, 0, 200, true, false, true, 1},
    };
    for (const Case& c : cases)
    {
        Group* g = Placed(nullptr, c.x, c.radius);
        Map_Group_Link(g);
        ASSERT_EQ(g->cell, A()) << c.what;
        clipA.sortTag = c.tagA;
        clipB.sortTag = c.tagB;
        A()->clip = c.visibleA ? &clipA : nullptr;
        B()->clip = c.visibleB ? &clipB : nullptr;
        A()->windows[0].flags = c.openB ? WINDOW_OPEN : 0;
        Group_Find_Render_Cell(g);
        EXPECT_EQ(g->renderCell, c.want ? B() : A()) << c.what;
        Group_Retire(g);
    }
    A()->clip = B()->clip = nullptr;
}

TEST_F(MapGroup, RenderCellChoiceStartsFromTheOwnCellEachTime)
{
    Group* g = Placed(nullptr, 95, 10);
    Group_Static(g);
    Map_Group_Occupancy(g);
    ASSERT_EQ(g->cell, A());
    A()->clip = &clipA;
    B()->clip = &clipB;
    Group_Find_Render_Cell(g);
    EXPECT_EQ(g->renderCell, B());
    // Located once only: the next frame B is out of sight and the group goes back to A.
    Map_Group_Occupancy(g);
    // The group's cell is still A but its renderCell is B from the call before. A search starting
    // from renderCell would begin in a cell that is no longer visible.
    B()->clip = nullptr;
    Group_Find_Render_Cell(g);
    EXPECT_EQ(g->renderCell, A());
    A()->clip = nullptr;
    Group_Retire(g);
}

TEST_F(MapGroup, OccupancyFindsFollowsAndLocatesStaticGroupsOnce)
{
    Group* g = Placed(nullptr, 50);
    Map_Group_Occupancy(g);
    EXPECT_EQ(g->cell, A());
    EXPECT_EQ(g->renderCell, A());
    Move(g, 150);
    Map_Group_Occupancy(g);
    EXPECT_EQ(g->cell, B()) << "followed through the opening";
    // B ends at x 200, so no cell contains this position.
    Move(g, 500);
    Map_Group_Occupancy(g);
    EXPECT_EQ(g->cell, B()) << "outside every cell it stays where it was last";
    // Found from scratch when its cell is none.
    g->cell = nullptr;
    Move(g, 20);
    Map_Group_Occupancy(g);
    EXPECT_EQ(g->cell, A());
    Group_Retire(g);

    Group* s = Placed(nullptr, 50);
    Group_Static(s);
    Map_Group_Occupancy(s);
    EXPECT_EQ(s->cell, A());
    // Cleared by hand so that a second location would show: at x 50 it would set the cell to A
    // again.
    s->cell = nullptr;
    Map_Group_Occupancy(s);
    EXPECT_EQ(s->cell, nullptr) << "a static group is located once";
    Group_Retire(s);

    // A scene without a map locates nothing.
    Group* n = Placed(nullptr, 50);
    scene.map = nullptr;
    Map_Group_Occupancy(n);
    EXPECT_EQ(n->cell, nullptr);
    scene.map = map;
    Group_Retire(n);
}

TEST_F(MapGroup, AttachedChildSharesItsParentsCellsButNotItsLightLinks)
{
    Group* parent = Placed(nullptr, 95, 10);
    parent->flags |= GROUP_TRACK_RENDER_CELL;
    Group* child = Placed(parent, 80); // at x 175, in B
    Group_Flags(child, GROUP_ATTACHED, 0);
    Group_Add_Light(parent, 0, 100, 10, 200, 0, 0);
    // A static light is linked once and not relinked: the case where sharing bit.
    Group_Add_Light(child, LIGHT_STATIC, 60, 10, 30, 0, 0);
    // Called twice so that repeated links would show: A must still list two lights, one from the
    // parent and one from the child.
    Map_Group_Occupancy(parent);
    Map_Group_Occupancy(parent);
    EXPECT_EQ(child->cell, A()) << "the parent's cell, wherever its own sphere lies";
    EXPECT_EQ(child->renderCell, parent->renderCell);
    ASSERT_NE(parent->cellSet, nullptr);
    ASSERT_NE(child->cellSet, nullptr);
    EXPECT_NE(child->cellSet, parent->cellSet) << "a light of its own keeps its own list";
    EXPECT_EQ(parent->cellSet->cell.get(), A()) << "linked from the group's cell";
    EXPECT_EQ(Set_Size(A()->lights), 2u);
    // Switching the child's light off leaves the parent's links in place.
    Group_Light_Off(child);
    EXPECT_EQ(Set_Size(A()->lights), 1u);
    EXPECT_EQ(A()->lights->light, parent->light);
    EXPECT_EQ(Set_Size(B()->lights), 1u);
    // Relinked every location while it moves.
    Move(parent, 150);
    // The child is now at 150 + 80 = 230, outside both rooms, yet it must report B because it
    // takes its parent's cell.
    Map_Group_Occupancy(parent);
    EXPECT_EQ(parent->cellSet->cell.get(), B());
    EXPECT_EQ(child->cell, B());
    Group_Retire(parent);
    EXPECT_EQ(A()->lights.get(), nullptr);
    EXPECT_EQ(B()->lights.get(), nullptr);
}

// Scenes showing stored maps.
class SceneMap : public MapGroup
{
  protected:
    std::string dir;
    Scene* sc = nullptr;
    Resource first = 0, second = 0;

    void SetUp() override
    {
        MapGroup::SetUp();
        Resource_Startup();
        ResDB_Startup();
        dir = std::filesystem::relative(Test_Temp_Dir()).string();
        first = Save("first.map", 0);
        second = Save("second.map", 1000);
        sc = Scene_Make();
    }

    // Runs in the reverse order of SetUp: the scene is retired while the resource system that
    // holds its map is still running.
    void TearDown() override
    {
        Scene_Retire(sc);
        ResDB_Shutdown();
        Resource_Shutdown();
        MapGroup::TearDown();
    }

    // Two rooms along x, shifted by dx.
    Resource Save(const char* name, Scalar dx)
    {
        MapMaker m;
        dword a = m.Add_Cell({dx, 0, 0}, {dx + 100, 100, 100});
        dword b = m.Add_Cell({dx + 100, 0, 0}, {dx + 200, 100, 100});
        m.Add_Opening(a, b);
        std::vector<ubyte> img = m.Image();
        // The links are prepared and the map saved from this engine-allocated copy, which can be
        // freed at once because later use goes through the returned Resource.
        ubyte* copy = (ubyte*)Safe_Malloc((udword)img.size());
        std::memcpy(copy, img.data(), img.size());
        std::string file = dir + "/" + name;
        ResDB_Start_Link(copy, (udword)img.size());
        EXPECT_TRUE(ResDB_Save(copy, file.c_str(), RES_TYPE_MAP));
        Safe_Free(copy);
        return Resource_Add(file.c_str());
    }

    // The light is added once the group is in the scene and framed. With no map assigned yet, it
    // goes into the scene's activeLights.
    Group* Lamp(Scalar x)
    {
        Group* g = Group_Make(0);
        g->pos = {x, 50, 50};
        Scene_Add_Group(sc, g);
        Frame(sc->tree);
        Group_Add_Light(g, 0, 100, 10, 150, 0, 0);
        return g;
    }
};

TEST_F(SceneMap, AssignLocksTheMapAndUnlocksTheOneItReplaces)
{
    // The second map starts at x 1000, so 1050 is in its first room.
    Group* lamp = Lamp(1050);
    EXPECT_EQ(Set_Size(sc->activeLights), 1u);
    Scene_Assign_Map(sc, second);
    ASSERT_NE(sc->map, nullptr);
    EXPECT_EQ(g_resData[second].lock, 1);
    EXPECT_EQ(sc->activeLights, nullptr) << "with a map, lights go to cells";
    EXPECT_EQ(lamp->cell, &sc->map->cells[0]);
    ASSERT_NE(lamp->cellSet, nullptr);
    EXPECT_EQ(sc->map->cells[0].lights->light, lamp->light);
    // The same map again: still one lock, the image not remapped twice.
    Map* m = sc->map;
    Scene_Assign_Map(sc, second);
    EXPECT_EQ(sc->map, m);
    EXPECT_EQ(g_resData[second].lock, 1);
    // The two windows of an opening point at each other, so crossing and coming back ends at the
    // same window. Remapping the image's pointers twice would break this.
    EXPECT_EQ(m->windows[0].partner->partner.get(), &m->windows[0]);
    EXPECT_EQ(Set_Size(m->cells[0].lights), 1u) << "linked once";
    // Another map: the old one unlocked and left by the light and the groups.
    Move(lamp, 150);
    // At x 150 the lamp is in the first map's second room, hence cells[1] below.
    Scene_Assign_Map(sc, first);
    EXPECT_EQ(g_resData[second].lock, 0);
    EXPECT_EQ(g_resData[first].lock, 1);
    EXPECT_EQ(m->cells[0].lights.get(), nullptr);
    EXPECT_EQ(lamp->cell, &sc->map->cells[1]);
    // No map: the light acts through the active set again.
    Scene_Assign_Map(sc, 0);
    EXPECT_EQ(sc->map, nullptr);
    EXPECT_EQ(g_resData[first].lock, 0);
    EXPECT_EQ(lamp->cell, nullptr);
    EXPECT_EQ(Set_Size(sc->activeLights), 1u);
}

TEST_F(SceneMap, RenderWalksFromTheCamerasCellAndForgetsAReplacedMap)
{
    Scene_Assign_Map(sc, first);
    // The camera is not added to the scene's tree, so the test itself frames, locates and retires
    // it.
    Group* cam = Group_Make(0);
    cam->scene = sc;
    cam->ry = 256; // looking along the x axis
    cam->pos = {150, 50, 50};
    Frame(cam);
    Map_Group_Occupancy(cam);
    ASSERT_EQ(cam->cell, &sc->map->cells[1]);
    RenderQ_Startup();
    ClipRect screen = {{0, 0, 319, 199}, 4, nullptr};
    Scene_Render(sc, cam, &screen);
    ASSERT_NE(g_renderCells.get(), nullptr);
    EXPECT_EQ(g_renderCells.get(), &sc->map->cells[1]);
    // Replaced: the render list of the old map is gone, and the camera finds its new cell.
    Scene_Assign_Map(sc, second);
    EXPECT_EQ(g_renderCells.get(), nullptr);
    // With the old map freed, the second render has to work from the new map's cells alone.
    Resource_Free(first);
    cam->pos = {1050, 50, 50};
    cam->flags &= ~(GROUP_TRANSFORM_DONE | GROUP_UPDATE_DONE);
    Frame(cam);
    Map_Group_Occupancy(cam);
    EXPECT_EQ(cam->cell, &sc->map->cells[0]);
    Scene_Render(sc, cam, &screen);
    EXPECT_EQ(g_renderCells.get(), &sc->map->cells[0]);
    RenderQ_Shutdown();
    Group_Retire(cam);
}

} // namespace
