/*
 * Drives whole frames of camera flight, picking and view rendering without a real video mode,
 * input device or rasterizer, and checks the state they leave behind. The fixture writes the
 * globals for mouse, keys and screen size itself, then runs navigate, render and a frame count
 * step in the order of a main loop. Queued polygons go to callbacks instead of a rasterizer: one
 * reports a hit for each polygon drawn, others log the steps of a render. A click acts on the pick
 * stored in the view by an earlier render, so a test must render before it clicks. Camera speed,
 * pivot and selection are globals, so SetUp puts them back to rest.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/video.h"
#include "engine/camera.h"
#include "engine/group_fixture.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "render2d/renderq.h"
#include "render3d/geometry_fixture.h"
#include "render3d/part.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// A driver stand-in: every polygon it draws lies under the pick point, as the rasterizer
// would report for a polygon covering it.
void Pick_Every_Poly(void* item)
{
    // The render queue hands over the queued polygon as an untyped pointer. Its source polygon and
    // group are what the picker reads back; with several polygons in the queue the last one drawn
    // wins.
    Poly2* p = (Poly2*)item;
    g_selectedPoly = p->sourcePoly;
    g_selectedGroup = p->sourceGroup;
}

// Shared by all tests through a plain function pointer, so SetUp sets it back to zero.
int g_collisions = 0;
void Count_Collision(Group*) { g_collisions++; }

// The steps of a view's render in the order they happen.
std::vector<std::string> g_steps;
void Record_Clear(ubyte col, Rect* r)
{
    // Logs the colour and the right edge, enough to show that the rectangle was clipped before it
    // was cleared.
    g_steps.push_back("clear " + std::to_string(col) + " " + std::to_string(r->x1));
}
void Record_Poly(void*) { g_steps.push_back("draw"); }
// The queue length tells when the callback ran: above zero means the scene's polygons are queued
// but not yet drawn.
void Record_Function(View*) { g_steps.push_back("function " + std::to_string(g_rqCount)); }
void Record_Overlay(View* v)
{
    // A count of 0 here proves that the scene's polygons were already flushed. The pointer
    // comparison shows whether the clip rectangle in force is still this view's own.
    g_steps.push_back("overlay " + std::to_string(g_rqCount) +
                      (g_clipRect == &v->clip.bounds ? " in the view" : " elsewhere"));
    // Queues one triangle from inside the overlay. It adds a "draw" step after the overlay's own
    // only if the view flushes the queue a second time.
    Poly2_Begin(POLY_FLAT, 1, 0, nullptr, 0, nullptr, nullptr);
    Poly2_Add_Vert(10, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(20, 10, 1, 0, 0, 0);
    Poly2_Add_Vert(20, 20, 1, 0, 0, 0);
    Poly2_End();
}

// A scene without a map, a camera and a 320 x 200 view of it, with the mouse and the keys
// held by setting the frame's input state directly.
class SceneTest : public GroupTest
{
  protected:
    // A test that retires one of these three itself must set the pointer to null, or TearDown
    // retires it again.
    Scene* sc = nullptr;
    Camera* cam = nullptr;
    View* view = nullptr;
    Resource square = 0;

    void SetUp() override
    {
        GroupTest::SetUp();
        RenderQ_Startup();
        Resource_Startup();
        ResDB_Startup();
        std::string dir = Test_Temp_Dir();
        // The part goes through a file because groups refer to parts by resource. Once it is
        // saved, the copy in memory is no longer needed and is freed.
        Part* part = Square_Part(10, 0, POLY_FLAT);
        ASSERT_TRUE(Part_Save(part, (dir + "/square.prt").c_str()));
        Safe_Free(part);
        square = Resource_Add((dir + "/square.prt").c_str());
        // Replaces the polygon renderer, so any polygon that reaches the queue counts as lying
        // under the pick point. Tests that need another callback install it after SetUp.
        RenderQ_Set_Render(RQ_TYPE_POLY, Pick_Every_Poly);
        g_videoWidth = 320;
        g_videoHeight = 200;
        g_videoFrameCount = 1;
        g_viewRectClear = nullptr;
        Input(0, 0, 0, 0);
        // Keys are held as bits in global words, so one left down by an earlier test would fly the
        // camera here.
        for (udword& w : g_keyVec)
            w = 0;
        g_camSpeed = 0;
        g_camSelect = false;
        g_camSelectGroup = nullptr;
        g_collisions = 0;
        sc = Scene_Make();
        cam = Camera_Make();
        view = View_Make(0, 0, 320, 200);
        View_Assign_Scene(view, sc);
        View_Assign_Camera(view, cam);
    }

    void TearDown() override
    {
        if (view)
            View_Retire(view);
        if (sc)
            Scene_Retire(sc);
        if (cam)
            Camera_Retire(cam);
        // Takes the test's callbacks out before the services go down, in the reverse order of
        // their startup.
        RenderQ_Set_Render(RQ_TYPE_POLY, nullptr);
        g_viewRectClear = nullptr;
        ResDB_Shutdown();
        Resource_Shutdown();
        RenderQ_Shutdown();
        GroupTest::TearDown();
    }

    // `buttons` holds the buttons that are down now and `changed` those that differ from the last
    // frame, bit 0 being the left one. So (1, 1) is a press, (1, 0) a hold and (0, 1) a release.
    static void Input(dword dx, dword dy, udword buttons, udword changed)
    {
        g_mouseDx = dx;
        g_mouseDy = dy;
        g_mouseButtons = buttons;
        g_mouseDButtons = changed;
    }

    static void Hold(ubyte key, bool down)
    {
        // One bit per scan code, 32 to a word: Caps Lock, 0x3A or 58, is bit 26 of word 1.
        udword bit = 1u << (key % 32);
        g_keyVec[key / 32] = down ? g_keyVec[key / 32] | bit : g_keyVec[key / 32] & ~bit;
    }

    // One frame of the main loop: navigate, render, flip.
    void Frame()
    {
        // Navigation comes first and uses the pick of the previous render. The count must advance
        // after the render, because motions and collisions run once per frame number.
        Camera_Navigate(cam, view);
        View_Render(view);
        g_videoFrameCount++;
    }

    Group* Camera_Group() { return cam->camGroup; }

    void Place_Camera(Vec pos, dword rx, dword ry)
    {
        // Sets the pose on the group directly and renders once without navigating, so the world
        // transforms and the stored pick match the new pose. Input is cleared first and the frame
        // number advanced, which leaves the next Frame() a fresh frame.
        Group* g = Camera_Group();
        g->pos = pos;
        g->rx = rx;
        g->ry = ry;
        Input(0, 0, 0, 0);
        View_Render(view);
        g_videoFrameCount++;
    }
};

TEST_F(SceneTest, SpeedGrowsUnderCapsLockFallsUnderCtrlAndStopsAtOnce)
{
    constexpr ubyte CAPS = 0x3A;
    Place_Camera({0, 0, 0}, 0, 0);
    struct Step
    {
        const char* what;
        bool caps, ctrl;
        int frames;
        dword speed;
    };
    // Speed carries over from row to row. Caps Lock adds 4 a frame, so 200 frames would give 800
    // and the limit holds it at 512. Ctrl gives 10 * -4 = -40, then runs on to the limit of -512.
    const Step steps[] = {
        {"one frame of Caps Lock", true, false, 1, 4},
        {"200 frames of Caps Lock", true, false, 199, 512},
        {"Caps Lock wins over Ctrl", true, true, 3, 512},
        {"released", false, false, 1, 0},
        {"Ctrl", false, true, 10, -40},
        {"Ctrl held long", false, true, 300, -512},
        {"released again", false, false, 1, 0},
    };
    for (const Step& s : steps)
    {
        Hold(CAPS, s.caps);
        Hold(KEY_CTRL, s.ctrl);
        for (int i = 0; i < s.frames; i++)
        {
            // Taken before the frame, so the check covers every step of the ramp and not only the
            // speed at the end of the row.
            Scalar z = Camera_Group()->pos.z;
            Frame();
            // The camera looks down +z and moves by the frame's speed.
            ASSERT_EQ(Camera_Group()->pos.z, z + g_camSpeed) << s.what;
        }
        EXPECT_EQ(g_camSpeed, s.speed) << s.what;
    }
}

// Keys added to the flying actions act as the camera's own, which stay bound; turning keys
// turn by 8 a frame; an application's step paces the ramp.
TEST_F(SceneTest, BoundKeysFlyBesideTheCamerasOwnAndTheStepPacesTheRamp)
{
    constexpr ubyte CAPS = 0x3A, W = 0x11, S = 0x1F, Q = 0x10, E = 0x12, SHIFT = 0x2A;
    Camera_Reset_Keys();
    ASSERT_TRUE(Camera_Bind_Key(CAM_FORWARD, W));
    ASSERT_TRUE(Camera_Bind_Key(CAM_FORWARD, W)) << "a key bound twice takes one place";
    ASSERT_TRUE(Camera_Bind_Key(CAM_BACK, S));
    ASSERT_TRUE(Camera_Bind_Key(CAM_TURN_LEFT, Q));
    ASSERT_TRUE(Camera_Bind_Key(CAM_TURN_RIGHT, E));
    ASSERT_TRUE(Camera_Bind_Key(CAM_SLIDE, SHIFT));
    struct Step
    {
        const char* what;
        ubyte key;
        dword step;
        dword speed, ry;
        Scalar x; // the slide's motion with the mouse 5 right
    };
    // Each row starts from rest with a single key held for one frame, so the speed is exactly one
    // step up or down. The rows end on a step of 4, the step the other tests' figures rest on.
    const Step steps[] = {
        {"W", W, 4, 4, 0, 0},
        {"Caps Lock still", CAPS, 4, 4, 0, 0},
        {"S", S, 4, -4, 0, 0},
        {"Ctrl still", KEY_CTRL, 4, -4, 0, 0},
        {"a step of 12", W, 12, 12, 0, 0},
        {"Q", Q, 4, 0, -8, 0},
        {"E", E, 4, 0, 8, 0},
        {"Shift slides", SHIFT, 4, 0, 0, 5},
        {"A still slides", 0x1E, 4, 0, 0, 5},
    };
    for (const Step& s : steps)
    {
        Place_Camera({0, 0, 0}, 0, 0);
        g_camSpeed = 0;
        g_camSpeedStep = s.step;
        Hold(s.key, true);
        // Must follow Place_Camera, which clears the input. Only the sliding rows move the mouse,
        // since in the others it would turn the camera and spoil `ry`.
        Input(s.x ? 5 : 0, 0, 0, 0);
        Frame();
        Hold(s.key, false);
        EXPECT_EQ(g_camSpeed, s.speed) << s.what;
        EXPECT_EQ(Camera_Group()->ry, s.ry) << s.what;
        EXPECT_EQ(Camera_Group()->pos.x, s.x) << s.what;
    }
    // A row holds four keys.
    ASSERT_TRUE(Camera_Bind_Key(CAM_FORWARD, 0x13));
    // This is the fourth key of the row, after Caps Lock, W and 0x13. It fits only because the
    // second binding of W took no place of its own; 0x15 is then one too many.
    ASSERT_TRUE(Camera_Bind_Key(CAM_FORWARD, 0x14));
    EXPECT_FALSE(Camera_Bind_Key(CAM_FORWARD, 0x15));
    Camera_Reset_Keys();
    Hold(W, true);
    Frame();
    Hold(W, false);
    EXPECT_EQ(g_camSpeed, 0) << "reset: W flies nothing";
}

TEST_F(SceneTest, MouseTurnsTheCameraAndSlidesItWithA)
{
    Place_Camera({0, 0, 0}, 0, 0);
    Input(200, -10, 0, 0); // limited to 64 across
    Frame();
    // Vertical motion is negated: the mouse going up by 10 raises rx by 10. Across, 200 is cut to
    // 64.
    EXPECT_EQ(Camera_Group()->rx, 10);
    EXPECT_EQ(Camera_Group()->ry, 64);
    // The cursor ends in the middle of the 320 x 200 screen.
    EXPECT_EQ(g_mouseX, 160);
    EXPECT_EQ(g_mouseY, 100);

    Place_Camera({0, 0, 0}, 0, 0);
    constexpr ubyte KEY_A = 0x1E;
    Hold(KEY_A, true);
    Input(5, 7, 0, 0);
    Frame();
    // No turn; right by 5 and, the mouse having moved down, down by 7.
    EXPECT_EQ(Camera_Group()->rx, 0);
    EXPECT_EQ(Camera_Group()->ry, 0);
    EXPECT_EQ(Camera_Group()->pos.x, 5);
    EXPECT_EQ(Camera_Group()->pos.y, -7);
}

TEST_F(SceneTest, ClickOnAPolygonOrbitsItsWorldPoint)
{
    // The square's centre at (30, 20, 300); the camera looks at it down +z from the origin.
    Group* square_group = Group_Make(square);
    Vec pos = {30, 20, 300}, zero = {0, 0, 0};
    Group_Connect(sc->tree, square_group, &pos, &zero);
    Place_Camera({0, 0, 0}, 0, 0);
    // The render in Place_Camera has already made the pick, before any button is down.
    ASSERT_TRUE(view->selectHit);
    ASSERT_EQ(view->selectedGroup, square_group);

    Input(0, 0, 1, 1);
    Frame();
    EXPECT_TRUE(g_camSelect);
    EXPECT_EQ(g_camSelectGroup, square_group);
    EXPECT_EQ(g_camPivot.x, 30);
    EXPECT_EQ(g_camPivot.y, 20);
    EXPECT_EQ(g_camPivot.z, 300);
    // The offset is the pivot less the camera's position. With the camera at the origin the two
    // are equal.
    EXPECT_EQ(g_camOffset.x, 30);
    EXPECT_EQ(g_camOffset.y, 20);
    EXPECT_EQ(g_camOffset.z, 300);

    // Holding the button with speed closes in on the pivot along the offset.
    Hold(0x3A, true);
    Input(0, 0, 1, 0);
    Frame();
    EXPECT_TRUE(g_camSelect);
    // One frame of Caps Lock gives a speed of 4: the offset shrinks from 300 to 296 and the camera
    // moves to 300 - 296 = 4, while the pivot stays put.
    EXPECT_EQ(g_camOffset.z, 296);
    EXPECT_EQ(Camera_Group()->pos.z, 4);
    EXPECT_EQ(Camera_Group()->pos.x, 0);

    // Releasing ends orbit mode; the picked object is kept.
    Hold(0x3A, false);
    Input(0, 0, 0, 1);
    Frame();
    EXPECT_FALSE(g_camSelect);
    EXPECT_EQ(g_camSelectGroup, square_group);
}

TEST_F(SceneTest, PushModeTurnsAndPushesThePickedObjectWithTheCamera)
{
    Group* square_group = Group_Make(square);
    Vec pos = {30, 20, 300}, zero = {0, 0, 0};
    Group_Connect(sc->tree, square_group, &pos, &zero);
    Place_Camera({0, 0, 0}, 0, 0);
    g_cameraPushMode = true;
    Input(0, 0, 1, 1);
    Frame();
    ASSERT_EQ(g_camSelectGroup, square_group);

    // The right button turns the object, not the camera.
    Input(12, -5, 3, 2);
    Frame();
    EXPECT_EQ(square_group->ry, 12);
    EXPECT_EQ(square_group->rx, -5);
    EXPECT_EQ(Camera_Group()->ry, 0);
    EXPECT_EQ(Camera_Group()->rx, 0);

    // Speed pushes object, pivot and camera on together: 4, 8 and 12 along the view.
    Hold(0x3A, true);
    for (int i = 0; i < 3; i++)
    {
        // The first pass lets go of the right button, so the object stops turning; the left one
        // stays down to keep hold of it.
        Input(0, 0, 1, i == 0 ? 2 : 0);
        Frame();
    }
    // 4 + 8 + 12 = 24 is added to all three, so object and camera keep their distance of 300.
    EXPECT_EQ(square_group->pos.z, 324);
    EXPECT_EQ(g_camPivot.z, 324);
    EXPECT_EQ(Camera_Group()->pos.z, 24);
    EXPECT_EQ(Camera_Group()->pos.x, 0);
}

TEST_F(SceneTest, PickedObjectIsTheNearestUnnumberedAncestor)
{
    Vec pos = {0, 0, 300}, zero = {0, 0, 0};
    struct Case
    {
        const char* what;
        bool numberedParent;
        bool numberedChild;
        bool wantParent, wantChild;
    };
    // A group counts as numbered once its index is set, and 0 is a number too, as the last row
    // shows. The search climbs from the group that was hit until it meets one without a number.
    const Case cases[] = {
        {"unnumbered group: itself", false, false, false, true},
        {"numbered bone: its unnumbered parent", false, true, true, false},
        {"numbered all the way to the root: none", true, true, false, false},
    };
    for (const Case& c : cases)
    {
        Group* parent = Group_Make(0);
        Group_Connect(sc->tree, parent, &pos, &zero);
        Group* child = Group_Make(square);
        Group_Connect(parent, child, &zero, &zero);
        if (c.numberedParent)
            parent->index = 0;
        if (c.numberedChild)
            child->index = 1;
        Place_Camera({0, 0, 0}, 0, 0);
        Input(0, 0, 1, 1);
        Frame();
        // Orbit mode starts even where no object can be picked, because the pivot comes from the
        // polygon's point and not from the selected group.
        EXPECT_TRUE(g_camSelect) << c.what;
        EXPECT_EQ(g_camSelectGroup, c.wantParent ? parent : (c.wantChild ? child : nullptr))
            << c.what;
        EXPECT_EQ(g_camPivot.z, 300) << c.what;
        // Releases the button so that the next row begins with a new press.
        Input(0, 0, 0, 1);
        Frame();
        Group_Retire(parent);
    }
}

TEST_F(SceneTest, PickOfARetiredGroupKeepsThePointTakenAtTheRender)
{
    Group* square_group = Group_Make(square);
    Vec pos = {30, 20, 300}, zero = {0, 0, 0};
    Group_Connect(sc->tree, square_group, &pos, &zero);
    Place_Camera({0, 0, 0}, 0, 0);
    ASSERT_TRUE(view->selectHit);
    // The application retires the group after the render; its record goes to another place.
    Group_Retire(square_group);
    // May reuse the record just retired. If the click looked the group up again, the pivot would
    // come out near 999 instead of 30 and 300.
    Group* other = Group_Make(0);
    other->toWorld.t = {999, 999, 999};
    Input(0, 0, 1, 1);
    // Navigates without rendering, because a render would replace the pick under test.
    Camera_Navigate(cam, view);
    EXPECT_TRUE(g_camSelect);
    EXPECT_EQ(g_camSelectGroup, nullptr);
    EXPECT_EQ(g_camPivot.x, 30);
    EXPECT_EQ(g_camPivot.z, 300);
    Group_Retire(other);
}

TEST_F(SceneTest, ClickOnEmptySpaceOrbitsTheGridPointOrNothing)
{
    struct Case
    {
        const char* what;
        bool grid;
        dword rx;
        bool orbit;
        Vec pivot;
    };
    // From (0, 512, -512) looking down by 45 degrees the axis meets the floor near the origin.
    const Case cases[] = {
        {"grid shown, looking down", true, 128, true, {0, 0, 0}},
        {"grid shown, looking above the horizon", true, -128, true, {7, 7, 7}},
        {"grid shown, looking level", true, 0, true, {7, 7, 7}},
        {"grid hidden", false, 128, false, {}},
    };
    for (const Case& c : cases)
    {
        sc->flags = c.grid ? SCENE_GRID : 0;
        Place_Camera({0, 512, -512}, c.rx, 0);
        // Orbit mode from an earlier click stays on where the grid is not met.
        g_camSelect = true;
        g_camPivot = {7, 7, 7};
        Input(0, 0, 1, 1);
        Camera_Navigate(cam, view);
        EXPECT_EQ(g_camSelect, c.orbit) << c.what;
        if (c.orbit)
        {
            // x and z come out of a ray calculation and may be off by one; y is the floor's own
            // height and must be exact.
            EXPECT_NEAR(g_camPivot.x, c.pivot.x, 1) << c.what;
            EXPECT_EQ(g_camPivot.y, c.pivot.y) << c.what;
            EXPECT_NEAR(g_camPivot.z, c.pivot.z, 1) << c.what;
        }
        Input(0, 0, 0, 1);
        Camera_Navigate(cam, view);
    }
}

TEST_F(SceneTest, SceneAddGroupListsALightOnceAndOnlyWhenOn)
{
    Group* on = Group_Make(0);
    Group_Add_Light(on, 0, 50, 0, 1000, 0, 0);
    Group* off = Group_Make(0);
    Group_Add_Light(off, 0, 50, 0, 1000, 0, 0);
    Group_Light_Off(off);
    Scene_Add_Group(sc, on);
    Scene_Add_Group(sc, off);
    // Both groups are in the scene, but only the one whose light is on gets a node.
    ASSERT_EQ(Set_Size(sc->activeLights), 1);
    EXPECT_EQ(sc->activeLights->light, on->light);
    Group_Remove_Light(on);
    EXPECT_EQ(Set_Size(sc->activeLights), 0) << "no stale node after the light is retired";
}

TEST_F(SceneTest, RetiringSceneThenCameraRetiresTheCameraGroupOnce)
{
    Place_Camera({0, 0, 0}, 0, 0);
    Group* camGroup = Camera_Group();
    // The camera's group hangs in the scene's tree, so retiring the scene and retiring the camera
    // both lead to it.
    ASSERT_EQ(camGroup->parent, sc->tree);
    Scene_Retire(sc);
    sc = nullptr;
    Camera_Retire(cam);
    cam = nullptr;
    // A record handed back twice would come out of the pool twice.
    Group* a = Group_Make(0);
    Group* b = Group_Make(0);
    EXPECT_NE(a, b);
    Group_Retire(a);
    Group_Retire(b);
}

TEST_F(SceneTest, CameraInItsSceneStepsItsMotionsAndCollisionsOnceAFrame)
{
    Place_Camera({0, 0, 0}, 0, 0);
    Group* g = Camera_Group();
    g->collisionFunc = Count_Collision;
    // A velocity of 16384 moves one unit a frame, so this one moves 3, and five frames give 15.
    Motion_Set(g, MOTION_POS | MOTION_VELOCITY, 0, 0, 3 * 16384);
    for (int i = 0; i < 5; i++)
        Frame();
    EXPECT_EQ(g->pos.z, 15);
    // Equal to the position in the same frame, so the motion is stepped before the world transform
    // is built.
    EXPECT_EQ(g->toWorld.t.z, 15);
    EXPECT_EQ(g_collisions, 5);

    // A second view of the same scene and camera enables neither again in the frame.
    View* second = View_Make(0, 0, 160, 100);
    second->scene = sc;
    second->camera = cam;
    Camera_Navigate(cam, view);
    // Both renders share one frame number, so the group moves once, from 15 to 18, and collides
    // once.
    View_Render(view);
    View_Render(second);
    g_videoFrameCount++;
    EXPECT_EQ(g->pos.z, 18);
    EXPECT_EQ(g_collisions, 6);
    View_Retire(second);
}

TEST_F(SceneTest, FrozenSceneNeitherStepsNorCollides)
{
    Group* g = Group_Make(0);
    Scene_Add_Group(sc, g);
    g->collisionFunc = Count_Collision;
    Motion_Set(g, MOTION_POS | MOTION_VELOCITY, 16384, 0, 0);
    sc->flags |= SCENE_FROZEN;
    for (int i = 0; i < 3; i++)
        Frame();
    EXPECT_EQ(g->pos.x, 0);
    EXPECT_EQ(g_collisions, 0);
    sc->flags &= ~SCENE_FROZEN;
    Frame();
    // Frozen frames are not made up for: after three of them and one live frame the group has
    // moved 1, not 4.
    EXPECT_EQ(g->pos.x, 1);
    EXPECT_EQ(g_collisions, 1);
}

TEST_F(SceneTest, ViewRenderClearsQueuesRunsItsFunctionDrawsThenOverlays)
{
    Group* square_group = Group_Make(square);
    Vec pos = {0, 0, 300}, zero = {0, 0, 0};
    Group_Connect(sc->tree, square_group, &pos, &zero);
    Place_Camera({0, 0, 0}, 0, 0);
    // Runs from x = -10 to 329, so clipping to the screen leaves 319 as the right edge that is
    // logged.
    View* v = View_Make(-10, 0, 340, 200);
    v->scene = sc;
    v->camera = cam;
    v->col = 9;
    v->function = Record_Function;
    v->overlay = Record_Overlay;
    g_viewRectClear = Record_Clear;
    RenderQ_Set_Render(RQ_TYPE_POLY, Record_Poly);
    g_steps.clear();
    View_Render(v);
    // The function sees the square still queued, the first "draw" empties the queue before the
    // overlay, and the last one is the overlay's triangle.
    const std::vector<std::string> want = {"clear 9 319", "function 1", "draw",
                                           "overlay 0 in the view", "draw"};
    EXPECT_EQ(g_steps, want);
    // Counts the square only; the overlay's triangle is left out.
    EXPECT_EQ(v->numPolys, 1);

    // Without the clear bit the rectangle is left alone.
    v->flags = 0;
    g_steps.clear();
    g_videoFrameCount++;
    View_Render(v);
    EXPECT_EQ(g_steps.front(), "function 1");
    View_Retire(v);
}

TEST_F(SceneTest, AssigningAnotherCameraTakesTheFirstOutOfTheScene)
{
    Camera* second = Camera_Make();
    View_Assign_Camera(view, second);
    EXPECT_EQ(Camera_Group()->parent, nullptr);
    EXPECT_EQ(Camera_Group()->scene, nullptr);
    EXPECT_EQ(second->camGroup->parent, sc->tree);
    EXPECT_EQ(second->camGroup->scene, sc);
    // Puts the first camera back, which takes the second out of the scene before it is retired.
    View_Assign_Camera(view, cam);
    Camera_Retire(second);
    EXPECT_EQ(Camera_Group()->parent, sc->tree);
}

TEST_F(SceneTest, TrackingMovesTheCameraInTheSameFrame)
{
    Place_Camera({0, 0, 0}, 0, 0);
    // Called from within View_Render, before the camera's transform is taken, so the shift of 10
    // shows in this frame and not the next.
    cam->trackFunc = [](Camera* c) { c->camGroup->pos.x += 10; };
    Input(0, 0, 0, 0);
    View_Render(view);
    EXPECT_EQ(Camera_Group()->toWorld.t.x, 10);
    EXPECT_EQ(g_camToWorld.t.x, 10);
    // The move is the change since the last render, which Place_Camera made at 0.
    EXPECT_EQ(Camera_Group()->move.x, 10);
}

TEST_F(SceneTest, ViewRectangleIsLimitedToTheScreen)
{
    struct Case
    {
        const char* what;
        dword x0, y0, xs, ys;
        bool enabled;
        Rect clip;
    };
    // Edges are inclusive: -10 + 50 - 1 = 39 on the right, and 300 + 40 - 1 = 339 is cut to 319. A
    // view starting at 330 has nothing left, so enabling it fails and its clip is not checked.
    const Case cases[] = {
        {"right part off the screen", 300, 0, 40, 200, true, {300, 0, 319, 199}},
        {"above and left of the screen", -10, -20, 50, 60, true, {0, 0, 39, 39}},
        {"wholly off the screen", 330, 0, 40, 200, false, {}},
    };
    for (const Case& c : cases)
    {
        View* v = View_Make(c.x0, c.y0, c.xs, c.ys);
        v->scene = sc;
        v->camera = cam;
        EXPECT_EQ(View_Enable(v), c.enabled) << c.what;
        if (c.enabled)
        {
            EXPECT_EQ(v->clip.bounds.x0, c.clip.x0) << c.what;
            EXPECT_EQ(v->clip.bounds.y0, c.clip.y0) << c.what;
            EXPECT_EQ(v->clip.bounds.x1, c.clip.x1) << c.what;
            EXPECT_EQ(v->clip.bounds.y1, c.clip.y1) << c.what;
            EXPECT_EQ(v->clip.sortTag, 2) << c.what;
            EXPECT_EQ(g_clipRect, &v->clip.bounds) << c.what;
        }
        View_Retire(v);
    }
}

TEST_F(SceneTest, ScaleHeldDownStopsAboveZero)
{
    // A key taking 819 a frame off the y scale, held for 40 frames.
    for (int i = 0; i < 40; i++)
    {
        view->yScale -= 819;
        // The limit is applied here, after the subtraction: a frame that starts at 819 drops to 0
        // and is lifted back to 819.
        View_Enable(view);
        g_videoFrameCount++;
    }
    EXPECT_EQ(view->yScale, 819);
    EXPECT_EQ(g_yProject, 9);
}

} // namespace
