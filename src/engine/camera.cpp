/*
 * Flies a camera group from mouse and keyboard input and turns the result into g_camToWorld.
 * Camera_Navigate changes the group's angles and position, either in free flight or around a
 * picked pivot; Camera_Enable then runs tracking, transforms the group and publishes its world
 * matrix at most once per video frame. The speed, pivot, offset and picked group are globals
 * shared by all cameras, so navigation state belongs to the program and not to one camera. Live
 * cameras are also chained in a list, which lets a scene release their groups before its tree is
 * retired.
 */
#include "engine/camera.h"

#include <cmath>
#include <cstring>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/video.h"
#include "engine/groups.h"
#include "engine/mapgroup.h"
#include "engine/motion.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "render3d/math3d.h"
#include "services/safe.h"

dword g_camSpeed;
bool g_camSelect;
Group* g_camSelectGroup;
Vec g_camPivot;
Vec g_camOffset;
bool g_cameraPushMode;
// The two turning rows start as all zeros, so those actions stay inactive until a key is bound to
// them.
ubyte g_camKeys[CAM_ACTIONS][CAM_KEYS_PER_ACTION] = {{0x3A}, {KEY_CTRL}, {0x1E}};
dword g_camSpeedStep = CAM_SPEED_STEP;

namespace {

constexpr ubyte KEY_CAPS_LOCK = 0x3A;
constexpr ubyte KEY_A = 0x1E;
constexpr udword MOUSE_LEFT = 1, MOUSE_RIGHT = 2;

Camera* liveCameras;

dword Clamp(dword v, dword lo, dword hi) { return v < lo ? lo : (v > hi ? hi : v); }

// (a·row) >> 14 of a Unit row with a vector of world units, formed at 64 bits.
dword Row_Dot(const Unit* row, const Vec& a)
{
    return (dword)(((int64_t)row[0] * a.x + (int64_t)row[1] * a.y + (int64_t)row[2] * a.z) >>
                   UNIT_SHIFT);
}

// v·m: a vector of the camera's axes in its parent's frame (column j of m).
Vec Turn(const Unit* m, const Vec& v)
{
    Vec r;
    Scalar* out = &r.x;
    // Writing through out treats x, y and z as three consecutive Scalars, so the layout of Vec
    // matters here.
    for (int j = 0; j < 3; j++)
        out[j] =
            (dword)(((int64_t)v.x * m[j] + (int64_t)v.y * m[3 + j] + (int64_t)v.z * m[6 + j]) >>
                    UNIT_SHIFT);
    return r;
}

// The local transform from the angles, pos and offset without stepping the group's motions:
// the camera's group is stepped once a frame, by its scene or by its camera.
void Camera_Local_Transform(Group* g)
{
    // m points at the matrix the next call fills, so the sums below use the new angles.
    // Subtracting the turned offset puts the group's offset point, not its origin, at pos.
    const Unit* m = g->toParent.m;
    Matrix_From_Angles(g->rx, g->ry, g->rz, g->toParent.m);
    const Vec& o = g->offset;
    Scalar* t = &g->toParent.t.x;
    const Scalar* pos = &g->pos.x;
    for (int j = 0; j < 3; j++)
        t[j] =
            Sub32(pos[j],
                  Sar32(Add32(Add32(Mul32(o.x, m[j]), Mul32(o.y, m[3 + j])), Mul32(o.z, m[6 + j])),
                        UNIT_SHIFT));
}

// True when the camera's scene has already updated, transformed and collided the camera's
// group this frame as part of its tree.
bool Stepped_By_Scene(const Group* g)
{
    const Scene* s = g->scene;
    return s && !(s->flags & SCENE_FROZEN) && s->lastEnable == (dword)g_videoFrameCount &&
           Group_Ancestor(s->tree, g);
}

// Fixes the pivot and stores its distance along each camera axis. Dotting with the rows of
// toWorld.m is the inverse of Turn, which Camera_Navigate uses to get back from offset to
// position.
void Start_Orbit(Group* g, const Vec& pivot)
{
    g_camPivot = pivot;
    Vec d = {Sub32(pivot.x, g->toWorld.t.x), Sub32(pivot.y, g->toWorld.t.y),
             Sub32(pivot.z, g->toWorld.t.z)};
    g_camOffset = {Row_Dot(g->toWorld.m, d), Row_Dot(g->toWorld.m + 3, d),
                   Row_Dot(g->toWorld.m + 6, d)};
    g_camSelect = true;
}

// The viewing axis from the camera's position onto the grid's plane, if it meets it ahead.
bool Grid_Pivot(const Group* g, const Scene* scene, Vec* pivot)
{
    double dy = g->toWorld.m[7];
    if (dy == 0)
        return false;
    // t scales the viewing axis, row 2 of the matrix, until it reaches the plane. With pos.y 512,
    // the grid at 0 and m[7] -8192, t is 0.0625; an m[8] of 14189 then puts the pivot about 886
    // further along z.
    double t = (scene->gridOrigin.y - (double)g->pos.y) / dy;
    if (!(t > 0))
        return false;
    // The range is checked while still in double, because converting a value that does not fit a
    // dword is undefined.
    double x = g->pos.x + t * g->toWorld.m[6];
    double z = g->pos.z + t * g->toWorld.m[8];
    if (!(std::fabs(x) < 2147483647.0 && std::fabs(z) < 2147483647.0))
        return false;
    *pivot = {(dword)x, scene->gridOrigin.y, (dword)z};
    return true;
}

// A hit orbits the hit point, even when no object can be kept. A miss over a grid orbits the grid
// point, or leaves g_camSelect as it was if the axis does not meet the plane. Any other miss ends
// the orbit.
void Pick(Group* g, View* view)
{
    g_camSelectGroup = nullptr;
    if (view->selectHit)
    {
        Group* object = view->selectObject;
        // Retired since the pick, or moved to another scene: the point stays, the object not.
        if (object && !(g->scene && Group_Ancestor(g->scene->tree, object)))
            object = nullptr;
        g_camSelectGroup = object;
        Start_Orbit(g, view->selectPivot);
        return;
    }
    Vec pivot;
    if (view->scene && (view->scene->flags & SCENE_GRID))
    {
        if (Grid_Pivot(g, view->scene, &pivot))
            Start_Orbit(g, pivot);
        return;
    }
    g_camSelect = false;
}

} // namespace

void Camera_Reset_Keys()
{
    memset(g_camKeys, 0, sizeof g_camKeys);
    g_camKeys[CAM_FORWARD][0] = KEY_CAPS_LOCK;
    g_camKeys[CAM_BACK][0] = KEY_CTRL;
    g_camKeys[CAM_SLIDE][0] = KEY_A;
    g_camSpeedStep = CAM_SPEED_STEP;
}

bool Camera_Bind_Key(CamAction action, ubyte code)
{
    // Rows fill from the left, so the first 0 marks both the end and the next free slot. Binding a
    // code already present succeeds without storing it twice.
    ubyte* row = g_camKeys[action];
    for (int i = 0; i < CAM_KEYS_PER_ACTION; i++)
        if (row[i] == code || row[i] == 0)
        {
            row[i] = code;
            return true;
        }
    return false;
}

bool Camera_Action_Down(CamAction action)
{
    const ubyte* row = g_camKeys[action];
    for (int i = 0; i < CAM_KEYS_PER_ACTION && row[i]; i++)
        if (Key_Down(row[i]))
            return true;
    return false;
}

Camera* Camera_Make()
{
    Camera* camera = (Camera*)Safe_Malloc(sizeof(Camera));
    // No frame count of 0 or more matches -1, so a camera made before the first frame is still
    // enabled in it.
    camera->lastEnable = -1;
    camera->nearClip = 16;
    camera->farClip = 65535;
    camera->projection = 200;
    camera->camGroup = Group_Make(0);
    camera->camGroup->pos = {0, 512, -512};
    camera->camGroup->rx = 128;
    camera->view = nullptr;
    camera->trackFunc = nullptr;
    camera->aux = nullptr;
    camera->nextCamera = liveCameras;
    liveCameras = camera;
    g_cameraPushMode = false;
    // A new camera starts still, with nothing picked.
    g_camSpeed = 0;
    g_camSelect = false;
    g_camSelectGroup = nullptr;
    return camera;
}

void Camera_Retire(Camera* camera)
{
    if (!camera)
        return;
    // p addresses the link itself, so removing the head needs no separate case.
    for (Camera** p = &liveCameras; *p; p = &(*p)->nextCamera)
        if (*p == camera)
        {
            *p = camera->nextCamera;
            break;
        }
    // This must precede Group_Retire: the ancestor test needs the camera's subtree intact, and a
    // selection inside it would be left dangling.
    if (g_camSelectGroup && Group_Ancestor(camera->camGroup, g_camSelectGroup))
        g_camSelectGroup = nullptr;
    Group_Retire(camera->camGroup);
    Safe_Free(camera);
}

void Camera_Leave_Scene(Scene* scene)
{
    for (Camera* c = liveCameras; c; c = c->nextCamera)
        if (c->camGroup->scene == scene && Group_Ancestor(scene->tree, c->camGroup))
            Group_Disconnect(c->camGroup);
    if (g_camSelectGroup && Group_Ancestor(scene->tree, g_camSelectGroup))
        g_camSelectGroup = nullptr;
}

void Camera_Enable(Camera* camera)
{
    if (camera->lastEnable == (dword)g_videoFrameCount)
        return;
    Group* g = camera->camGroup;
    if (camera->trackFunc)
        camera->trackFunc(camera);
    camera->lastEnable = (dword)g_videoFrameCount;
    if (Stepped_By_Scene(g))
    {
        // Motions, transform, cell and collisions already ran with the tree; only a tracking
        // move is still to be taken in, keeping the frame's whole displacement in move.
        if (camera->trackFunc)
        {
            // Saved because the second transform replaces move. If the tree pass moved the group
            // by 10 and tracking adds 3, move ends as 13.
            Vec moved = g->move;
            Camera_Local_Transform(g);
            Group_Transform(g);
            g->move = {Add32(g->move.x, moved.x), Add32(g->move.y, moved.y),
                       Add32(g->move.z, moved.z)};
            Map_Group_Occupancy(g);
        }
        g_camToWorld = g->toWorld;
        return;
    }
    Group_Update(g);
    Group_Transform(g);
    g_camToWorld = g->toWorld;
    Map_Group_Occupancy(g);
    Group_Collisions(g);
}

void Camera_Navigate(Camera* camera, View* view)
{
    Group* g = camera->camGroup;
    dword dx0 = Clamp(g_mouseDx, -CAM_MAX_TURN, CAM_MAX_TURN);
    dword dy0 = Clamp(g_mouseDy, -CAM_MAX_TURN, CAM_MAX_TURN);
    Mouse_Set_Pos(160, 100);

    bool left = g_mouseButtons & MOUSE_LEFT;
    bool right = g_mouseButtons & MOUSE_RIGHT;
    // Releasing the button ends the orbit but keeps g_camSelectGroup, so the right button can
    // still turn the object in push mode.
    if (!left)
        g_camSelect = false;
    else if (g_mouseDButtons & MOUSE_LEFT)
        Pick(g, view);

    if (Camera_Action_Down(CAM_FORWARD))
    {
        // From rest, the default step of 4 reaches 512 after 128 frames. Forward wins when both
        // keys are held, and releasing both stops the camera at once.
        if (g_camSpeed < CAM_MAX_SPEED)
            g_camSpeed = Clamp(g_camSpeed + g_camSpeedStep, -CAM_MAX_SPEED, CAM_MAX_SPEED);
    }
    else if (Camera_Action_Down(CAM_BACK))
    {
        if (g_camSpeed > -CAM_MAX_SPEED)
            g_camSpeed = Clamp(g_camSpeed - g_camSpeedStep, -CAM_MAX_SPEED, CAM_MAX_SPEED);
    }
    else
        g_camSpeed = 0;

    bool slide = Camera_Action_Down(CAM_SLIDE);
    bool pushing = g_camSelectGroup && g_cameraPushMode && right;
    // Mouse movement serves one purpose at a time: sliding, turning the picked object, or turning
    // the camera. The turning keys below work in all three cases.
    if (!slide && !pushing)
    {
        g->rx = Sub32(g->rx, dy0);
        g->ry = Add32(g->ry, dx0);
    }
    if (Camera_Action_Down(CAM_TURN_LEFT))
        g->ry = Sub32(g->ry, CAM_KEY_TURN);
    if (Camera_Action_Down(CAM_TURN_RIGHT))
        g->ry = Add32(g->ry, CAM_KEY_TURN);
    // The matrix has to be rebuilt from the new angles before Turn uses it for the push and the
    // orbit.
    Camera_Local_Transform(g);

    dword dx = slide ? dx0 : 0;
    dword dy = slide ? -dy0 : 0;
    if (!g_camSelect)
    {
        Motion_Move_Group(g, dx, dy, g_camSpeed);
        return;
    }
    if (!slide && pushing)
    {
        g_camSelectGroup->rx = Add32(g_camSelectGroup->rx, dy0);
        g_camSelectGroup->ry = Add32(g_camSelectGroup->ry, dx0);
        return;
    }
    // Zooming only shortens or lengthens the offset: at speed 4, a z of 600 becomes 596 and the
    // camera ends 4 units nearer the pivot.
    if (!g_cameraPushMode)
        g_camOffset.z = Sub32(g_camOffset.z, g_camSpeed);
    else if (g_camSelectGroup && !(g_camSelectGroup->flags & GROUP_STATIC))
    {
        Vec v = Turn(g->toParent.m, {dx, dy, g_camSpeed});
        Vec& p = g_camSelectGroup->pos;
        p = {Add32(p.x, v.x), Add32(p.y, v.y), Add32(p.z, v.z)};
        // The pivot gets the same step as the object, so the camera follows the push at an
        // unchanged offset.
        g_camPivot = {Add32(g_camPivot.x, v.x), Add32(g_camPivot.y, v.y), Add32(g_camPivot.z, v.z)};
    }
    // The camera is placed back from the pivot by the turned offset. Unrotated, with the pivot at
    // z 1000 and an offset z of 600, it lands at z 400.
    Vec o = Turn(g->toParent.m, g_camOffset);
    g->toParent.t = {Sub32(g_camPivot.x, o.x), Sub32(g_camPivot.y, o.y), Sub32(g_camPivot.z, o.z)};
    // pos must follow, since the next rebuild of the local transform starts from pos and would
    // otherwise undo the orbit.
    g->pos = g->toParent.t;
}
