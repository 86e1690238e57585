// Views (engine layer): a rectangle of the screen showing one scene through one camera;
// rendering fills, sorts and draws the render queue, reports what lies under the pick point
// and draws an overlay.
#pragma once

#include "render2d/clip2d.h"
#include "platform/types.h"

struct Camera;
struct Group;
struct Poly;
struct Scene;
struct View;

typedef void (*ViewFunc)(View* view);

constexpr uword VIEW_CLEAR = 0x0001; // clear the rectangle before rendering

struct View
{
    uword flags;
    uword renderFlags;
    ubyte col; // clear colour
    dword xOrigin, yOrigin;
    Acc xScale, yScale;
    Rect rect; // inclusive
    Camera* camera;
    Scene* scene;
    ClipRect clip; // rect limited to the screen, set at each enable
    View* next;
    View* prev;
    ViewFunc function;      // after the scene is queued, before sorting
    ViewFunc overlay;       // queues 2D items drawn over the finished scene
    dword xSelect, ySelect; // pick point relative to rect
    dword numPolys;
    Poly* selectedPoly;
    Group* selectedGroup;
    // Taken when the pick is made, so that navigation never reads a polygon or group that
    // was retired after the render: whether a polygon lay under the pick point, its plane's
    // point in world coordinates, and the object picked with it (the polygon's group, or for
    // a numbered group its nearest unnumbered ancestor below the scene's root; else none).
    bool selectHit;
    Vec selectPivot;
    Group* selectObject;
};

View* View_Make(dword x0, dword y0, dword xs, dword ys);
void View_Retire(View* view);
void View_Set_Size(View* view, dword xs, dword ys);
void View_Set_Pos(View* view, dword x0, dword y0);
void View_Assign_Camera(View* view, Camera* camera);
void View_Assign_Scene(View* view, Scene* scene);
bool View_Enable(View* view);
void View_Render(View* view);
// The overlay's items, drawn over the view's frame (the last step of View_Render).
void View_Render_Overlay(View* view);
