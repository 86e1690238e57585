/*
 * Shows one object from a resource table given by path: a turning model, or a skeleton that may
 * play an animation in a loop. Imported_Load restarts the resource system on that table, builds a
 * scene, view and camera, and renders once to measure the object and place camera and light.
 * Imported_Frame then runs once per frame, and Imported_Unload takes the scene, view and camera
 * down. Loading changes state of the whole process: the working directory, the resource table and
 * the lighting and camera globals.
 */
#include "imported.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "drivers/native/shader.h"
#include "engine/anim.h"
#include "engine/camera.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "render3d/lights.h"
#include "render3d/part.h"
#include "services/resource.h"

namespace fs = std::filesystem;

namespace sceneview {

namespace {

// The range tests come first so that the size lookup only sees an id within the table.
bool Has(Resource r) { return r > 0 && r < g_numResources && Resource_Find_Size(r) > 0; }

// The middle of the object's groups and how far it reaches from there, seen after one pose.
double Reach(Imported* im, double centre[3])
{
    View_Render(im->view);
    // The walk below starts at this group and covers its descendants, not its siblings.
    Group* root = im->model ? im->model : im->skel[1];
    std::vector<Group*> all, todo = {root};
    while (!todo.empty())
    {
        Group* g = todo.back();
        todo.pop_back();
        all.push_back(g);
        for (Group* c = g->children; c; c = c->next)
            todo.push_back(c);
    }
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (Group* g : all)
        for (int i = 0; i < 3; i++)
        {
            // Reads t as an array, so x, y and z must stay adjacent and in this order.
            lo[i] = std::min(lo[i], (double)(&g->toWorld.t.x)[i]);
            hi[i] = std::max(hi[i], (double)(&g->toWorld.t.x)[i]);
        }
    for (int i = 0; i < 3; i++)
        centre[i] = (lo[i] + hi[i]) / 2;
    // Never below 1, so a lone group with no radius still gives the camera a distance and the
    // light a range.
    double reach = 1;
    for (Group* g : all)
    {
        double dx = g->toWorld.t.x - centre[0], dy = g->toWorld.t.y - centre[1],
               dz = g->toWorld.t.z - centre[2];
        // A group 30 and 40 off the centre on two axes with radius 10 reaches 50 + 10 = 60.
        reach = std::max(reach, std::sqrt(dx * dx + dy * dy + dz * dz) + g->ownSphere.radius);
    }
    return reach;
}

} // namespace

bool Imported_Load(Imported* im, const ImportedOptions& opt, std::string* why)
{
    im->opt = opt;
    std::error_code ec;
    // Both paths are made absolute before the chdir below, which would otherwise change what a
    // relative path means.
    fs::path table = fs::absolute(opt.table, ec);
    fs::path colours = fs::absolute(opt.colours, ec);
    if (!fs::is_regular_file(table, ec))
    {
        *why = "no table " + opt.table;
        return false;
    }
    if (!fs::is_regular_file(colours, ec))
    {
        *why = "no colour resource " + opt.colours;
        return false;
    }
    // The table's root "." is its own folder.
    if (chdir(table.parent_path().c_str()) != 0)
    {
        *why = "cannot enter " + table.parent_path().string();
        return false;
    }
    // Resource ids from an earlier table mean nothing after this restart.
    Resource_Shutdown();
    Resource_Startup();
    std::string name = table.filename().string();
    Resource_Init_Table(name.data(), 0);
    Resource c = Resource_Add(colours.c_str());
    if (!Shader_Load(c))
    {
        *why = "cannot read the colour resource " + opt.colours;
        return false;
    }
    // An id of 0 means not asked for and is skipped. If a model is given it wins, though the
    // skeleton and animation ids must still exist.
    for (Resource r : {opt.model, opt.skeleton, opt.anim})
        if (r && !Has(r))
        {
            *why = "resource " + std::to_string(r) + " is not in " + opt.table;
            return false;
        }

    im->scene = Scene_Make();
    g_ambient = 24;
    g_lightRestrict = 150;
    Light_Set_Horizon(60000, 80000);
    if (opt.model)
    {
        Part_Get(opt.model);
        im->model = Group_Make(opt.model);
        Group_Flags(im->model, GROUP_FULL_LIGHTING, 0);
        Scene_Add_Group(im->scene, im->model);
    }
    else
    {
        im->skel = Skeleton_Make(opt.skeleton, nullptr);
        Scene_Add_Group(im->scene, im->skel[0]);
        if (opt.anim)
            Anim_Assign(opt.anim, im->skel, 0, 1);
    }
    im->camera = Camera_Make();
    im->view = View_Make(0, 0, 320, 200);
    im->view->col = 62;
    View_Assign_Scene(im->view, im->scene);
    View_Assign_Camera(im->view, im->camera);

    // The camera stands back 2.6 times the object's reach, looking down a little at its
    // middle (the tangent of its pitch is a quarter), and the light over its shoulder.
    double at[3];
    // Reach renders the view, so the scene and camera must already be assigned; the camera needs
    // no place yet.
    double reach = Reach(im, at);
    Group* cam = im->camera->camGroup;
    double d = reach * 2.6;
    // Angles run 1024 to a turn: a yaw of 256 is a quarter turn and puts the camera on the
    // negative x side, looking along positive x.
    double yaw = opt.yaw * 2 * M_PI / 1024;
    cam->pos = {(Scalar)std::lround(at[0] - std::sin(yaw) * d),
                (Scalar)std::lround(at[1] + d * 0.25),
                (Scalar)std::lround(at[2] - std::cos(yaw) * d)};
    cam->ry = opt.yaw;
    // 40 of 1024 is about 14 degrees, whose tangent is the 0.25 used for the height above; change
    // the two together.
    cam->rx = 40;
    cam->rz = 0;
    // These globals outlive a camera, so speed or a selection left from before is cleared.
    g_camSpeed = 0;
    g_camSelect = false;
    g_camSelectGroup = nullptr;
    im->light = Group_Make(0);
    // Both distances grow with the object, so a reach of 100 gives 400 and 900 and small and large
    // objects are lit alike.
    Group_Add_Light(im->light, 0, 150, (Scalar)(reach * 4), (Scalar)(reach * 9), 0, 0);
    im->light->pos = {(Scalar)std::lround(cam->pos.x + reach),
                      (Scalar)std::lround(cam->pos.y + reach * 2), cam->pos.z};
    Scene_Add_Group(im->scene, im->light);
    return true;
}

void Imported_Frame(Imported* im)
{
    Camera_Navigate(im->camera, im->view);
    // The mask wraps the angle (1022 + 3 becomes 1), and a full turn takes about 341 frames.
    if (im->model)
        im->model->ry = (im->model->ry + 3) & 1023;
    if (im->skel)
    {
        // On the spot: the root's travel is taken back before it is drawn.
        im->skel[0]->pos = {0, 0, 0};
        // Assigning the animation again once it has ended makes it loop.
        if (im->opt.anim && Anim_Ended(im->skel[1]))
            Anim_Assign(im->opt.anim, im->skel, 0, 1);
    }
    View_Render(im->view);
    im->frame++;
}

// The view goes first because it refers to the scene and camera. The null tests allow a call after
// a load that failed early, and the reset at the end allows a second call.
void Imported_Unload(Imported* im)
{
    if (im->view)
        View_Retire(im->view);
    if (im->scene)
        Scene_Retire(im->scene);
    if (im->camera)
        Camera_Retire(im->camera);
    *im = Imported{};
}

} // namespace sceneview
