#include "world.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "drivers/native/shader.h"
#include "engine/camera.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "extras.h"
#include "render3d/lights.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"
#include "tools/partview/scene.h"

namespace sceneview {

using partview::Colour;

const StartPos START_POSITIONS[NUM_START_POSITIONS] = {
    {"front", {-60, 300, -620}, 40, 0},
    {"spot", {780, 330, -420}, 80, 950},
    {"lamp", {-720, 250, -490}, 44, 96},
    {"walker", {-120, 120, -1330}, 24, 0}, // the walking figure (walker.cpp)
};

namespace {

const char* const MODEL_FILES[NUM_MODELS] = {"floor.prt",    "pedestal.prt", "hub.prt", "bar.prt",
                                             "shortbar.prt", "weight.prt",   "lamp.prt"};
const char* const BRICK_FILE = "brick.tex";

// A box of half-sizes hx, hy, hz lit per corner.
Part* Make_Box(Scalar hx, Scalar hy, Scalar hz, ubyte colour)
{
    Part* part = Part_Make(6, 24, 8);
    for (dword i = 0; i < 8; i++)
        Vert_Set(part, i, i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz, i & 1 ? 1 : -1,
                 i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const dword faces[6][4] = {{2, 3, 1, 0}, {7, 6, 4, 5}, {6, 2, 0, 4},
                               {3, 7, 5, 1}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    const dword st[4][2] = {};
    for (dword f = 0; f < 6; f++)
    {
        const Vert& a = part->verts[faces[f][0]];
        const Vert& b = part->verts[faces[f][2]];
        Vec out = {a.pos.x + b.pos.x, a.pos.y + b.pos.y, a.pos.z + b.pos.z};
        partview::Add_Poly(part, f, POLY_GOURAUD, 0, 0, 4, faces[f], st, out, colour);
    }
    part->radius = hx + hy + hz;
    return part;
}

// A group under parent at pos, turning about its own origin.
Group* Add(Group* parent, Resource part, Vec pos)
{
    Group* g = Group_Make(part);
    Vec zero = {0, 0, 0};
    Group_Connect(parent, g, &pos, &zero);
    return g;
}

// A constant turn about the vertical axis, in angle units per frame.
void Spin(Group* g, dword perFrame)
{
    Motion_Set(g, MOTION_ANGLES | MOTION_VELOCITY, 0, perFrame << 14, 0);
}

// The group after g in pre-order within top's subtree, or null at its end.
Group* Next_In_Subtree(Group* g, Group* top)
{
    if (g->children)
        return g->children;
    for (; g != top; g = g->parent)
        if (g->next)
            return g->next;
    return nullptr;
}

std::string Path(const std::string& dir, const char* file) { return dir + "/" + file; }

bool Write_All(const std::string& tmp, const std::string& dir)
{
    if (!partview::Write_Page(Path(tmp, BRICK_FILE), partview::Brick_Page()))
        return false;
    Resource brick = Resource_Add(Path(tmp, BRICK_FILE).c_str());
    // Saved references name their files under "%root%", as the table lists them.
    char oldRoot[RES_PATH_SIZE];
    memcpy(oldRoot, g_rootPath, sizeof oldRoot);
    snprintf(g_rootPath, sizeof g_rootPath, "%s", tmp.c_str());
    Part* parts[NUM_MODELS] = {
        partview::Make_Stage(12, 40),
        partview::Make_Cube(brick),
        partview::Make_Ball(18, 4, 6, POLY_FLAT, Colour(partview::BLUE, 31)),
        Make_Box(150, 4, 4, Colour(partview::ORANGE, 28)),
        Make_Box(70, 3, 3, Colour(partview::PURPLE, 28)),
        partview::Make_Ball(16, 6, 10, POLY_GOURAUD, Colour(partview::GREEN, 31)),
        partview::Make_Ball(10, 4, 8, POLY_GOURAUD, Colour(partview::YELLOW, 31)),
    };
    bool ok = true;
    for (int i = 0; i < NUM_MODELS; i++)
    {
        ok = ok && Part_Save(parts[i], Path(tmp, MODEL_FILES[i]).c_str());
        Safe_Free(parts[i]);
    }
    memcpy(g_rootPath, oldRoot, sizeof oldRoot);
    FILE* fp = fopen(Path(tmp, "sceneview.res").c_str(), "w");
    if (!fp)
        return false;
    fprintf(fp, "sceneview.res\nroot : %s\n", dir.c_str());
    fprintf(fp, "1 : %%root%%/%s 0 -1\n", BRICK_FILE);
    dword r = 2;
    for (const char* f : MODEL_FILES)
        fprintf(fp, "%d : %%root%%/%s 0 -1\n", r++, f);
    return fclose(fp) == 0 && ok;
}

} // namespace

void Palette_And_Tables()
{
    partview::Palette_And_Tables();
    Shade_Init_Fog_Table();
}

bool Write_Files(const std::string& dir)
{
    // The table names the directory as its root, one word that leaves room for file names.
    if (dir.empty() || dir.size() >= RES_PATH_SIZE - 16 ||
        dir.find_first_of(" \t\r\n") != std::string::npos)
        return false;
    return Write_Dir(dir, [&](const std::string& tmp) { return Write_All(tmp, dir); });
}

bool Write_Dir(const std::string& dir, const std::function<bool(const std::string& tmp)>& fill)
{
    std::error_code err;
    std::string tmp = dir + ".tmp";
    std::filesystem::remove_all(tmp, err);
    std::filesystem::create_directories(tmp, err);
    bool ok = !err && fill(tmp);
    if (ok)
    {
        std::filesystem::remove_all(dir, err);
        std::filesystem::rename(tmp, dir, err);
        ok = !err;
    }
    if (!ok)
        std::filesystem::remove_all(tmp, err);
    return ok;
}

void Load(World* w, const std::string& dir)
{
    w->dir = dir;
    Resource_Shutdown();
    Resource_Startup();
    std::string table = Path(dir, "sceneview.res");
    Resource_Init_Table(table.c_str(), 1);
    for (int i = 0; i < NUM_MODELS; i++)
    {
        std::string file = "%root%/" + std::string(MODEL_FILES[i]);
        w->models[i] = Resource_Find(file.c_str());
        if (w->models[i] == 0)
            Safe_User_Abort("sceneview : %s missing from the table\n", MODEL_FILES[i]);
        Part_Get(w->models[i]);
    }
}

void Build(World* w)
{
    w->frame = 0;
    w->scene = Scene_Make();
    Scene* s = w->scene;
    s->flags |= SCENE_GRID;
    s->gridSpacing = 128;
    s->gridSize = 4;
    s->gridOrigin = {-220, 0, 40};
    Group* root = s->tree;
    const Resource* m = w->models;

    // The mobile: a hub turning one way, its long bar carrying two joints that turn their
    // short bars at their own rates, a weight at each end of those. Far from the lamp, it
    // is kept out of the dark by an ambient floor of its own.
    w->mobile = Add(root, m[HUB], {-40, 330, 160});
    Spin(w->mobile, 3);
    Group* bar = Add(w->mobile, m[BAR], {0, -30, 0});
    const dword rates[2] = {-7, 5};
    for (int k = 0; k < 2; k++)
    {
        Group* joint = Add(bar, m[SHORT_BAR], {k ? 150 : -150, -70, 0});
        Spin(joint, rates[k]);
        w->joints[k] = joint;
        for (int e = 0; e < 2; e++)
            Add(joint, m[WEIGHT], {e ? 70 : -70, -40, 0});
    }
    for (Group* g = w->mobile; g; g = Next_In_Subtree(g, w->mobile))
        g->ambient = 56;

    // The lamp goes round the pedestal on its carrier; its light lights the others and
    // shows its aura with the streak.
    w->pedestal = Add(root, m[PEDESTAL], {-420, 26, -40});
    Group_Static(w->pedestal);
    w->carrier = Add(root, 0, {-420, 0, -40});
    Spin(w->carrier, 6);
    w->lamp = Add(w->carrier, m[LAMP], {190, 120, 0});
    Group_Add_Light(w->lamp, LIGHT_AURA_RAYS, 110, 60, 760, 0, 0);
    w->lamp->light->colour = Colour(partview::YELLOW, 31);

    // The cone light hangs over the floor, pointing down.
    Group* floor = Add(root, m[FLOOR], {560, 0, 60});
    // Lit per corner with the cone's own test, so that its pool shows.
    floor->flags |= GROUP_FULL_LIGHTING;
    w->spot = Add(root, 0, {560, 300, 60});
    Group_Add_Light(w->spot, LIGHT_CONE, 120, 240, 520, 30, 70);

    g_ambient = 20;
    w->camera = Camera_Make();
    w->view = View_Make(0, 0, 320, 200);
    w->view->col = Colour(partview::BLUE, 2);
    View_Assign_Scene(w->view, s);
    View_Assign_Camera(w->view, w->camera);
    Place_Camera(w, 0);
    for (int i = 0; i < NUM_EXTRAS; i++)
        EXTRAS[i]->make(w);
}

void Place_Camera(World* w, int start)
{
    const StartPos& p = START_POSITIONS[start];
    Group* g = w->camera->camGroup;
    g->pos = p.pos;
    g->rx = p.rx;
    g->ry = p.ry;
    g->rz = 0;
    g_camSpeed = 0;
    g_camSelect = false;
    g_camSelectGroup = nullptr;
}

void Frame(World* w)
{
    Camera_Navigate(w->camera, w->view);
    for (int i = 0; i < NUM_EXTRAS; i++)
        if (EXTRAS[i]->update)
            EXTRAS[i]->update(w, w->frame);
    View_Render(w->view);
    w->frame++;
}

void Unload(World* w)
{
    for (int i = NUM_EXTRAS - 1; i >= 0; i--)
        if (EXTRAS[i]->retire)
            EXTRAS[i]->retire(w);
    View_Retire(w->view);
    Scene_Retire(w->scene);
    Camera_Retire(w->camera);
    w->view = nullptr;
    w->scene = nullptr;
    w->camera = nullptr;
}

} // namespace sceneview
