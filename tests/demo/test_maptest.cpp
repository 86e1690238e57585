/*
 * Runs the sample world through start, frames and stop, and checks what the start builds, what the
 * keys change and what the camera file carries from one run to the next. Globals such as g_camera
 * and g_scene, and the fixture's t, are read only after Start, and a test that needs a second run
 * calls Stop first. CAM_FILE outlives a Stop, so a test can write it, or let a run write it, and
 * see what the next Start makes of it. The shadow tests at the end start the world in their SetUp
 * and then call shadowScale directly on a cell and light made by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "demo.h"
#include "devices/keyboard.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"
#include "world_fixture.h"

namespace {

constexpr ubyte KEY_S = 0x1F, KEY_V = 0x2F, KEY_C = 0x2E, KEY_H = 0x23;

// Looks only at the direct children of the scene's tree, so a group hanging deeper, under another
// group, counts as not in the scene.
bool In_Scene(Group* g)
{
    for (Group* c = g_scene->tree->children; c; c = c->next)
        if (c == g)
            return true;
    return false;
}

// Adds no SetUp of its own: each test calls Start itself, so it can first put a damaged camera
// file or resource table in place.
class MapTestScene : public DemoWorldTest
{
};

TEST_F(MapTestScene, TheCameraStartsInTheFirstCellThenWhereCamCamSavedIt)
{
    // A file left over from elsewhere would make the first half test the wrong thing, so the test
    // stops here if there is one.
    ASSERT_FALSE(std::filesystem::exists(CAM_FILE));
    Start();
    Group* cam = g_camera->camGroup;
    Vec centre;
    Cell_Centroid(&centre, &g_scene->map->cells[0]);
    EXPECT_EQ(cam->pos.x, centre.x);
    EXPECT_EQ(cam->pos.y, centre.y);
    EXPECT_EQ(cam->pos.z, centre.z);
    EXPECT_EQ(cam->rx, 0) << "level";
    EXPECT_EQ(t.light->pos.x, centre.x) << "the light starts at the camera";

    Frame();
    // Somewhere else inside the map: the centre of another cell.
    Vec other;
    Cell_Centroid(&other, &g_scene->map->cells[1]);
    cam->pos = other;
    // The four angles all differ, so a save or load that swaps two fields cannot pass.
    cam->rx = 17;
    cam->ry = 300;
    t.light->rx = 5;
    t.light->ry = 6;
    Hold(KEY_INSERT, true);
    Frame();
    Hold(KEY_INSERT, false);
    std::ifstream in(CAM_FILE);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string at = std::to_string(other.x) + " " + std::to_string(other.y) + " " +
                     std::to_string(other.z) + " ";
    // The file holds ten numbers, each followed by a space: x, y, z, rx and ry of the camera, then
    // the same of the light. The position appears twice because the light still follows the
    // camera.
    EXPECT_EQ(text, at + "17 300 " + at + "5 6 ");
    Stop();

    Start();
    // Fetched again, since the pointer held so far was taken in the run that has been stopped.
    cam = g_camera->camGroup;
    EXPECT_EQ(cam->pos.x, other.x);
    EXPECT_EQ(cam->pos.y, other.y);
    EXPECT_EQ(cam->pos.z, other.z);
    EXPECT_EQ(cam->rx, 17);
    EXPECT_EQ(cam->ry, 300);
    EXPECT_EQ(t.light->rx, 5);
    EXPECT_EQ(t.light->ry, 6);
    EXPECT_EQ(t.light->pos.x, other.x) << "the light's saved place gives way to the camera's";
}

// A camera file that cannot be taken whole, or that puts the camera where no cell is, leaves
// the camera at the centre of cell 0 and says why.
TEST_F(MapTestScene, ACamCamOutsideTheMapOrOutOfRangeIsNotTaken)
{
    Start();
    // A run without a camera file gives the default angles. They are copied as values so that they
    // outlast the Stop.
    const dword rx = g_camera->camGroup->rx, ry = g_camera->camGroup->ry;
    Stop();
    struct Case
    {
        const char* text;
        const char* says;
    } cases[] = {
        {"-5000000 2000 3000 17 300 0 0 0 5 6",
         "demo3d: cam.cam puts the camera outside every cell of the map; it starts in cell 0"},
        {"0 0 0\n4294967296 0 0 0 0 0 0", // 0 when taken as 32 bits
         "demo3d: cam.cam line 2: 4294967296 is out of range (-2147483648 to 2147483647)"},
    };
    for (const Case& c : cases)
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Start reads it.
        std::ofstream(CAM_FILE) << c.text;
        testing::internal::CaptureStdout();
        Start();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        Vec centre;
        Cell_Centroid(&centre, &g_scene->map->cells[0]);
        EXPECT_EQ(g_camera->camGroup->pos.x, centre.x) << c.text;
        EXPECT_EQ(g_camera->camGroup->pos.z, centre.z) << c.text;
        EXPECT_EQ(g_camera->camGroup->rx, rx) << c.text;
        EXPECT_EQ(g_camera->camGroup->ry, ry) << c.text;
        Stop();
    }
}

// The texts are one number short, broken at the fourth field, and empty. None may be taken in
// part: the second has a good x of 1, yet the camera must stand at the centre of cell 0, and the
// first has a 9 in the place of the light's rx, which must stay 0.
TEST_F(MapTestScene, AShortOrDamagedCamCamIsIgnored)
{
    Start();
    const dword rx = g_camera->camGroup->rx, ry = g_camera->camGroup->ry;
    Stop();
    for (const char* text : {"1 2 3 4 5 6 7 8 9", "1 2 3 x 5 6 7 8 9 10", ""})
    {
        std::ofstream(CAM_FILE) << text;
        Start();
        Vec centre;
        Cell_Centroid(&centre, &g_scene->map->cells[0]);
        EXPECT_EQ(g_camera->camGroup->pos.x, centre.x) << text;
        EXPECT_EQ(g_camera->camGroup->rx, rx) << text;
        EXPECT_EQ(g_camera->camGroup->ry, ry) << text;
        EXPECT_EQ(t.light->rx, 0) << text;
        Stop();
    }
}

// A resource of the scene that names a file of another kind stops the start, even one (the lamp)
// that a whole fly-through may never draw.
TEST_F(MapTestScene, AResourceOfAnotherKindStopsTheStart)
{
    std::ifstream in("sample.res");
    std::string table((std::istreambuf_iterator<char>(in)), {});
    // Closed before the same file is opened for writing below.
    in.close();
    size_t at = table.find("11 : %root%/lamp.prt");
    // Without this stop, replace would be called with npos and throw instead of giving a clear
    // failure.
    ASSERT_NE(at, std::string::npos);
    table.replace(at, strlen("11 : %root%/lamp.prt"), "11 : %root%/shade.tab");
    std::ofstream("sample.res") << table;
    // The whole start runs inside the call, because the error has to come from there, before any
    // frame has had a chance to draw the lamp.
    std::string text = Fatal_Text([&] {
        Engine_Startup();
        startup();
    });
    EXPECT_NE(text.find("Resource_Load(11 : %root%/shade.tab); expected type Part (0x42), found "
                        "type 0x0"),
              std::string::npos)
        << text;
}

TEST_F(MapTestScene, ACamCamThatCannotBeWrittenLeavesNothingAndTheRunGoesOn)
{
    // A directory under the file's name makes the save fail whatever permissions the test runs
    // with.
    std::filesystem::create_directory(CAM_FILE);
    Start();
    Hold(KEY_INSERT, true);
    Frame();
    Hold(KEY_INSERT, false);
    Frame();
    EXPECT_TRUE(std::filesystem::is_directory(CAM_FILE));
    // No half-finished temporary file may stay behind after the failed save.
    EXPECT_FALSE(std::filesystem::exists(std::string(CAM_FILE) + ".tmp"));
}

// S and V flip one switch: S turns the lamp on or off by it, V brings skeleton 2 in or out.
TEST_F(MapTestScene, SAndVShareOneToggle)
{
    struct Case
    {
        const char* keys;
        bool lampOn, skel2In;
    };
    // Each run begins with the switch off. For "SV", S flips it on and sets the lamp on, which it
    // already was; V then flips it off, so skeleton 2 stays out. For "VS", V flips it on and
    // brings the skeleton in, and S flips it off and puts the lamp out.
    const Case cases[] = {
        {"", true, false},   {"S", true, false},  {"SS", false, false}, {"V", true, true},
        {"VV", true, false}, {"SV", true, false}, {"SVV", true, true},  {"VS", false, true},
    };
    for (const Case& c : cases)
    {
        Start();
        for (const char* k = c.keys; *k; k++)
            Press_Frame(*k == 'S' ? KEY_S : KEY_V);
        // With no keys the loop runs no frame, so this one makes sure that the empty case has been
        // through a frame too.
        Frame();
        EXPECT_EQ((t.lamp->flags & GROUP_LIGHT_ON) != 0, c.lampOn) << "keys " << c.keys;
        EXPECT_EQ(In_Scene(t.skel[2][0]), c.skel2In) << "keys " << c.keys;
        Stop();
    }
}

TEST_F(MapTestScene, HBringsSkeletonOneInAndOut)
{
    Start();
    EXPECT_FALSE(In_Scene(t.skel[1][0]));
    Press_Frame(KEY_H);
    EXPECT_TRUE(In_Scene(t.skel[1][0]));
    Press_Frame(KEY_H);
    EXPECT_FALSE(In_Scene(t.skel[1][0]));
}

TEST_F(MapTestScene, TheFollowingLightHasNoOffsetTheOrbitingOneBobsBy50)
{
    Start();
    for (int f = 0; f < 5; f++)
    {
        // The camera moves before every frame, so a light that trailed one frame behind would be
        // 100 short in x.
        g_camera->camGroup->pos.x += 100;
        Frame();
        EXPECT_EQ(t.light->offset.x, 0);
        EXPECT_EQ(t.light->offset.y, 0);
        EXPECT_EQ(t.light->offset.z, 0);
        EXPECT_EQ(t.light->pos.x, g_camera->camGroup->pos.x);
    }
    Hold(KEY_C, true);
    Frame();
    Hold(KEY_C, false);
    EXPECT_EQ(t.follow, 0);
    EXPECT_EQ(t.light->offset.y, 50) << "the first orbit frame stands at the top of the bob";
    // Both start at 0, so the extremes of 50 and -50 must really be reached within the 64 frames.
    Scalar lo = 0, hi = 0;
    dword rx = t.light->rx;
    for (int f = 0; f < 64; f++)
    {
        Frame();
        lo = std::min(lo, t.light->offset.y);
        hi = std::max(hi, t.light->offset.y);
    }
    EXPECT_EQ(hi, 50);
    EXPECT_EQ(lo, -50);
    // The orbit turns the light by 8 a frame, 512 over the loop; rx was read after the first orbit
    // frame, which is therefore not counted.
    EXPECT_EQ(t.light->rx, rx + 64 * 8);
    EXPECT_EQ(t.light->offset.x, 0);
    EXPECT_EQ(t.light->light->flags & LIGHT_AURA_RAYS, LIGHT_AURA_RAYS);
    EXPECT_EQ(t.light->light->minDist, t.light->light->maxDist / 4);
}

// Step 11's tracking flag goes back on the handle alone.
TEST_F(MapTestScene, SkeletonFlagsAndTheSharedPartsEdits)
{
    Start();
    EXPECT_EQ(t.skel[1][0]->flags & 0x60, 0x60u);
    EXPECT_EQ(t.skel[1][1]->flags & 0x4A, 0x4Au);
    EXPECT_EQ(t.skel[2][0]->flags & 0x60, 0x60u);
    // The mask takes in both flags and the result must equal one of them: attached has to be set
    // and tracking has to be clear.
    EXPECT_EQ(t.skel[2][1]->flags & (GROUP_ATTACHED | GROUP_TRACK_RENDER_CELL), GROUP_ATTACHED);
    EXPECT_EQ(t.skel[2][2]->flags & GROUP_TRACK_RENDER_CELL, 0u);
    EXPECT_EQ(t.shadow[0]->parent, t.skel[1][0]);
    EXPECT_EQ(t.shadow[1]->parent, t.skel[2][0]);
    EXPECT_EQ(t.shadow[0]->flags & 0x140, 0x140u);
    EXPECT_EQ(t.cone->parent, t.holder);

    Part* blob = Part_Get(MAPTEST_SHADOW);
    EXPECT_EQ(blob->verts[2].pos.x, 200) << "the pane's 100 doubled";
    EXPECT_EQ(blob->verts[2].pos.y, -200);
    // Compared without a mask, so a polygon with any further flag fails as well.
    for (dword i = 0; i < blob->numPolys; i++)
        EXPECT_EQ(blob->polys[i].flags, POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG);
    Part* body = Part_Get(t.skel[1][1]->part);
    for (dword i = 0; i < body->numEdges; i++)
        EXPECT_EQ(body->edges[i].gStatic, 0) << "edge " << i;
    // The edited parts are locked: the budget freeing all it may never brings back their
    // stored form.
    for (Resource r : {MAPTEST_SHADOW, MAPTEST_MODEL, t.skel[1][1]->part, MAPTEST_FONT})
        EXPECT_GT(g_resData[r].lock, 0) << "resource " << r;
    // Adds up the loaded, unlocked resources, leaving out those with the extension "tex", so that
    // the request below is large enough to sweep out everything counted here.
    dword freeable = 0;
    for (Resource r = 1; r < g_numResources; r++)
        if (g_resPointers[r] && g_resData[r].lock == 0 && strcmp(Resource_Ext(r), "tex") != 0)
            freeable += g_resData[r].size;
    if (freeable > 0)
        Resource_Free_Memory(freeable);
    // Asked for again rather than reusing the old pointer: a part dropped by the sweep would come
    // back from its file with the edits gone.
    blob = Part_Get(MAPTEST_SHADOW);
    EXPECT_EQ(blob->verts[2].pos.x, 200);
    EXPECT_EQ(blob->polys[0].flags, POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG);
    body = Part_Get(t.skel[1][1]->part);
    for (dword i = 0; i < body->numEdges; i++)
        EXPECT_EQ(body->edges[i].gStatic, 0) << "edge " << i << " after the budget's sweep";
    Part* model = Part_Get(MAPTEST_MODEL);
    EXPECT_EQ(model->polys[0].flags & (POLY_FLAT | POLY_GOURAUD), POLY_FLAT | POLY_GOURAUD);

    for (dword i = 0; i < g_scene->map->numWalls; i++)
    {
        const Wall& w = g_scene->map->walls[i];
        EXPECT_EQ(w.flags & POLY_FOG, 0);
        // The low four bits of the colour must be at least 2: 0x32 would pass, 0x31 would not.
        EXPECT_GE(w.colour & 15, 2);
    }
}

TEST_F(MapTestScene, WallColoursAreTheSameOnEveryRun)
{
    Start();
    std::vector<ubyte> first;
    for (dword i = 0; i < g_scene->map->numWalls; i++)
        first.push_back(g_scene->map->walls[i].colour);
    Stop();
    // Leaves the generator in a different state from the first run's, so equal colours show that
    // they do not depend on what was drawn before the start.
    Demo_Srand(99);
    Demo_Rand();
    Start();
    for (dword i = 0; i < g_scene->map->numWalls; i++)
        EXPECT_EQ(g_scene->map->walls[i].colour, first[i]) << "wall " << i;
    Demo_Srand(1);
    // By the C standard's sample generator, 1 * 1103515245 + 12345 = 1103527590, and that divided
    // by 65536 gives 16838.
    EXPECT_EQ(Demo_Rand(), 16838) << "the portable generator's first number from seed 1";
}

} // namespace

namespace {

// The shadow's cell is made by hand with one light in its set, at a chosen place from it.
class ShadowScale : public DemoWorldTest
{
  protected:
    void SetUp() override
    {
        DemoWorldTest::SetUp();
        Start();
        g = t.shadow[0];
        // Zeroed, so the cell holds nothing but the light list set below.
        cell = (Cell*)memset(Safe_Malloc(sizeof(Cell)), 0, sizeof(Cell));
        node = (LightSet*)memset(Safe_Malloc(sizeof(LightSet)), 0, sizeof(LightSet));
        light = Light_Make(0, 15, 100, 100, 100000, 0, 0);
        node->light = light;
        cell->lights = node;
    }
    void TearDown() override
    {
        // The group outlives the hand-made cell, so its pointer is cleared before the cell is
        // freed and the base class shuts the world down. The members begin as null and gtest calls
        // TearDown even after a failed SetUp, hence the checks.
        if (g)
            g->cell = nullptr;
        if (light)
            Light_Retire(light);
        Safe_Free(node);
        Safe_Free(cell);
        DemoWorldTest::TearDown();
    }
    // Takes the light's offset from the shadow, not its place in the world. The shadow stands away
    // from the origin, so code that used the light's position alone would give wrong figures: an
    // offset of {1000, 300, 0} puts the light at {2000, 2300, -3000}.
    void Place_Light(Vec d)
    {
        g->toWorld.t = {1000, 2000, -3000};
        light->worldPos = {Add32(1000, d.x), Add32(2000, d.y), Add32(-3000, d.z)};
        g->cell = cell;
        shadowScale(g);
    }
    Group* g = nullptr;
    Cell* cell = nullptr;
    LightSet* node = nullptr;
    Light* light = nullptr;
};

// The blob's length s is 600 * distance / height above the character, 100 to 800, its width s
// up to 250; it turns away from the light (its parent, skeleton 1's handle, has ry 512).
TEST_F(ShadowScale, LengthWidthAndTurnFollowTheLight)
{
    struct Case
    {
        const char* what;
        Vec d;
        // The group's own turn, relative to its parent: -256 for a light along +x makes 256
        // together with the handle's 512.
        dword ry;
        Scalar s, w;
    };
    // The figure is 600 high, so a light at y 3600 and 1000 away is 3000 above it: 600 * 1000 /
    // 3000 = 200, under the width's limit too. At y 6600 and 500 away the sum gives 50, raised to
    // 100. For the last case the distance is about 4242 and the height 2000, which gives some
    // 1272, cut to 800.
    const Case cases[] = {
        {"a light below the height of the figure", {1000, 300, 0}, -256, 800, 250},
        {"a light at the figure's height", {1000, 600, 0}, -256, 800, 250},
        {"one as high above it as it is far", {0, 1600, 1000}, -511, 600, 250},
        {"one three times higher than far", {0, 3600, 1000}, -511, 200, 200},
        {"one almost overhead", {0, 6600, 500}, -511, 100, 100},
        {"a long way off along x", {200000, 1600, 0}, -256, 800, 250},
        {"a long way off along -z", {0, 1600, -200000}, -1025, 800, 250},
        {"off to one side and ahead", {-3000, 2600, 3000}, -617, 800, 250},
    };
    // All cases reshape this one part in turn, so each call has to set the size outright; scaling
    // what the last case left would go wrong.
    Part* blob = Part_Get(MAPTEST_SHADOW);
    for (const Case& c : cases)
    {
        Place_Light(c.d);
        EXPECT_EQ(g->ry, c.ry) << c.what;
        EXPECT_EQ(blob->verts[0].pos.z, -c.s) << c.what;
        EXPECT_EQ(blob->verts[1].pos.z, -c.s) << c.what;
        EXPECT_EQ(blob->verts[0].pos.x, -c.w) << c.what;
        EXPECT_EQ(blob->verts[1].pos.x, c.w) << c.what;
        // The bounding radius has to follow the length as the blob is reshaped.
        EXPECT_EQ(g->ownSphere.radius, c.s) << c.what;
    }
}

TEST_F(ShadowScale, WithoutACellOrLightsNothingChanges)
{
    Place_Light({1000, 300, 0});
    // A marker: the light just placed gives -256, so a 7 that survives shows that shadowScale
    // returned without touching the turn.
    g->ry = 7;
    g->cell = nullptr;
    shadowScale(g);
    EXPECT_EQ(g->ry, 7);
    g->cell = cell;
    cell->lights = nullptr;
    shadowScale(g);
    EXPECT_EQ(g->ry, 7);
    cell->lights = node;
}

} // namespace
