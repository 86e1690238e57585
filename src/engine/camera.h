// Cameras (engine layer): a group with projection settings and an optional tracking
// callback, flown from the mouse and the keyboard, orbiting a picked point or pushing a
// picked object.
#pragma once

#include "platform/types.h"

struct Group;
struct Scene;
struct View;
struct Camera;

typedef void (*CameraFunc)(Camera* camera);

struct Camera
{
    dword lastEnable; // g_videoFrameCount at the last enable
    dword nearClip;   // stored only: rendering uses g_nearClipDistance
    dword farClip;    // stored only: rendering uses g_farClipDistance
    dword projection; // focal length in pixels at scale 1.0
    Group* camGroup;
    View* view;
    CameraFunc trackFunc; // run before the camera's transform is computed
    void* aux;
    Camera* nextCamera; // the live cameras, for Camera_Leave_Scene
};

constexpr dword CAM_MAX_SPEED = 512;
constexpr dword CAM_MAX_TURN = 64;

extern dword g_camSpeed;        // forward speed, -512..512
extern bool g_camSelect;        // orbiting the pivot
extern Group* g_camSelectGroup; // the picked object, or null
extern Vec g_camPivot;          // picked point, world coordinates
extern Vec g_camOffset;         // the pivot in the camera's own axes
extern bool g_cameraPushMode;   // moving while orbiting pushes the object instead of zooming

// The keys that fly the camera: an action answers to any code of its row (0 ends a row). The
// first column holds Caps Lock, left Ctrl and A; the others are free for an application.
enum CamAction
{
    CAM_FORWARD,
    CAM_BACK,
    CAM_SLIDE,
    CAM_TURN_LEFT,
    CAM_TURN_RIGHT,
    CAM_ACTIONS
};
constexpr int CAM_KEYS_PER_ACTION = 4;
constexpr dword CAM_SPEED_STEP = 4; // speed gained or lost per frame while a key is held
constexpr dword CAM_KEY_TURN = 8;   // angle units a frame while a turning key is held
extern ubyte g_camKeys[CAM_ACTIONS][CAM_KEYS_PER_ACTION];
extern dword g_camSpeedStep; // CAM_SPEED_STEP unless the application paces the ramp itself
// Back to the keys above and the step of 4.
void Camera_Reset_Keys();
// Adds a key to an action's row; false when the row is full.
bool Camera_Bind_Key(CamAction action, ubyte code);
bool Camera_Action_Down(CamAction action);

Camera* Camera_Make();
void Camera_Retire(Camera* camera);
// At most once per video frame: tracking, transform, map cell and collisions of its group.
void Camera_Enable(Camera* camera);
// Once per frame before rendering.
void Camera_Navigate(Camera* camera, View* view);
// Detaches from the scene's tree the groups of the cameras that hang in it, so that retiring
// the tree leaves each camera's group to its camera.
void Camera_Leave_Scene(Scene* scene);
