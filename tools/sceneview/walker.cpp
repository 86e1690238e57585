// Two skeletal figures of boxes: one walks along the x axis, carried forward by its
// animation's root advance, the other stands in its idle. Body parts, template and both
// animations are made here through animpack's library from the description below, written
// beside the world's files and read back through the resource table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "animlib.h"
#include "engine/anim.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/skeleton.h"
#include "extras.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"
#include "tools/partview/scene.h"
#include "walker.h"
#include "world.h"

namespace sceneview {

namespace {

// Angles in 1024ths of a turn: a leg swings 70 forward (-70, 954) and back. The legs, 56 long,
// step 48 in half a cycle, which the root's advance of 3 a frame covers in 16 frames.
const char* const WALKER = R"(
skeleton walker
part hips  -     hips.prt  pivot 0 55 0  radius 20
part chest hips  chest.prt pivot 0 6 0   radius 26
part head  chest head.prt  pivot 0 40 0  radius 12
part armL  chest arm.prt   pivot -19 36 0 radius 24
part armR  chest arm.prt   pivot 19 36 0  radius 24
part legL  hips  leg.prt   pivot -8 -2 0  radius 32
part legR  hips  leg.prt   pivot 8 -2 0   radius 32
end

anim walk
skeleton walker
frames 32
cyclic
advance 0 0 3
key legL 0  angles 954 0 0
key legL 16 angles 70 0 0
key legR 0  angles 70 0 0
key legR 16 angles 954 0 0
key armL 0  angles 60 0 0
key armL 16 angles 964 0 0
key armR 0  angles 964 0 0
key armR 16 angles 60 0 0
key hips 0  pos 0 51 0
key hips 8  pos 0 55 0
key hips 16 pos 0 51 0
key hips 24 pos 0 55 0
key chest 0 angles 8 0 0
end

anim idle
skeleton walker
frames 48
cyclic
key chest 0  pos 0 6 0
key chest 24 pos 0 8 0
key head 0   angles 0 0 0
key head 12  angles 0 40 0
key head 36  angles 0 984 0
key armL 0   angles 0 0 1018
key armL 24  angles 0 0 1012
key armR 0   angles 0 0 6
key armR 24  angles 0 0 12
end
)";

struct Box
{
    const char* file;
    Vec lo, hi; // corners in the body part's own frame: its pivot is the origin
    partview::Ramp ramp;
};

const Box BOXES[] = {
    {"hips.prt", {-12, -6, -7}, {12, 6, 7}, partview::BLUE},
    {"chest.prt", {-15, 0, -8}, {15, 38, 8}, partview::RED},
    {"head.prt", {-8, 0, -8}, {8, 16, 8}, partview::YELLOW},
    {"arm.prt", {-4, -40, -4}, {4, 0, 4}, partview::ORANGE},
    {"leg.prt", {-5, -51, -5}, {5, 0, 5}, partview::GREEN},
};

// Walks this far, then starts again from where it set out.
constexpr udword WALK_CYCLES = 6;
constexpr dword WALK_FRAMES = 32;
const Vec WALK_START = {-300, 0, -1000};
const Vec IDLE_AT = {60, 0, -900};

struct State
{
    Skeleton* walker = nullptr;
    Skeleton* idler = nullptr;
    Resource walk = 0, idle = 0;
} s_state;

Part* Make_Box(const Box& b)
{
    Part* part = Part_Make(6, 24, 8);
    for (dword i = 0; i < 8; i++)
        Vert_Set(part, i, i & 1 ? b.hi.x : b.lo.x, i & 2 ? b.hi.y : b.lo.y, i & 4 ? b.hi.z : b.lo.z,
                 i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const dword faces[6][4] = {{2, 3, 1, 0}, {7, 6, 4, 5}, {6, 2, 0, 4},
                               {3, 7, 5, 1}, {6, 7, 3, 2}, {0, 1, 5, 4}};
    const dword st[4][2] = {};
    Vec c = {(b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, (b.lo.z + b.hi.z) / 2};
    for (dword f = 0; f < 6; f++)
    {
        const Vert& p = part->verts[faces[f][0]];
        const Vert& q = part->verts[faces[f][2]];
        Vec out = {p.pos.x + q.pos.x - 2 * c.x, p.pos.y + q.pos.y - 2 * c.y,
                   p.pos.z + q.pos.z - 2 * c.z};
        partview::Add_Poly(part, f, POLY_GOURAUD, 0, 0, 4, faces[f], st, out,
                           partview::Colour(b.ramp, 30));
    }
    Scalar r = 0;
    for (const Vec& v : {b.lo, b.hi})
        r = std::max(r, std::abs(v.x) + std::abs(v.y) + std::abs(v.z));
    part->radius = r;
    return part;
}

// The figure's files, written into a directory of their own and renamed into place.
void Write_Figure(const std::string& dir)
{
    std::string why;
    bool ok = Write_Dir(dir, [&](const std::string& tmp) {
        bool ok = true;
        for (const Box& b : BOXES)
        {
            Part* part = Make_Box(b);
            ok = ok && Part_Save(part, (tmp + "/" + b.file).c_str());
            Safe_Free(part);
        }
        animpack::Description d = animpack::Parse(WALKER);
        animpack::SkeletonDesc skel = d.skeletons[0];
        // The template names its parts where they will lie once the directory is renamed.
        for (animpack::PartDesc& p : skel.parts)
            p.part = dir + "/" + p.part;
        animpack::Startup();
        ok = ok && animpack::Save_Skeleton(skel, tmp + "/walker.skl", &why);
        for (const animpack::AnimDesc& a : d.anims)
            ok = ok && animpack::Save_Anim(skel, a, tmp + "/" + a.name + ".ani", &why);
        animpack::Shutdown();
        return ok;
    });
    if (!ok)
        Safe_User_Abort("sceneview : cannot write the walking figure in %s %s\n", dir.c_str(),
                        why.c_str());
}

Skeleton* Stand(World* w, Resource tmpl, Vec at, dword ry)
{
    Skeleton* skel = Skeleton_Make(tmpl, nullptr);
    Vec zero = {0, 0, 0};
    Group_Connect(w->scene->tree, skel[0], &at, &zero);
    skel[0]->ry = ry;
    // Far from the lamp: an ambient floor of its own keeps it out of the dark.
    for (Skeleton* g = skel; *g; g++)
        (*g)->ambient = 64;
    return skel;
}

void Make(World* w)
{
    std::string dir = w->dir + "/walker";
    Write_Figure(dir);
    Resource tmpl = Resource_Add((dir + "/walker.skl").c_str());
    s_state.walk = Resource_Add((dir + "/walk.ani").c_str());
    s_state.idle = Resource_Add((dir + "/idle.ani").c_str());
    // A quarter turn about y: the walk's advance along the root's z axis goes along +x.
    s_state.walker = Stand(w, tmpl, WALK_START, 256);
    s_state.idler = Stand(w, tmpl, IDLE_AT, 512); // facing the walker's camera
    Anim_Assign(s_state.walk, s_state.walker, 0, 1);
    Anim_Assign(s_state.idle, s_state.idler, 0, 1);
}

void Update(World*, udword frame)
{
    if (frame > 0 && frame % (WALK_CYCLES * WALK_FRAMES) == 0)
        s_state.walker[0]->pos = WALK_START;
}

void Retire(World*)
{
    Skeleton_Retire(s_state.walker);
    Skeleton_Retire(s_state.idler);
    s_state = State{};
}

} // namespace

const Extra WALKER_EXTRA = {"walker", Make, Update, Retire};

Group* Walker_Root() { return s_state.walker ? s_state.walker[0] : nullptr; }
Group* Walker_Part(int element) { return s_state.walker ? s_state.walker[element + 1] : nullptr; }

void Walker_Camera(World* w) { Place_Camera(w, WALKER_START_POSITION); }

} // namespace sceneview
