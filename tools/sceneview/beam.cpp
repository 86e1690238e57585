// The cone light's beam: an additive cone effect from the lamp down toward the floor, drawn
// through the group's effect hook while the light is on.
#include "engine/groups.h"
#include "extras.h"
#include "render3d/effects.h"
#include "render3d/math3d.h"
#include "world.h"

namespace sceneview {

namespace {

constexpr Scalar BEAM_LENGTH = 260;

void Draw_Beam(Group* g)
{
    if (!(g->flags & GROUP_LIGHT_ON) || !g_viewClip)
        return;
    // The light shines along its group's negative y axis.
    Vec top = {0, 0, 0}, bottom = {0, -BEAM_LENGTH, 0};
    Vec p0, p1;
    Transform_To_Camera(&top, &p0);
    Transform_To_Camera(&bottom, &p1);
    g_clipRect = &g_viewClip->bounds;
    g_sortTag = (ubyte)(g_viewClip->sortTag - 3);
    Effects_Light_Cone(&p0, &p1, 6, 90, 36);
}

void Make(World* w)
{
    w->spot->flags |= GROUP_EFFECT;
    Group_Set_Effect_Fn(Draw_Beam);
}

void Retire(World*) { Group_Set_Effect_Fn(nullptr); }

} // namespace

const Extra BEAM_EXTRA = {"beam", Make, nullptr, Retire};

} // namespace sceneview
