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

Camera* Camera_Make();
void Camera_Retire(Camera* camera);
// At most once per video frame: tracking, transform, map cell and collisions of its group.
void Camera_Enable(Camera* camera);
// Once per frame before rendering.
void Camera_Navigate(Camera* camera, View* view);
// Detaches from the scene's tree the groups of the cameras that hang in it, so that retiring
// the tree leaves each camera's group to its camera.
void Camera_Leave_Scene(Scene* scene);
