/*
 * Draws one scene through one camera into a screen rectangle, using the shared render queue.
 * View_Enable turns the view's fields into the global projection, origin and clip rectangle, and
 * needs a camera assigned. View_Render then empties the queue, lets the scene and the view's hook
 * fill it, sorts and draws it, and copies the pick out of the globals. The overlay comes last
 * because it empties the same queue again.
 */
#include "engine/view.h"

#include "devices/video.h"
#include "engine/camera.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "render2d/renderq.h"
#include "render3d/math3d.h"
#include "render3d/poly3d.h"
#include "services/safe.h"

namespace {

// Below a twentieth the picture collapses onto a line, and a negative scale turns it over:
// a scale held down by a key stops here.
constexpr Acc VIEW_MIN_SCALE = 819;

// The far corner is inclusive and the origin is the centre: x0 = 10 with xs = 100 gives x1 = 109
// and xOrigin = 60.
void Place(View* view, dword x0, dword y0, dword xs, dword ys)
{
    view->rect = {x0, y0, Sub32(Add32(x0, xs), 1), Sub32(Add32(y0, ys), 1)};
    view->xOrigin = Add32(x0, xs / 2);
    view->yOrigin = Add32(y0, ys / 2);
}

// The object a click on a group's polygon picks: the group itself, or for a numbered group
// (a skeleton's bone) the nearest unnumbered ancestor. The scene's root never counts.
Group* Pick_Object(Group* g, const Scene* scene)
{
    const Group* root = scene ? scene->tree : nullptr;
    while (g && g != root && g->index >= 0)
        g = g->parent;
    return g == root ? nullptr : g;
}

} // namespace

View* View_Make(dword x0, dword y0, dword xs, dword ys)
{
    View* view = (View*)Safe_Malloc(sizeof(View));
    *view = {};
    view->flags = VIEW_CLEAR;
    view->renderFlags = 0xFFFF;
    view->xScale = 16384;
    // In the units where 16384 is 1, this is 1.2, so y is projected a fifth larger than x.
    view->yScale = 19661;
    Place(view, x0, y0, xs, ys);
    view->clip.sortTag = 2;
    view->xSelect = xs / 2;
    view->ySelect = ys / 2;
    return view;
}

void View_Retire(View* view) { Safe_Free(view); }

void View_Set_Size(View* view, dword xs, dword ys)
{
    Place(view, view->rect.x0, view->rect.y0, xs, ys);
}

void View_Set_Pos(View* view, dword x0, dword y0)
{
    // Moving by the difference keeps the size, and keeps an origin that was set off centre where
    // it was relative to the rectangle.
    dword dx = Sub32(x0, view->rect.x0);
    dword dy = Sub32(y0, view->rect.y0);
    view->rect = {x0, y0, Add32(view->rect.x1, dx), Add32(view->rect.y1, dy)};
    view->xOrigin = Add32(view->xOrigin, dx);
    view->yOrigin = Add32(view->yOrigin, dy);
}

void View_Assign_Camera(View* view, Camera* camera)
{
    if (view->camera)
        Group_Disconnect(view->camera->camGroup);
    view->camera = camera;
    if (!camera)
        return;
    if (view->scene)
        Scene_Add_Group(view->scene, camera->camGroup);
    else
        Group_Assign_Scene(camera->camGroup, nullptr);
}

void View_Assign_Scene(View* view, Scene* scene)
{
    view->scene = scene;
    if (!view->camera)
        return;
    if (scene)
        Scene_Add_Group(scene, view->camera->camGroup);
    else
        Group_Disconnect(view->camera->camGroup);
}

bool View_Enable(View* view)
{
    Scene_Enable(view->scene);
    Camera_Enable(view->camera);
    // The limit is written back to the view, so a scale that is lowered step by step resumes from
    // the limit.
    if (view->xScale < VIEW_MIN_SCALE)
        view->xScale = VIEW_MIN_SCALE;
    if (view->yScale < VIEW_MIN_SCALE)
        view->yScale = VIEW_MIN_SCALE;
    g_xProject = FMul(view->camera->projection, view->xScale);
    g_yProject = FMul(view->camera->projection, view->yScale);

    Rect& c = view->clip.bounds;
    c.x0 = view->rect.x0 < 0 ? 0 : view->rect.x0;
    c.y0 = view->rect.y0 < 0 ? 0 : view->rect.y0;
    c.x1 = view->rect.x1 > g_videoWidth - 1 ? g_videoWidth - 1 : view->rect.x1;
    c.y1 = view->rect.y1 > g_videoHeight - 1 ? g_videoHeight - 1 : view->rect.y1;
    view->clip.sortTag = 2;
    // A rectangle wholly off the screen gives crossed bounds: x0 = 400 on a 320-wide screen leaves
    // x1 = 319. The clip pointer and origins then keep their former values.
    if (c.x1 < c.x0 || c.y1 < c.y0)
        return false;
    // The global points into the view itself, so the view must stay allocated while anything clips
    // through it.
    g_clipRect = &view->clip.bounds;
    g_xOrigin = view->xOrigin;
    g_yOrigin = view->yOrigin;
    return true;
}

void View_Render(View* view)
{
    if (!View_Enable(view))
        return;
    RenderQ_Reset();
    if ((view->flags & VIEW_CLEAR) && g_viewRectClear)
        g_viewRectClear(view->col, &view->clip.bounds);
    Scene_Render(view->scene, view->camera->camGroup, &view->clip);
    if (view->function)
        view->function(view);
    // The tag is the major key and depth the minor one. RenderQ_Render_Items walks from the last
    // entry back, so higher tags are drawn first and, within a tag, the farthest items.
    renderq_sort_bin(g_rqCount);

    g_selectedPoly = nullptr;
    g_selectedGroup = nullptr;
    // The pick point becomes absolute here; x carries UNIT_SHIFT fraction bits while y stays a
    // whole line.
    g_selectX = Shl32(Add32(view->rect.x0, view->xSelect), UNIT_SHIFT);
    g_selectY = Add32(view->rect.y0, view->ySelect);
    view->numPolys = g_rqCount;
    RenderQ_Render();
    view->selectedPoly = (Poly*)g_selectedPoly;
    view->selectedGroup = (Group*)g_selectedGroup;
    // Everything navigation needs of the pick, while polygon and group are known to exist.
    view->selectHit = view->selectedPoly != nullptr;
    view->selectObject = nullptr;
    if (view->selectHit)
    {
        // Without a group the plane's point is used as it stands; with one it is replaced by its
        // world position.
        view->selectPivot = view->selectedPoly->plane.pos;
        if (view->selectedGroup)
        {
            Transform_Apply(&view->selectedGroup->toWorld, &view->selectedPoly->plane.pos,
                            &view->selectPivot);
            view->selectObject = Pick_Object(view->selectedGroup, view->scene);
        }
    }

    View_Render_Overlay(view);
}

void View_Render_Overlay(View* view)
{
    if (view->overlay)
    {
        // Set again because rendering the scene may have left a narrower rectangle in force.
        g_clipRect = &view->clip.bounds;
        RenderQ_Reset();
        view->overlay(view);
        renderq_sort(g_rqCount);
        RenderQ_Render();
    }
}
