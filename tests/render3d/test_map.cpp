#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "map_fixture.h"
#include "render3d/litpoly.h"
#include "render3d/maplight.h"
#include "services/args.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "support/fatal.h"

namespace {

constexpr dword A = 0, D = 1, B = 2;

// The committed items of the last walk with their tags.
struct Queued
{
    Poly2* poly;
    ubyte tag;
};

std::vector<Queued> Queue()
{
    std::vector<Queued> v;
    for (dword i = 0; i < g_rqCount; i++)
        v.push_back({(Poly2*)g_sortItems[i], g_sortTags[i]});
    return v;
}

bool Same(const Rect& a, const Rect& b)
{
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

std::string Str(const Rect& r)
{
    return std::to_string(r.x0) + "," + std::to_string(r.y0) + ".." + std::to_string(r.x1) + "," +
           std::to_string(r.y1);
}

TEST(MapRecords, RelocationRoundTripRestoresTheImage)
{
    Math3d_Startup();
    std::vector<ubyte> image = Two_Rooms().Image();
    Map* map = (Map*)Safe_Malloc((udword)image.size());
    std::memcpy(map, image.data(), image.size());
    dword base = (dword)Mem32_Offset(map);
    Map_Remap(map, base);
    // Pointers now: every cell's first window belongs to it, every partner pairs back.
    for (dword i = 0; i < map->numWindows; i++)
    {
        Window* w = &map->windows[i];
        EXPECT_EQ(w->partner->partner.get(), w);
        EXPECT_GE(w->poly.edges.get(), map->edges.get());
        EXPECT_GE(w->poly.edges->vert.get(), map->verts.get());
    }
    EXPECT_EQ(map->cells[B].walls.get(),
              map->walls.get() + map->cells[A].numWalls + map->cells[D].numWalls);
    Map_Remap(map, Neg32(base));
    EXPECT_EQ(std::memcmp(map, image.data(), image.size()), 0);
    Safe_Free(map);
}

// MAP_SEED_DIR=dir test_render3d --gtest_also_run_disabled_tests
// --gtest_filter=*WriteFuzzSeeds writes the images the map fuzzer starts from.
TEST(MapRecords, DISABLED_WriteFuzzSeeds)
{
    const char* dir = getenv("MAP_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    MapMaker two = Two_Rooms();
    MapMaker three = Three_Rooms(WINDOW_OPEN | WINDOW_FILLED);
    for (auto& [name, maker] :
         {std::pair<const char*, MapMaker*>{"two.img", &two}, {"three.img", &three}})
    {
        std::vector<ubyte> img = maker->Image();
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
            .write((const char*)img.data(), (std::streamsize)img.size());
    }
}

TEST(MapStartup, PoolsSizedFromTheSettingsAndTheStartValues)
{
    Math3d_Startup();
    std::string file = Test_Temp_Dir() + "/engine.set";
    std::ofstream(file) << "-mapStack2 -mapTrans100\n";
    Args_Load_Settings(file.c_str());
    g_mapMaxDepth = 5;
    g_mapRenderMode = 1;
    Map_Startup();
    Args_Free_Memory();
    EXPECT_EQ(g_mapMaxDepth, 32);
    EXPECT_EQ(g_mapMinDepth, 0);
    EXPECT_EQ(g_mapRenderMode, 0u);
    EXPECT_EQ(g_mapRestrict, 127);
    EXPECT_EQ(g_renderCells.get(), nullptr);
    EXPECT_STREQ(g_cellSetStack->name, "cellSetStack");
    EXPECT_EQ(g_cellSetStack->maxPtr, 1);
    EXPECT_STREQ(g_mapTrans->name, "mapTrans");
    EXPECT_EQ(g_mapTrans->end - g_mapTrans->start, 100);
    Stack_Pop(g_cellSetStack);
    Stack_Pop(g_cellSetStack);
    EXPECT_EQ(Fatal_Text([] { Stack_Pop(g_cellSetStack); }),
              Engine_Error_Text("Stack_Pop(cellSetStack) : Empty stack\nthe setting -mapStack "
                                "in engine.set is too small: 2 (the default is 1024)\n"));
    Map_Shutdown();
    EXPECT_EQ(g_cellSetStack, nullptr);
    EXPECT_EQ(g_mapTrans, nullptr);
    Map_Startup();
    EXPECT_EQ(g_cellSetStack->maxPtr + 1, MAP_CELL_SET_DEFAULT);
    EXPECT_EQ(g_mapTrans->end - g_mapTrans->start, MAP_TRANS_DEFAULT);
    Map_Shutdown();
}

class TwoRooms : public MapTest
{
  protected:
    void SetUp() override
    {
        MapTest::SetUp();
        map = Two_Rooms().Build();
    }

    Cell* C(dword i) { return &map->cells[i]; }
};

TEST_F(TwoRooms, FindCellCountsAPointOnAPlaneAsInside)
{
    struct Case
    {
        Vec p;
        dword cell; // -1: none
    };
    const Case cases[] = {
        {{0, 0, 50}, A},    {{0, 0, 105}, D},
        {{0, 0, 150}, B},   {{50, 50, 0}, A}, // a corner of A, on three wall planes
        {{0, 0, 100}, A},                     // on the window plane: A is tested first
        {{0, 10, 105}, D},                    // on D's ceiling
        {{30, 0, 105}, -1},                   // inside the wall between the rooms
        {{0, 51, 50}, -1},                    // above A
        {{0, 0, 211}, -1},                    // beyond B
    };
    for (const Case& c : cases)
    {
        Sphere s = {c.p, 17};
        Cell* got = Map_Find_Cell(map, &s);
        EXPECT_EQ(got ? (dword)Index(got) : -1, c.cell) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(s.radius, 17) << "the radius is restored";
    }
    for (dword i = 0; i < map->numCells; i++)
    {
        Sphere s = {C(i)->centroid, 0};
        EXPECT_EQ(Map_Find_Cell(map, &s), C(i)) << "centroid of cell " << i;
    }
}

TEST_F(TwoRooms, MaintainFollowsOneCellPerStep)
{
    struct Case
    {
        dword from;
        Vec p;
        Scalar radius;
        dword to;
        Vec pushed;
    };
    const Case cases[] = {
        {A, {0, 0, 50}, 0, A, {0, 0, 50}},
        {A, {0, 0, 101}, 0, D, {0, 0, 101}},
        {A, {0, 0, 150}, 0, D, {0, 0, 150}}, // through two openings: one cell per call
        {D, {0, 0, 99}, 0, A, {0, 0, 99}},
        {A, {45, 0, 50}, 10, A, {40, 0, 50}},  // pushed out of the side wall
        {A, {45, 45, 5}, 10, A, {40, 40, 10}}, // and out of a corner, wall by wall
        {D, {8, 0, 105}, 4, D, {6, 0, 105}},
    };
    for (const Case& c : cases)
    {
        Sphere s = {c.p, c.radius};
        Cell* got =
            c.radius ? Map_Maintain_Inside(C(c.from), &s) : Map_Maintain_Simple(C(c.from), &s);
        EXPECT_EQ(got, C(c.to)) << c.p.x << "," << c.p.y << "," << c.p.z;
        EXPECT_EQ(s.centre.x, c.pushed.x);
        EXPECT_EQ(s.centre.y, c.pushed.y);
        EXPECT_EQ(s.centre.z, c.pushed.z);
        EXPECT_EQ(s.radius, c.radius);
    }
    Sphere s = {{0, 0, 0}, 0};
    EXPECT_EQ(Map_Maintain_Simple(nullptr, &s), nullptr);
    Scalar d = 99;
    EXPECT_EQ(Window_Collision(C(A), 1, &s, &d), -1);
    EXPECT_EQ(d, 0) << "no window tested";
}

TEST_F(TwoRooms, WalkSpreadsThroughTheDoorNarrowingTheRectangle)
{
    Look_From(0, 0, 10);
    Walk(C(A));
    std::vector<Cell*> l = List();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], C(A));
    EXPECT_EQ(l[1], C(D));
    EXPECT_EQ(l[2], C(B));
    EXPECT_EQ(g_mapNumCellsRendered, 3);
    const ubyte tags[] = {4, 8, 12};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(l[i]->clip->sortTag, tags[i]);
    // The door seen from 90 units: x +-10, top at y 10, the floor below the screen.
    EXPECT_TRUE(Same(l[0]->clip->bounds, {0, 0, 319, 199})) << Str(l[0]->clip->bounds);
    EXPECT_TRUE(Same(l[1]->clip->bounds, {137, 78, 182, 199})) << Str(l[1]->clip->bounds);
    EXPECT_TRUE(Same(l[2]->clip->bounds, {140, 80, 180, 199})) << Str(l[2]->clip->bounds);
    // Every item of a cell is drawn with its tag; B's walls only inside the door.
    for (const Queued& it : Queue())
    {
        EXPECT_TRUE(it.tag == 4 || it.tag == 8 || it.tag == 12);
        Cell* owner = nullptr;
        for (Cell* c : l)
            if (it.poly->sourcePoly >= c->walls.get() &&
                it.poly->sourcePoly < c->walls.get() + c->numWalls)
                owner = c;
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(it.tag, owner->clip->sortTag);
    }
    // Without a source the walk starts at the first cell.
    Transform cam = g_camToLocal;
    Rect screen = clip;
    Map_Render_Request(map, nullptr, &cam, &screen);
    EXPECT_EQ(g_renderCells.get(), C(A));
    EXPECT_EQ(List().size(), 3u);
    // Behind the camera nothing is reached.
    Look_From(0, 0, 10, 512);
    Walk(C(A));
    EXPECT_EQ(List().size(), 1u);
}

TEST_F(TwoRooms, NearAnOpeningTheWholeRectangleGoesOn)
{
    // The door far off to the right of the view: measured, it is off the screen.
    g_nearClipDistance = 2;
    struct Case
    {
        Scalar dist;
        bool whole; // else not reached
    };
    const Case cases[] = {{0, true}, {6, true}, {7, false}, {20, false}};
    for (const Case& c : cases)
    {
        Look_From(-45, 0, 100 - c.dist);
        Rect screen = {40, 30, 280, 170};
        RenderQ_Reset();
        Map_Render_Request_New(map, C(A), &screen);
        if (c.whole)
        {
            ASSERT_NE(C(D)->clip.get(), nullptr) << c.dist;
            EXPECT_TRUE(Same(C(D)->clip->bounds, screen))
                << c.dist << ": " << Str(C(D)->clip->bounds);
            EXPECT_EQ(C(D)->clip->sortTag, 8);
        }
        else
            EXPECT_EQ(C(D)->clip.get(), nullptr) << c.dist;
    }
    // A closed window is never passed, however near.
    map->windows[0].flags &= ~WINDOW_OPEN;
    for (Scalar dist : {0, 3, 20})
    {
        Look_From(0, 0, 100 - dist);
        Walk(C(A));
        EXPECT_EQ(List().size(), 1u) << dist;
        EXPECT_EQ(C(D)->clip.get(), nullptr);
    }
}

TEST_F(TwoRooms, MinDepthWalksTheCameraCellWithoutDrawingIt)
{
    Look_From(0, 0, 10);
    g_mapMinDepth = 8;
    Walk(C(A));
    EXPECT_EQ(List().size(), 3u);
    dword drawn[256] = {};
    for (const Queued& it : Queue())
        drawn[it.tag]++;
    EXPECT_EQ(drawn[4], 0);
    EXPECT_GT(drawn[8], 0);
    EXPECT_GT(drawn[12], 0);
    g_mapMinDepth = 0;
    Walk(C(A));
    EXPECT_GT(Queue().size(), 0u);
    EXPECT_GT(Queue()[0].tag, 0);
}

TEST_F(TwoRooms, BeyondTheFarClipTheOpeningIsFilled)
{
    struct Case
    {
        Scalar far;
        bool passed;
    };
    // The door's nearest corner is 90 units away.
    const Case cases[] = {{1000, true}, {90, true}, {89, false}};
    for (const Case& c : cases)
    {
        g_farClipDistance = c.far;
        g_minHorizon = c.far - 1;
        Look_From(0, 0, 10);
        Walk(C(A));
        EXPECT_EQ(C(D)->clip.get() != nullptr, c.passed) << c.far;
        dword fills = 0;
        for (const Queued& it : Queue())
            if (it.poly->sourcePoly == &map->windows[0].poly)
            {
                fills++;
                EXPECT_EQ(it.poly->colour, 1);
                EXPECT_EQ(it.poly->flags & 0xFF, 0u);
                EXPECT_EQ(it.tag, 4);
            }
        EXPECT_EQ(fills, c.passed ? 0u : 1u) << c.far;
        EXPECT_EQ(map->windows[0].poly.colour, 1) << "the window's own colour stays";
    }
}

TEST_F(TwoRooms, DiagnosticColoursCountDownFromTheCellsColour)
{
    for (dword i = 0; i < map->numWalls; i++)
        map->walls[i].colour = 200;
    Look_From(0, 0, 10);
    g_mapRenderMode = MAP_RENDER_FLAT;
    Walk(C(A));
    dword seen = 0;
    for (const Queued& it : Queue())
    {
        for (dword ci = 0; ci < map->numCells; ci++)
        {
            Cell* c = C(ci);
            Wall* w = (Wall*)it.poly->sourcePoly;
            if (w < c->walls.get() || w >= c->walls.get() + c->numWalls)
                continue;
            dword k = (dword)(w - c->walls.get());
            EXPECT_EQ(it.poly->colour, (ci * 16 + 14 - k % 13) & 0xFF) << ci << " wall " << k;
            EXPECT_EQ(it.poly->flags & 0xFF, 0u);
            EXPECT_EQ(w->colour, 200) << "restored";
            EXPECT_EQ(w->flags, POLY_GOURAUD) << "restored";
            seen++;
        }
    }
    EXPECT_GT(seen, 6u);
    EXPECT_EQ(g_colour, B * 16 + 14);
}

TEST_F(TwoRooms, RenderListIsForgottenWithItsMap)
{
    Look_From(0, 0, 10);
    Walk(C(A));
    ASSERT_EQ(List().size(), 3u);
    // The list is dropped before its map goes, so the next walk never touches freed cells.
    Map_Forget_Render(map);
    EXPECT_EQ(g_renderCells.get(), nullptr);
    EXPECT_EQ(C(B)->clip.get(), nullptr);
    Safe_Free(map);
    map = Two_Rooms().Build();
    Walk(C(A));
    EXPECT_EQ(List().size(), 3u);
    // Forgetting another map leaves the list alone.
    Map* other = Two_Rooms().Build();
    Map_Forget_Render(other);
    EXPECT_EQ(List().size(), 3u);
    Safe_Free(other);
}

TEST_F(TwoRooms, MembershipIsTheRectangleNotTheStamp)
{
    Look_From(0, 0, 10);
    Walk(C(A));
    // After 65536 walks a cell off the list can carry the current stamp.
    g_renderCount = (uword)(g_renderCount + 65535);
    Map_Forget_Render(map);
    C(D)->lastRender = (uword)(g_renderCount + 1);
    C(B)->lastRender = (uword)(g_renderCount + 1);
    Walk(C(A));
    ASSERT_EQ(List().size(), 3u);
    EXPECT_EQ(C(B)->clip->sortTag, 12);
}

TEST_F(TwoRooms, AWindowStampedAFullTurnOfTheStampAgoIsPassed)
{
    // From B the walk stamps A's window to the doorway on its way back to A.
    Look_From(0, 0, 200, 512);
    Walk(C(B));
    ASSERT_EQ(List().size(), 3u);
    // 65536 stamps later a walk from A takes the same stamp.
    g_renderCount = (uword)(g_renderCount + 65535);
    Look_From(0, 0, 10);
    Walk(C(A));
    EXPECT_EQ(List(), (std::vector<Cell*>{C(A), C(D), C(B)}));
}

// A crossing point at the near plane is pushed far out; a corner on the plane is projected.
TEST_F(TwoRooms, WindowRectangleOfAnOpeningAcrossTheNearPlane)
{
    struct Case
    {
        Scalar camZ;
        dword turn;
        Rect want;
        bool passed;
    };
    const Case cases[] = {
        // Turned 45 degrees: the door's right corners straight ahead, its left ones behind
        // the near plane, whose crossings are pushed off the left of the screen.
        {90, 128, {0, 0, 160, 199}, true},
        // Face-on with its corners exactly on the near plane (8 units): they are projected.
        {92, 0, {0, 0, 319, 199}, true},
    };
    for (const Case& c : cases)
    {
        Look_From(0, 0, c.camZ, c.turn);
        Walk(C(A));
        Rect r;
        map->windows[0].lastRender = 0;
        bool passed = Window_Clip_Rect(&r, &map->windows[0]);
        EXPECT_EQ(passed, c.passed) << c.camZ;
        EXPECT_TRUE(Same(r, c.want)) << c.camZ << ": " << Str(r);
    }
}

// Room A sees room C through its own opening and through the side room B.
class SeenTwice : public MapTest
{
  protected:
    void SetUp() override
    {
        MapTest::SetUp();
        map = Three_Rooms().Build();
        Look_From(90, 50, 60);
    }

    // C's rectangle and tag with some openings closed.
    ClipRect Seen(bool direct, bool viaB)
    {
        for (dword i = 0; i < map->numWindows; i++)
            map->windows[i].flags = WINDOW_OPEN;
        // A's windows: to B, then to C; B's: to A, then to C.
        if (!direct)
            map->windows[1].flags = 0;
        if (!viaB)
            map->windows[3].flags = 0;
        Walk(&map->cells[0]);
        ClipRect none = {{0, 0, -1, -1}, 0, nullptr};
        return map->cells[2].clip ? *map->cells[2].clip : none;
    }
};

TEST_F(SeenTwice, ArrivalsCombineRectanglesAndKeepTheFirstTag)
{
    ClipRect direct = Seen(true, false), viaB = Seen(false, true), both = Seen(true, true);
    ASSERT_EQ(direct.sortTag, 8);
    ASSERT_EQ(viaB.sortTag, 12);
    EXPECT_EQ(both.sortTag, 8) << "the first arrival's tag";
    Rect u;
    Rect_Combine(&u, &direct.bounds, &viaB.bounds);
    EXPECT_TRUE(Same(both.bounds, u))
        << Str(both.bounds) << " from " << Str(direct.bounds) << " and " << Str(viaB.bounds);
    EXPECT_FALSE(Same(direct.bounds, u));
    EXPECT_FALSE(Same(viaB.bounds, u));
    EXPECT_EQ(List().size(), 3u) << "C is on the list once";
}

TEST(MapRects, CombineIsTheBoundingRectangle)
{
    Rect a = {10, 20, 30, 40}, b = {0, 25, 35, 39};
    Rect_Combine(&a, &a, &b);
    EXPECT_TRUE(Same(a, {0, 20, 35, 40}));
    Rect_Combine(&b, &a, &b);
    EXPECT_TRUE(Same(b, {0, 20, 35, 40}));
}

// A straight corridor of cells 20 units deep joined by whole faces.
class Corridor : public MapTest
{
  protected:
    static constexpr dword CELLS = 12;

    void SetUp() override
    {
        MapTest::SetUp();
        MapMaker m;
        for (dword i = 0; i < CELLS; i++)
            m.Add_Cell({-30, -30, 20 * i}, {30, 30, 20 * i + 20});
        for (dword i = 0; i + 1 < CELLS; i++)
            m.Add_Opening(i, i + 1);
        map = m.Build();
    }

    // The fill item of window `w`, or null.
    const Queued* Fill_Of(const std::vector<Queued>& q, const Window* w)
    {
        for (const Queued& it : q)
            if (it.poly->sourcePoly == &w->poly)
                return &it;
        return nullptr;
    }

    // The window of cell i toward cell i + 1.
    Window* Ahead(dword i)
    {
        Cell* c = &map->cells[i];
        return &c->windows[c->numWindows - 1];
    }
};

TEST_F(Corridor, DepthLimitDrawsTag36AndFillsItsOpenings)
{
    Look_From(0, 0, 5);
    Walk(&map->cells[0]);
    std::vector<Cell*> l = List();
    ASSERT_EQ(l.size(), 9u) << "nine levels with the default limit of 32";
    EXPECT_EQ(l.back()->clip->sortTag, 36);
    std::vector<Queued> q = Queue();
    const Queued* fill = Fill_Of(q, Ahead(8));
    ASSERT_NE(fill, nullptr) << "the last cell's opening is closed by a fill";
    EXPECT_EQ(fill->poly->colour, 1);
    EXPECT_EQ(fill->tag, 36);
    for (dword i = 0; i < 8; i++)
        EXPECT_EQ(Fill_Of(q, Ahead(i)), nullptr) << i;
    bool drawn36 = false;
    for (const Queued& it : q)
        drawn36 |= it.tag == 36 && it.poly != fill->poly;
    EXPECT_TRUE(drawn36) << "the cell with tag 36 is drawn";
    EXPECT_EQ(map->cells[9].clip.get(), nullptr);
}

TEST_F(Corridor, AnOpeningTooNearToMeasureIsPassedWhateverTheDepth)
{
    g_mapMaxDepth = 0;
    Look_From(0, 0, 15); // 5 units before the first opening
    Walk(&map->cells[0]);
    ASSERT_EQ(List().size(), 2u);
    EXPECT_EQ(map->cells[1].clip->sortTag, 8);
    EXPECT_NE(Fill_Of(Queue(), Ahead(1)), nullptr) << "beyond the limit: filled";
    Look_From(0, 0, 12);
    Walk(&map->cells[0]);
    EXPECT_EQ(List().size(), 1u);
    EXPECT_NE(Fill_Of(Queue(), Ahead(0)), nullptr);
}

// An opening entirely off the right of the screen, seen at a grazing depth where its corners
// project beyond the 16-bit range.
TEST_F(MapTest, RectangleOfAnOpeningFarOffTheScreenIsEmpty)
{
    MapMaker m;
    dword a = m.Add_Cell({-2000, -50, 0}, {2000, 50, 100});
    dword d = m.Add_Cell({1000, -50, 100}, {1800, 50, 110});
    m.Add_Opening(a, d);
    map = m.Build();
    Look_From(0, 0, 91);
    Walk(&map->cells[0]);
    EXPECT_EQ(List().size(), 1u);
    EXPECT_EQ(map->cells[1].clip.get(), nullptr);
    // Moved back it comes onto the screen and is passed.
    Look_From(1400, 0, 0);
    Walk(&map->cells[0]);
    EXPECT_EQ(List().size(), 2u);
}

} // namespace

// Maps stored as link files and loaded through the resource table.
class MapStore : public MapTest
{
  protected:
    std::string dir;
    std::vector<ubyte> good;

    void SetUp() override
    {
        MapTest::SetUp();
        Resource_Startup();
        ResDB_Startup();
        // Relative, so that the messages naming it stay short.
        dir = std::filesystem::relative(Test_Temp_Dir()).string();
        good = Two_Rooms().Image();
    }

    void TearDown() override
    {
        ResDB_Shutdown();
        Resource_Shutdown();
        MapTest::TearDown();
    }

    std::string Save(const std::vector<ubyte>& image, const char* name)
    {
        std::string file = dir + "/" + name;
        ubyte* copy = (ubyte*)Safe_Malloc((udword)image.size());
        std::memcpy(copy, image.data(), image.size());
        ResDB_Start_Link(copy, (udword)image.size());
        EXPECT_TRUE(ResDB_Save(copy, file.c_str(), RES_TYPE_MAP));
        Safe_Free(copy);
        return file;
    }
};

// A texture page loads whatever the tag asked for: the map refuses one before it is read as
// a map (which would have stopped later on whatever its bytes happened to say).
TEST_F(MapStore, ATexturePageIsNoMap)
{
    std::string file = dir + "/walls.tex";
    FILE* fp = fopen(file.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::vector<ubyte> page(65536, 7);
    fwrite(page.data(), 1, page.size(), fp);
    fclose(fp);
    Resource r = Resource_Add(file.c_str());
    std::string text = Fatal_Text([r] { Map_Load(r); });
    EXPECT_NE(text.find("; expected type Map (0x44), found a texture page"), std::string::npos)
        << text;
}

TEST_F(MapStore, LoadRemapsExactlyWhenTheImageWasRead)
{
    EXPECT_EQ(Map_Load(0), nullptr);
    Resource r = Resource_Add(Save(good, "two.map").c_str());
    Map* m = Map_Load(r);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_resData[r].lock, 1);
    EXPECT_EQ(m->cells.get(), (Cell*)((ubyte*)m + sizeof(Map)));
    EXPECT_EQ(m->windows[0].partner->partner.get(), &m->windows[0]);
    // Resident: the same record, not moved again.
    Cell* cells = m->cells;
    Ptr32<Edge> firstWallEdges = m->walls[0].edges;
    EXPECT_EQ(Map_Load(r), m);
    EXPECT_EQ(m->cells.get(), cells);
    EXPECT_EQ(m->walls[0].edges.off, firstWallEdges.off);
    EXPECT_EQ(g_resData[r].lock, 2);
    Map_Unload(m, r);
    Map_Unload(m, r);
    EXPECT_EQ(g_resData[r].lock, 0);
    // Freed and read again: a fresh image, remapped once more.
    Resource_Free(r);
    Map* again = Map_Load(r);
    EXPECT_EQ(again->windows[0].partner->partner.get(), &again->windows[0]);
    Sphere s = {{0, 0, 150}, 0};
    EXPECT_EQ(Map_Find_Cell(again, &s), &again->cells[B]);
    Map_Unload(again, r);
}

TEST_F(MapStore, UnloadForgetsTheRenderList)
{
    Resource r = Resource_Add(Save(good, "two.map").c_str());
    Map* m = Map_Load(r);
    Look_From(0, 0, 10);
    RenderQ_Reset();
    Rect screen = clip;
    Map_Render_Request_New(m, &m->cells[0], &screen);
    ASSERT_NE(g_renderCells.get(), nullptr);
    Map_Unload(m, r);
    EXPECT_EQ(g_renderCells.get(), nullptr);
    // The image may go now; the next walk of another map starts clean.
    Resource_Free(r);
    map = Two_Rooms().Build();
    Walk(&map->cells[0]);
    EXPECT_EQ(List().size(), 3u);
}

TEST_F(MapStore, DamagedMapsStopNamingTheResource)
{
    // Offsets within the image of the two rooms.
    const udword cells = 40, verts = cells + 3 * 60;
    Map h;
    std::memcpy(&h, good.data(), sizeof h);
    const udword edges = h.edges.off, windows = h.windows.off, walls = h.walls.off;
    ASSERT_EQ(h.verts.off, verts);
    Window w0;
    std::memcpy(&w0, &good[windows], sizeof w0);
    const udword w0Edges = w0.poly.edges.off;
    struct Case
    {
        udword at;
        udword value;
        const char* why;
        udword size = 4; // bytes of value written
    };
    const Case cases[] = {
        {4, 0x100000, "cells outside the image"},
        {4, cells + 2, "cells outside the image"},
        {0, 0x7FFFFFFF, "cells outside the image"},
        {8, 0xFFFFFFFF, "vertices outside the image"},
        {20, 8, "corners outside the image"},
        {28, windows + 1, "windows outside the image"},
        {32, 1000, "walls outside the image"},
        {12, edges, "arrays overlap"},
        {0, 0, "no cells"},
        {cells + 24, 100, "cell walls outside the wall array"},
        {cells + 28, walls + 4, "cell walls outside the wall array"},
        {cells + 20, 11, "more test walls than walls"},
        {cells + 20, 0xFFFFFFFF, "more test walls than walls"},
        {cells + 32, 5, "cell windows outside the window array"},
        {cells + 36, windows + 68 * 4, "cell windows outside the window array"},
        {cells + 40, 64, "cell with stored occupants or lights"},
        {cells + 60 + 44, 64, "cell with stored occupants or lights"},
        {windows + 12, cells + 60 * 2, "window not among its cell's windows"},
        {windows + 12, cells + 1, "window of no cell"},
        {windows + 8, windows + 68 * 2, "window partner not paired"},
        {windows + 8, windows, "window partner not paired"},
        {windows + 8, 12345, "window partner not paired"},
        {windows + 16 + 40, 2, "window corners outside their arrays"},
        {windows + 16 + 44, edges + 16 * 1000, "window corners outside their arrays"},
        {w0Edges + 8, verts + 44 * 1000, "window corners outside their arrays"},
        {w0Edges + 8, verts + 3, "window corners outside their arrays"},
        {w0Edges + 5, 10, "window corner names no wall of its cell", 1},
        {w0Edges + 5, 0x8A, "window corner names no wall of its cell", 1}, // bit 7 is no "none"
        {w0Edges + 5, 0x3F, "window corner names no wall of its cell", 1},
        {walls + 24, POLY_TEXTURED | POLY_GOURAUD, "textured wall without a texture", 1},
        {windows + 16 + 24, POLY_TEXTURED, "textured window without a texture", 1},
        {walls + 40, 0, "wall corners outside their arrays"},
        {walls + 52 + 44, edges + 2, "wall corners outside their arrays"},
    };
    for (const Case& c : cases)
    {
        std::vector<ubyte> bad = good;
        std::memcpy(&bad[c.at], &c.value, c.size);
        std::string file = Save(bad, "bad.map");
        Resource_Shutdown();
        Resource_Startup();
        Resource r = Resource_Add(file.c_str());
        char msg[400];
        snprintf(msg, sizeof msg, "Map_Check(%d : %s) : damaged map, %s\n", r, file.c_str(), c.why);
        EXPECT_EQ(Fatal_Text([&] { Map_Load(r); }), Engine_Error_Text(msg)) << c.at << " " << c.why;
    }
    // Corner flags read as the shadow test reads them: bit 6 is "no wall", bits 0-5 a wall.
    for (ubyte flag : {0x41, 0xC9, 0x81, 0x09})
    {
        std::vector<ubyte> odd = good;
        odd[w0Edges + 5] = flag;
        std::string file = Save(odd, "odd.map");
        Resource_Shutdown();
        Resource_Startup();
        Resource r = Resource_Add(file.c_str());
        Map* m = Map_Load(r);
        EXPECT_NE(m, nullptr) << (int)flag;
        Map_Unload(m, r);
    }
    // Shorter than its header.
    std::string file = Save(std::vector<ubyte>(good.begin(), good.begin() + 36), "short.map");
    Resource_Shutdown();
    Resource_Startup();
    Resource r = Resource_Add(file.c_str());
    EXPECT_NE(Fatal_Text([&] { Map_Load(r); }).find("damaged map, image too small"),
              std::string::npos);
}

// Three boxes in a row, the middle one wider, so that the openings cut its end faces into
// pieces and it has more walls than either end.
MapMaker Wide_Middle_Corridor()
{
    MapMaker m;
    dword a = m.Add_Cell({0, 0, 0}, {100, 100, 100});
    dword b = m.Add_Cell({-50, 0, 100}, {150, 150, 200});
    dword c = m.Add_Cell({0, 0, 200}, {100, 100, 300});
    m.Add_Opening(a, b);
    m.Add_Opening(b, c);
    return m;
}

// Windows handed between cells' lists: the last cell lists a window of the middle one, whose
// corner names a wall the last cell does not have. Accepted, the shadow test from the last
// cell toward the first read a wall past the end of the image.
TEST_F(MapStore, CellListingAnotherCellsWindowIsRefused)
{
    std::vector<ubyte> img = Wide_Middle_Corridor().Image();
    Map h;
    std::memcpy(&h, img.data(), sizeof h);
    ASSERT_EQ(h.numCells, 3);
    ASSERT_EQ(h.numWindows, 4);
    auto cellAt = [&](dword i) { return h.cells.off + (udword)i * (udword)sizeof(Cell); };
    auto winAt = [&](dword i) { return h.windows.off + (udword)i * (udword)sizeof(Window); };
    Cell cb, cc;
    std::memcpy(&cb, &img[cellAt(1)], sizeof cb);
    std::memcpy(&cc, &img[cellAt(2)], sizeof cc);
    ASSERT_EQ(cb.numWindows, 2);
    ASSERT_GE(cb.numWalls, 10);
    // Window 3 (c's side of the second opening) goes to b, which now lists windows 1 to 3.
    Window w3, w1;
    std::memcpy(&w3, &img[winAt(3)], sizeof w3);
    w3.cell.off = cellAt(1);
    std::memcpy(&img[winAt(3)], &w3, sizeof w3);
    cb.numWindows = 3;
    // c keeps window 1 alone and one wall, the last of the image.
    cc.windows.off = winAt(1);
    cc.numWindows = 1;
    cc.walls.off = h.walls.off + (udword)(h.numWalls - 1) * (udword)sizeof(Wall);
    cc.numWalls = cc.numTestWalls = 1;
    std::memcpy(&img[cellAt(1)], &cb, sizeof cb);
    std::memcpy(&img[cellAt(2)], &cc, sizeof cc);
    // Window 1's first corner names b's wall 9.
    std::memcpy(&w1, &img[winAt(1)], sizeof w1);
    img[w1.poly.edges.off + offsetof(Edge, flags)] = 9;
    std::string file = Save(img, "corridor.map");
    Resource r = Resource_Add(file.c_str());
    char msg[400];
    snprintf(msg, sizeof msg,
             "Map_Check(%d : %s) : damaged map, window in a cell's list names another cell\n", r,
             file.c_str());
    EXPECT_EQ(Fatal_Text([&] {
                  Map* m = Map_Load(r);
                  Vec point = {50, 50, 250}, light = {50, 50, 50};
                  Light_Shadow_Check(&point, &m->cells[2], &light, &m->cells[0]);
              }),
              Engine_Error_Text(msg));
}
