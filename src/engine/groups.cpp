#include "engine/groups.h"

#include <cctype>
#include <cstring>

#include "engine/anim.h"
#include "engine/collide.h"
#include "engine/fixer.h"
#include "engine/loops.h"
#include "engine/mapgroup.h"
#include "engine/motion.h"
#include "engine/scene.h"
#include "engine/sound3d.h"
#include "render2d/math2d.h"
#include "render2d/renderq.h"
#include "render3d/effects.h"
#include "render3d/map.h"
#include "render3d/maplight.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "render3d/sprite3d.h"
#include "services/args.h"
#include "services/memory.h"
#include "services/safe.h"

Stack* g_groupStack = nullptr;
GroupFunc g_effectFn = nullptr;
// The clip and lights for groups that stand in no map cell; with a null clip such a group is
// passed over and only its children are tried.
ClipRect* g_viewClip = nullptr;
LightSet* g_viewLights = nullptr;

// Groups the collision walk is in or still has to visit. A callback may retire groups, its
// own among them; Group_Retire marks a watched group it retires so the walk never reads it
// again, and moves a watch on the sibling to come to the next one, so the siblings after a
// retired one still get their callbacks.
struct GroupWatch
{
    Group* g;
    bool retired;
    bool follow; // the sibling to come: follows to the next one when retired
    GroupWatch* prev;
};

// Innermost watch first. The records live in the stack frames of Group_Collisions, so each must be
// unlinked before its frame returns.
static GroupWatch* s_watches = nullptr;

void Group_Startup()
{
    // The pool holds 256 records unless a -groupStack setting gives another count.
    dword size = 256;
    Args_Get_Settings("-groupStack%d", &size);
    g_groupStack = Stack_Make("groupStack", size, sizeof(Group));
    g_viewClip = nullptr;
    g_effectFn = nullptr;
    s_watches = nullptr;
}

void Group_Shutdown()
{
    Stack_Retire(g_groupStack);
    g_groupStack = nullptr;
}

// Local rotation and translation: a local point p lands at (p - offset)·m + pos.
static void Build_To_Parent(Group* g)
{
    Transform* tp = &g->toParent;
    Matrix_From_Angles(g->rx, g->ry, g->rz, tp->m);
    const Unit* m = tp->m;
    const Vec* o = &g->offset;
    for (int j = 0; j < 3; j++)
    {
        dword turned =
            Sar32(Add32(Add32(Mul32(o->x, m[j]), Mul32(o->y, m[3 + j])), Mul32(o->z, m[6 + j])),
                  UNIT_SHIFT);
        (&tp->t.x)[j] = Sub32((&g->pos.x)[j], turned);
    }
}

Group* Group_Make(Resource part)
{
    Group* g = (Group*)Stack_Pop(g_groupStack);
    // Records are recycled, so the last user's links, flags and pointers must be wiped. The zeroed
    // toWorld also means that the first Group_Transform of a root placed at (100, 0, 0) reports a
    // move of (100, 0, 0).
    memset(g, 0, sizeof(Group));
    g->part = part;
    g->renderFlags = 0xFFFF;
    g->subTreeSize = 1;
    g->index = -1;
    g->pitch = 11025;
    g->volume = 127;
    g->priority = 256;
    g->maxBright = 255;
    Build_To_Parent(g);
    g->toWorld = g->toParent;
    return g;
}

void Group_Retire(Group* g)
{
    if (!g)
        return;
    for (GroupWatch* w = s_watches; w; w = w->prev)
        if (w->g == g)
        {
            if (w->follow)
                w->g = g->next;
            else
                w->retired = true;
        }
    if (g->parent)
        Group_Disconnect(g);
    Motion_Cancel(g, MOTION_POS);
    Motion_Cancel(g, MOTION_OFFSET);
    Motion_Cancel(g, MOTION_ANGLES);
    // A channel still playing would keep this record as its source after it is handed out again.
    if (g->flags & GROUP_SOUNDING)
        Sound_Stop(g);
    if (g->light)
    {
        Group_Light_Off(g);
        Light_Retire(g->light);
        g->light = nullptr;
    }
    for (Group* c = g->children; c;)
    {
        Group* next = c->next;
        Group_Retire(c);
        c = next;
    }
    Safe_Free(g->name);
    g->name = nullptr;
    Stack_Push(g, g_groupStack);
}

// stricmp order.
static int Name_Compare(const char* a, const char* b)
{
    for (;; a++, b++)
    {
        // The cast keeps characters above 127 from reaching tolower as negative numbers, for which
        // its result is undefined.
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

void Group_Name(Group* g, const char* name)
{
    if (!name)
        return;
    // Copied before the old name is freed, so a caller may pass the group's own current name.
    size_t len = strlen(name) + 1;
    char* copy = (char*)Safe_Msg_Malloc((udword)len, "Group_Name : %u bytes\n", (udword)len);
    memcpy(copy, name, len);
    if (!g->name)
    {
        g->name = copy;
        return;
    }
    // Named siblings are kept in order, so a rename takes the group out and inserts it again. The
    // parent is saved first because Group_Disconnect clears it.
    Group* parent = g->parent;
    Group_Disconnect(g);
    Safe_Free(g->name);
    g->name = copy;
    Group_Reconnect(parent, g);
}

word Group_Index(Group* g, word index)
{
    // Numbers the tree parent first. Starting at 0, a root with children A (which has a child A1)
    // and B gets root 0, A 1, A1 2, B 3, and 4 is returned, so a subtree occupies subTreeSize
    // consecutive indices.
    g->index = index;
    index = (word)(index + 1);
    for (Group* c = g->children; c; c = c->next)
        index = Group_Index(c, index);
    return index;
}

void Group_Subtree_Size(Group* g)
{
    if (!g)
        return;
    word size = 1;
    for (Group* c = g->children; c; c = c->next)
    {
        Group_Subtree_Size(c);
        size = (word)(size + c->subTreeSize);
    }
    g->subTreeSize = size;
}

void Group_Flags(Group* g, udword on, udword off)
{
    // A bit given in both masks ends up set. This changes bare bits only: setting GROUP_LIGHT_ON
    // this way links no light, which is the work of Group_Light_On.
    g->flags = (g->flags & ~off) | on;
    for (Group* c = g->children; c; c = c->next)
        Group_Flags(c, on, off);
}

void Group_Render_Flags(Group* g, uword on, uword off)
{
    g->renderFlags = (uword)((g->renderFlags & ~off) | on);
    for (Group* c = g->children; c; c = c->next)
        Group_Render_Flags(c, on, off);
}

void Group_Connect(Group* parent, Group* child, const Vec* pos, const Vec* offset)
{
    if (!child)
        return;
    // The placement is stored before linking, because joining a scene may switch on the group's
    // light, and that computes its world position at once.
    child->pos = *pos;
    child->offset = *offset;
    child->rx = child->ry = child->rz = 0;
    Group_Reconnect(parent, child);
}

void Group_Reconnect(Group* parent, Group* child)
{
    if (!child)
        return;
    // Checked before any link is touched. The walk starts at the parent itself, so connecting a
    // group to itself is caught too; a cycle would make the recursive walks endless.
    for (Group* p = parent; p; p = p->parent)
        if (p == child)
            Safe_Abort("Group_Reconnect : Attempted cyclic connection\n");
    Group_Disconnect(child);
    child->parent = parent;
    if (!parent)
    {
        child->next = child->prev = nullptr;
        return;
    }
    // Unnamed children stand first, newest first; named ones follow in name order.
    Group* before = nullptr; // the sibling the child goes after
    if (child->name)
    {
        Group* s = parent->children;
        // The walk passes unnamed siblings and smaller names. Adding "Head" to an unnamed child,
        // "arm" and "leg" stops at "leg" and leaves before at "arm". A name equal to an existing
        // one goes in front of it.
        while (s && (!s->name || Name_Compare(s->name, child->name) < 0))
        {
            before = s;
            s = s->next;
        }
    }
    Group* after = before ? before->next : parent->children;
    child->prev = before;
    child->next = after;
    if (before)
        before->next = child;
    else
        parent->children = child;
    if (after)
        after->prev = child;
    if (parent->scene)
        Group_Assign_Scene(child, parent->scene);
}

void Group_Disconnect(Group* child)
{
    if (!child || !child->parent)
        return;
    Group* parent = child->parent;
    if (child->prev)
        child->prev->next = child->next;
    else
        parent->children = child->next;
    if (child->next)
        child->next->prev = child->prev;
    child->parent = child->next = child->prev = nullptr;
    // The light leaves the old scene here, but GROUP_LIGHT_ON survives, so a later reconnect
    // lights it again.
    Group_Assign_Scene(child, nullptr);
}

void Group_Assign_Scene(Group* g, Scene* s)
{
    // Remembered up front, because Group_Light_Off clears the flag. The light has to be delinked
    // while g->scene still names the old scene, then linked through the new one; with a null scene
    // Group_Light_On only sets the flag.
    bool lightOn = g->light && (g->flags & GROUP_LIGHT_ON);
    if (lightOn && g->scene)
        Group_Light_Off(g);
    g->scene = s;
    if (lightOn)
        Group_Light_On(g);
    for (Group* c = g->children; c; c = c->next)
        Group_Assign_Scene(c, s);
}

bool Group_Ancestor(const Group* a, const Group* b)
{
    // A null ancestor stands for the world above all roots, so the answer is true. A group also
    // counts as its own ancestor.
    if (!a)
        return true;
    for (const Group* p = b; p; p = p->parent)
        if (p == a)
            return true;
    return false;
}

static uint32_t Isqrt(uint64_t n)
{
    uint32_t r = 0;
    // Tries each bit from the top down and keeps it if the square still fits, giving the root
    // rounded down: 17 gives 4. t stays below 2^32, so its square fits 64 bits.
    for (uint32_t bit = 1u << 31; bit; bit >>= 1)
    {
        uint64_t t = r | bit;
        if (t * t <= n)
            r = (uint32_t)t;
    }
    return r;
}

// The angle (0..1023) of the direction (c, s), which need not be of unit length.
static dword Angle_Of(dword c, dword s)
{
    // Angle_Find is given a cosine and sine scaled to UNIT_ONE, so the length is divided out: (3,
    // 4) has length 5 and becomes 3/5 and 4/5 of UNIT_ONE. Squares are taken at 64 bits to avoid
    // overflow.
    int64_t len = Isqrt((uint64_t)((int64_t)c * c + (int64_t)s * s));
    if (len == 0)
        return 0;
    return Angle_Find((Unit)((int64_t)c * UNIT_ONE / len), (Unit)((int64_t)s * UNIT_ONE / len));
}

void Group_Reparent(Group* child, Group* parent)
{
    if (!child)
        return;
    // The placement relative to the new parent that leaves the world transform where it is:
    // R = child's to-world rotation times the transpose of the parent's.
    Transform rel;
    // Works from the stored toWorld of the child and of the new parent, so both must be current
    // before the call.
    const Transform* w = &child->toWorld;
    if (parent)
        Transform_Relative(w, &parent->toWorld, &rel);
    else
        rel = *w;
    // Angles of Z·X·Y: row 2 is (cx·sy, -sx, cx·cy), m1 = -sz·cx and m4 = cz·cx.
    const Unit* m = rel.m;
    dword cx = (dword)Isqrt((uint64_t)((int64_t)m[6] * m[6] + (int64_t)m[8] * m[8]));
    dword rx, ry, rz;
    // The entries used in this branch all carry cx as a factor; when it is only a few units they
    // are too coarse to yield angles.
    if (cx > 16)
    {
        rx = Angle_Of(cx, Neg32(m[7]));
        ry = Angle_Of(m[8], m[6]);
        rz = Angle_Of(m[4], Neg32(m[1]));
    }
    else
    {
        // Looking straight along y: only rz + ry or rz - ry is defined; ry is taken as 0,
        // which leaves row 0 = (cz, 0, -sz·sx).
        rx = m[7] < 0 ? 256 : 768;
        ry = 0;
        // With ry at 0, m[2] is -sz when rx is 256 (sx = 1) and sz when rx is 768 (sx = -1), hence
        // the negation in the first case.
        rz = Angle_Of(m[0], m[7] < 0 ? Neg32(m[2]) : m[2]);
    }
    Group_Reconnect(parent, child);
    child->rx = rx;
    child->ry = ry;
    child->rz = rz;
    // Keep the pivot's offset; pos follows from the rebuilt rotation so that the origin stays.
    Matrix_From_Angles(rx, ry, rz, child->toParent.m);
    const Unit* n = child->toParent.m;
    const Vec* o = &child->offset;
    // Inverts Build_To_Parent, which subtracts the turned offset from pos. Unrotated, with rel.t.x
    // = 100 and offset.x = 10, pos.x becomes 110 and the rebuild returns 110 - 10 = 100.
    for (int j = 0; j < 3; j++)
        (&child->pos.x)[j] = Add32(
            (&rel.t.x)[j],
            Sar32(Add32(Add32(Mul32(o->x, n[j]), Mul32(o->y, n[3 + j])), Mul32(o->z, n[6 + j])),
                  UNIT_SHIFT));
    Build_To_Parent(child);
}

void Group_Update(Group* g)
{
    // Only static groups get this mark, on their first pass. The return skips the children as
    // well, so whatever hangs below a finished static group stands still until Group_Dynamic
    // clears the marks.
    if (g->flags & GROUP_UPDATE_DONE)
        return;
    if (g->flags & GROUP_STATIC)
        g->flags |= GROUP_UPDATE_DONE;
    // For an animated group that is not an animation root, motions are not stepped and toParent is
    // not built here; only Anim_Step_Group below acts on it.
    if (!g->anim || (g->flags & GROUP_ANIM_ROOT))
    {
        if (g->flags & GROUP_MOBILE)
            for (int i = 0; i < 3; i++)
                if (g->m[i])
                    Motion_Step(g->m[i]);
        Build_To_Parent(g);
    }
    if (g->anim)
        Anim_Step_Group(g);
    for (Group* c = g->children; c; c = c->next)
        Group_Update(c);
    // Runs last because the solver reads the toParent of the groups between the held one and the
    // root, which the loop above has just rebuilt.
    if (g->loop && g->loop->fixer)
        Fixer_Apply(g->loop->fixer);
}

static void Light_From_Group(Group* g)
{
    Light* light = g->light;
    light->worldPos = g->toWorld.t;
    // The normal is the group's local -y axis in world space, row 1 of its matrix negated; an
    // unturned group gives (0, -UNIT_ONE, 0).
    light->worldNormal.x = Neg32(g->toWorld.m[3]);
    light->worldNormal.y = Neg32(g->toWorld.m[4]);
    light->worldNormal.z = Neg32(g->toWorld.m[5]);
}

void Group_Transform(Group* g)
{
    if (g->flags & GROUP_TRANSFORM_DONE)
        return;
    if (g->flags & GROUP_STATIC)
        g->flags |= GROUP_TRANSFORM_DONE;
    Vec old = g->toWorld.t;
    // The parent's toWorld is taken as it stands, so a call on a subtree needs the groups above it
    // to be transformed already.
    if (g->parent)
        Transform_Compose(&g->toParent, &g->parent->toWorld, &g->toWorld);
    else
        g->toWorld = g->toParent;
    g->ownSphere.centre = g->toWorld.t;
    // ownSphere.radius comes from Render_Tree, so a group not drawn yet can have radius 0, which
    // Collision_Combine treats as empty.
    g->subTreeSphere = g->ownSphere;
    g->move.x = Sub32(g->toWorld.t.x, old.x);
    g->move.y = Sub32(g->toWorld.t.y, old.y);
    g->move.z = Sub32(g->toWorld.t.z, old.z);
    if (g->light)
        Light_From_Group(g);
    for (Group* c = g->children; c; c = c->next)
    {
        Group_Transform(c);
        Collision_Combine(&c->subTreeSphere, &g->subTreeSphere, &g->subTreeSphere);
    }
}

void Group_Translate(Group* g, const Vec* trans)
{
    // Shifts only the world positions. toParent, pos and the spheres keep their old values, so the
    // next Group_Transform that is not skipped computes toWorld afresh and drops the shift.
    g->toWorld.t.x = Add32(g->toWorld.t.x, trans->x);
    g->toWorld.t.y = Add32(g->toWorld.t.y, trans->y);
    g->toWorld.t.z = Add32(g->toWorld.t.z, trans->z);
    for (Group* c = g->children; c; c = c->next)
        Group_Translate(c, trans);
}

// Relinks a light as static or dynamic; a light that is off only changes its mark.
static void Light_Set_Static(Group* g, bool isStatic)
{
    bool on = (g->flags & GROUP_LIGHT_ON) != 0;
    // Delinked under its old mark, since Group_Light_Off chooses the static or dynamic routine by
    // LIGHT_STATIC.
    if (on)
        Group_Light_Off(g);
    if (isStatic)
        g->light->flags |= LIGHT_STATIC;
    else
        g->light->flags &= ~LIGHT_STATIC;
    if (on)
        Group_Light_On(g);
}

void Group_Static(Group* g)
{
    // Only marks the group: the next Group_Update and Group_Transform still run once, then set
    // their done bits.
    g->flags |= GROUP_STATIC;
    if (g->light && !(g->light->flags & LIGHT_STATIC))
        Light_Set_Static(g, true);
    for (Group* c = g->children; c; c = c->next)
        Group_Static(c);
}

void Group_Dynamic(Group* g)
{
    // The done bits go before the light is relinked, because Group_Light_On updates and transforms
    // the group and would otherwise be turned away.
    if (g->flags & GROUP_STATIC)
        g->flags &=
            ~(GROUP_STATIC | GROUP_TRANSFORM_DONE | GROUP_OCCUPANCY_DONE | GROUP_UPDATE_DONE);
    if (g->light && (g->light->flags & LIGHT_STATIC))
        Light_Set_Static(g, false);
    for (Group* c = g->children; c; c = c->next)
        Group_Dynamic(c);
}

void Group_Collisions(Group* g)
{
    GroupWatch self = {g, false, false, s_watches};
    s_watches = &self;
    if (g->collisionFunc && !(g->flags & GROUP_ATTACHED))
        g->collisionFunc(g);
    if (!self.retired)
    {
        // The sibling after the one being walked is watched too: a callback below may retire it.
        GroupWatch next = {g->children, false, true, &self};
        s_watches = &next;
        while (next.g)
        {
            Group* c = next.g;
            next.g = c->next;
            Group_Collisions(c);
        }
    }
    s_watches = self.prev;
}

void Group_Add_Light(Group* g, udword lightFlags, dword brightness, Scalar minRadius,
                     Scalar maxRadius, Scalar minAngle, Scalar maxAngle)
{
    // A group holds one light at most, so the old one is delinked and retired before its pointer
    // is replaced.
    Group_Remove_Light(g);
    g->light = Light_Make(lightFlags, 15, brightness, minRadius, maxRadius, minAngle, maxAngle);
    Group_Light_On(g);
}

void Group_Remove_Light(Group* g)
{
    if (!g->light)
        return;
    Group_Light_Off(g);
    Light_Retire(g->light);
    g->light = nullptr;
}

static bool Light_In_Set(const Light* light, const LightSet* set)
{
    for (; set; set = set->next)
        if (set->light == light)
            return true;
    return false;
}

void Group_Light_On(Group* g)
{
    // Set even without a scene or a light, so that Group_Assign_Scene can link the light once the
    // group joins a scene.
    g->flags |= GROUP_LIGHT_ON;
    if (!g->scene || !g->light)
        return;
    // The light takes its position from toWorld, which must be current before it is linked.
    Group_Update(g);
    Group_Transform(g);
    Light_From_Group(g);
    Scene* scene = g->scene;
    // Switching on a light that is on already must not link it twice.
    if (scene->map)
    {
        // In a map scene a non-null cellSet means already linked, which is why Group_Light_Off has
        // to clear it.
        if (!g->cellSet)
            g->cellSet = Light_Link(g->light, g->cell);
    }
    else if (!Light_In_Set(g->light, scene->activeLights))
        Light_Add_To_Set(g->light, &scene->activeLights);
}

void Group_Light_Off(Group* g)
{
    g->flags &= ~GROUP_LIGHT_ON;
    if (!g->scene || !g->light)
        return;
    if (g->scene->map)
    {
        if (g->light->flags & LIGHT_STATIC)
            Light_Delink_Static(g->cellSet);
        else
            Light_Delink_Dynamic(g->cellSet);
        // The entries have gone back to their pool.
        g->cellSet = nullptr;
        return;
    }
    Scene_Delink_Light(g->scene, g->light);
}

bool Group_Sound(Group* g, Resource sound)
{
    // A null sound plays again the one the group already has.
    if (sound)
        g->sound = sound;
    return Sound_Start(g, 1, nullptr, nullptr);
}

bool Group_Sound_CallBack(Group* g, Resource sound, dword loopCount, CallBackFunc callbackFn,
                          void* data)
{
    if (sound)
        g->sound = sound;
    return Sound_Start(g, loopCount, callbackFn, data);
}

void Group_Stop_Sound(Group* g) { Sound_Stop(g); }

void Group_Silence(Group* g)
{
    Sound_Stop(g);
    for (Group* c = g->children; c; c = c->next)
        Group_Silence(c);
}

void Group_Set_Effect_Fn(GroupFunc func) { g_effectFn = func; }

static Scalar Abs32(Scalar v) { return v < 0 ? Neg32(v) : v; }

static Scalar Max32(Scalar a, Scalar b) { return a > b ? a : b; }

// The radius of a sphere about the local origin holding the part. A sprite has no radius
// field: the reach of its rectangle along x plus that along y encloses it.
static Scalar Part_Radius(const Part* part)
{
    if (!(part->flags & PART_SPRITE))
        return part->radius;
    const Sprite* s = (const Sprite*)part;
    Scalar x = Max32(Abs32(s->xOffset), Abs32(Add32(s->xOffset, s->xSize)));
    Scalar y = Max32(Abs32(s->yOffset), Abs32(Sub32(s->yOffset, s->ySize)));
    // The sum is never less than the true corner distance and needs no square root. With xOffset
    // -8, xSize 16, yOffset 20 and ySize 24, x is 8, y is max(20, 4) = 20, and the radius is 28
    // against a corner at about 21.5.
    return Add32(x, y);
}

static void Render_Tree(Group* g, const Transform* cameraToWorld)
{
    // A cue is cleared as it starts, so it sounds once, when the render walk reaches the group.
    if (g->flags & GROUP_SOUND_CUE)
    {
        Sound_Start(g, 1, nullptr, nullptr);
        g->flags &= ~GROUP_SOUND_CUE;
    }
    ClipRect* clip;
    LightSet* lights;
    if (g->cell)
    {
        if (g->flags & GROUP_TRACK_RENDER_CELL)
        {
            // Parents are walked before their children, so the parent's render cell has already
            // been settled for this frame.
            if ((g->flags & GROUP_ATTACHED) && g->parent)
                g->renderCell = g->parent->renderCell;
            else
                Group_Find_Render_Cell(g);
        }
        // Clipped by the render cell, lit by the lights of the cell the group stands in.
        clip = g->renderCell ? g->renderCell->clip.get() : nullptr;
        lights = g->cell->lights;
    }
    else
    {
        clip = g_viewClip;
        lights = g_viewLights;
    }
    g_lightSet = lights;
    Light* light = g->light;
    bool drawn =
        (g->part || (light && (light->flags & LIGHT_AURA_RAYS)) || (g->flags & GROUP_EFFECT)) &&
        clip;
    if (drawn)
    {
        dword ambient = g_ambient;
        if (light)
        {
            // A group carrying a light is lit by it alone.
            g_ambient = light->brightness;
            g_lightSet = nullptr;
        }
        else if (g->flags & GROUP_FULL_LIGHTING)
            LightSet_Prepare_Full(g_lightSet, &g->toWorld);
        else
            LightSet_Prepare_Simple(g_lightSet, &g->toWorld);

        // Camera to local: V times the transpose of G, and the camera's position in G's frame.
        Transform_Relative(cameraToWorld, &g->toWorld, &g_camToLocal);
        g_currentGroup = g;

        if (g->part)
        {
            Part* part = Part_Get(g->part);
            // Stored for the next Group_Transform, which builds the sub-tree spheres from it.
            g->ownSphere.radius = Part_Radius(part);
            g_polyRenderFlags = g->renderFlags;
            g_clipRect = &clip->bounds;
            // Lower tags are drawn later: the part goes over its own cell's walls.
            ubyte bias = (g->flags & GROUP_SORT_BIAS_1)   ? 1
                         : (g->flags & GROUP_SORT_BIAS_2) ? 2
                                                          : 3;
            // With a cell tag of 40, the default bias gives 37 and GROUP_SORT_BIAS_1 gives 39, so
            // the default group is drawn later, over the biased one.
            g_sortTag = (ubyte)(clip->sortTag - bias);
            dword savedAmbient = g_ambient;
            ubyte savedRestrict = g_lightRestrict;
            // The group's ambient can only raise the level and maxBright can only lower the cap:
            // the default 255 never undercuts the starting 127. Both are put back after the part,
            // so children do not inherit them.
            if (g->ambient > g_ambient)
                g_ambient = g->ambient;
            if (g->maxBright < g_lightRestrict)
                g_lightRestrict = g->maxBright < 0 ? 0 : (ubyte)g->maxBright;
            Part_Render(part);
            g_polyRenderFlags = 0xFFFF;
            g_ambient = savedAmbient;
            g_lightRestrict = savedRestrict;
        }

        if ((g->flags & GROUP_EFFECT) && g_effectFn)
            g_effectFn(g);

        if (light && (g->flags & GROUP_LIGHT_ON) && (light->flags & (LIGHT_AURA_RAYS | LIGHT_AURA)))
        {
            g_clipRect = &clip->bounds;
            g_sortTag = (ubyte)(clip->sortTag - 3);
            if (!(light->flags & LIGHT_CONE))
            {
                // The group's origin in camera space.
                const Unit* m = g_camToLocal.m;
                Vec p = {Neg32(g_camToLocal.t.x), Neg32(g_camToLocal.t.y), Neg32(g_camToLocal.t.z)};
                Vec q;
                // Turns the negated camera position by the camera's axes, the rows of m. An
                // unturned camera at (0, 0, -50) in the group's frame sees the origin at (0, 0,
                // 50).
                for (int i = 0; i < 3; i++)
                    (&q.x)[i] = Sar32(Add32(Add32(Mul32(p.x, m[i * 3]), Mul32(p.y, m[i * 3 + 1])),
                                            Mul32(p.z, m[i * 3 + 2])),
                                      UNIT_SHIFT);
                dword bright = light->brightness;
                // Brightness 100 gives a peak of 228; 200 gives 328, which is held at 255, as the
                // ubyte cast would wrap it to 72.
                dword peak = Add32(bright, 128);
                Effects_Light_Aura(&q, Div32(bright, 2), (ubyte)(peak > 255 ? 255 : peak),
                                   (ubyte)light->colour, (light->flags & LIGHT_AURA_RAYS) != 0);
            }
        }
        // Restored before the children are walked, or the brightness of this group's light would
        // become their ambient.
        g_ambient = ambient;
    }
    for (Group* c = g->children; c; c = c->next)
        Render_Tree(c, cameraToWorld);
}

void Group_Render(Group* g, const Transform* cameraToWorld)
{
    // Every group's cap starts from the same limit, whatever was drawn before it.
    g_lightRestrict = 127;
    Render_Tree(g, cameraToWorld);
    g_lightRestrict = 127;
}

void Group_Part_Flags(Group* g, udword on, udword off)
{
    if (g->part)
    {
        // The marks are written into the part's polygons, not the group, so they show wherever the
        // same part is drawn. Only the low eight bits of the masks count.
        Part* part = Part_Get(g->part);
        // A sprite has no polygons to mark.
        if (!(part->flags & PART_SPRITE))
            for (dword i = 0; i < part->numPolys; i++)
            {
                Poly* poly = &part->polys[i];
                poly->flags = (ubyte)((poly->flags & ~(off & 0xFF)) | (on & 0xFF));
            }
    }
    for (Group* c = g->children; c; c = c->next)
        Group_Part_Flags(c, on, off);
}
