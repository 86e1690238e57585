/*
 * Builds small trees of groups and checks what the scene graph does with them: placement, sibling
 * order, flags, lights, motions and the collision walk. A frame has two steps, first Group_Update,
 * which builds each toParent from position, pivot and angles, then Group_Transform, which composes
 * toWorld down the tree. Tests that look only at toParent run the first alone. Retiring a group
 * takes its whole subtree with it, so a test normally ends by retiring its root. Rotations are
 * fixed point with 16384 for 1, and a full turn is 1024 angle units.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/group_fixture.h"
#include "render3d/map.h"
#include "services/memory.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// Group records are reused from a pool, so each start value has to be set by Group_Make rather
// than be left from the last user.
TEST_F(GroupTest, NewGroupHasIdentityPlacementAndItsStartValues)
{
    Group* g = Group_Make(7);
    const Unit identity[9] = {16384, 0, 0, 0, 16384, 0, 0, 0, 16384};
    for (int i = 0; i < 9; i++)
    {
        EXPECT_EQ(g->toParent.m[i], identity[i]) << i;
        EXPECT_EQ(g->toWorld.m[i], identity[i]) << i;
    }
    // The OR is zero only if all three coordinates are.
    EXPECT_EQ(g->toParent.t.x | g->toParent.t.y | g->toParent.t.z, 0);
    EXPECT_EQ(g->toWorld.t.x | g->toWorld.t.y | g->toWorld.t.z, 0);
    EXPECT_EQ(g->part, 7);
    EXPECT_EQ(g->index, -1);
    EXPECT_EQ(g->subTreeSize, 1);
    EXPECT_EQ(g->renderFlags, 0xFFFF);
    EXPECT_EQ(g->pitch, 11025);
    EXPECT_EQ(g->volume, 127);
    EXPECT_EQ(g->priority, 256);
    EXPECT_EQ(g->maxBright, 255);
    EXPECT_EQ(g->flags, 0u);
    EXPECT_EQ(g->userFlags, 0);
    EXPECT_EQ(g->ambient, 0);
    EXPECT_TRUE(!g->parent && !g->children && !g->next && !g->prev && !g->light && !g->name &&
                !g->scene && !g->loop && !g->m[0] && !g->m[1] && !g->m[2]);
    Group_Retire(g);
}

// The translation is pos minus the turned offset, so that the pivot, and not the origin, lands on
// pos. In the third case the quarter turn takes the offset (0, 10, 0) to (0, 0, 10), and (5, 6, 7)
// becomes (5, 6, -3). In the second the half turn takes (100, 0, 0) to (-100, 0, 0), which gives
// +100.
TEST_F(GroupTest, LocalTransformFollowsAnglesAndPivot)
{
    struct Case
    {
        Vec pos, offset;
        dword rx, ry, rz;
        // Each row is one local axis seen in the parent: after a quarter turn about x the second
        // row, local y, reads (0, 0, 1).
        Unit m[9];
        Vec t;
        const char* what;
    };
    const Case cases[] = {
        {{0, 0, 0},
         {0, 0, 0},
         256,
         0,
         0,
         {16384, 0, 0, 0, 0, 16384, 0, -16384, 0},
         {0, 0, 0},
         "quarter turn about x: y goes to +z"},
        {{0, 0, 0},
         {100, 0, 0},
         0,
         0,
         512,
         {-16384, 0, 0, 0, -16384, 0, 0, 0, 16384},
         {100, 0, 0},
         "half turn about an offset pivot: the pivot stays at the parent's origin"},
        {{5, 6, 7},
         {0, 10, 0},
         256,
         0,
         0,
         {16384, 0, 0, 0, 0, 16384, 0, -16384, 0},
         {5, 6, -3},
         "the pivot lands on pos"},
        // Only the low 10 bits of an angle count.
        {{0, 0, 0},
         {0, 0, 0},
         256 + 1024,
         0,
         0,
         {16384, 0, 0, 0, 0, 16384, 0, -16384, 0},
         {0, 0, 0},
         "angles wrap at 1024"},
    };
    for (const Case& c : cases)
    {
        Group* g = Group_Make(0);
        g->pos = c.pos;
        g->offset = c.offset;
        g->rx = c.rx;
        g->ry = c.ry;
        g->rz = c.rz;
        Group_Update(g);
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(g->toParent.m[i], c.m[i]) << c.what << ", element " << i;
        EXPECT_EQ(g->toParent.t.x, c.t.x) << c.what;
        EXPECT_EQ(g->toParent.t.y, c.t.y) << c.what;
        EXPECT_EQ(g->toParent.t.z, c.t.z) << c.what;
        Group_Retire(g);
    }
}

// The child's local (100, 0, 0) becomes (0, 0, -100) under the turned root, and the root's
// position is added to that.
TEST_F(GroupTest, WorldTransformComposesWithTheParentAndGrowsTheSubtreeSphere)
{
    Group* root = Group_Make(0);
    root->pos = {1000, 0, 0};
    root->ry = 256; // local x maps to -z
    Group* child = Child(root, 100, 0, 0);
    child->ownSphere.radius = 10;
    Frame(root);
    EXPECT_EQ(child->toWorld.t.x, 1000);
    EXPECT_EQ(child->toWorld.t.y, 0);
    EXPECT_EQ(child->toWorld.t.z, -100);
    EXPECT_EQ(child->move.z, -100) << "the first transform moves the origin from 0";
    // The root's own sphere is empty, so its subtree sphere is the child's.
    EXPECT_EQ(root->subTreeSphere.radius, 10);
    // Subtree spheres lie in world space, so the centre is the child's world position rather than
    // its place under the root.
    EXPECT_EQ(root->subTreeSphere.centre.z, -100);
    // Nothing has moved since the last frame. move is the change of world position from one
    // transform to the next, so it falls back to 0.
    Frame(root);
    EXPECT_EQ(child->move.z, 0);
    Group_Retire(root);
}

// The check has to come before any link is changed: a cycle would make every walk of the tree
// endless. Both forms are tried, a group under its own grandchild and a group under itself.
TEST_F(GroupTest, ConnectingUnderItselfOrADescendantIsFatal)
{
    Group* a = Group_Make(0);
    Group* b = Child(a);
    Group* c = Child(b);
    const std::string text = Engine_Error_Text("Group_Reconnect : Attempted cyclic connection\n");
    EXPECT_EQ(Fatal_Text([&] { Group_Reconnect(c, a); }), text);
    EXPECT_EQ(Fatal_Text([&] { Group_Reconnect(a, a); }), text);
    EXPECT_EQ(c->parent, b) << "nothing was changed before the stop";
    EXPECT_EQ(a->parent, nullptr);
    Group_Retire(a);
}

TEST_F(GroupTest, SiblingsStandUnnamedNewestFirstThenByNameWithoutRegardToCase)
{
    Group* root = Group_Make(0);
    Group* b = Named(root, "b");
    Group* A = Named(root, "A");
    Group* c = Named(root, "c");
    // Added as b, A, c, so one goes in front of the list and one at its end.
    EXPECT_EQ(Children(root), (std::vector<Group*>{A, b, c}));
    Group* u1 = Child(root);
    // Unnamed groups go to the head of the list, before all the named ones, and the newest of them
    // comes first.
    Group* u2 = Child(root);
    EXPECT_EQ(Children(root), (std::vector<Group*>{u2, u1, A, b, c}));
    EXPECT_EQ(u2->prev, nullptr);
    EXPECT_EQ(c->prev, b);

    // Renaming a named group moves it to its sorted place; a first name leaves it alone.
    Group_Name(A, "d");
    // A has been taken out from between u1 and b and put in again behind c.
    EXPECT_EQ(Children(root), (std::vector<Group*>{u2, u1, b, c, A}));
    Group_Name(u1, "a");
    EXPECT_EQ(Children(root), (std::vector<Group*>{u2, u1, b, c, A}));
    EXPECT_STREQ(A->name, "d");

    // Each link both ways after all the moves.
    for (Group* g = root->children; g; g = g->next)
    {
        EXPECT_EQ(g->parent, root);
        if (g->next)
        {
            // The moves above relink the list at its head, in the middle and at its end; a back
            // link missed by one of them shows here.
            EXPECT_EQ(g->next->prev, g);
        }
    }
    Group_Retire(root);
}

TEST_F(GroupTest, IndexSizeAndFlagsWalkTheSubtreeInPreOrder)
{
    Group* root = Group_Make(0);
    Group* b = Named(root, "b");
    Group* a = Named(root, "a");
    Group* a1 = Child(a);
    Group* a2 = Child(a);
    // Group_Index hands out numbers from the given start and returns the next free one: 10 for the
    // root, five groups, so 15.
    EXPECT_EQ(Group_Index(root, 10), 15);
    EXPECT_EQ(root->index, 10);
    EXPECT_EQ(a->index, 11);
    EXPECT_EQ(a2->index, 12) << "the newest unnamed child stands first";
    EXPECT_EQ(a1->index, 13);
    EXPECT_EQ(b->index, 14);
    Group_Subtree_Size(root);
    EXPECT_EQ(root->subTreeSize, 5);
    EXPECT_EQ(a->subTreeSize, 3);
    // The second argument holds the flags to set, the third those to clear, both over the whole
    // subtree. The next call therefore changes a, a1 and a2 and leaves the root and b with
    // GROUP_EFFECT.
    Group_Flags(root, GROUP_EFFECT, 0);
    Group_Flags(a, GROUP_SORT_BIAS_1, GROUP_EFFECT);
    EXPECT_EQ(root->flags, GROUP_EFFECT);
    EXPECT_EQ(b->flags, GROUP_EFFECT);
    EXPECT_EQ(a1->flags, GROUP_SORT_BIAS_1);
    // Only clears: 0xFFFF without 0x00F0 leaves 0xFF0F.
    Group_Render_Flags(root, 0, 0x00F0);
    EXPECT_EQ(a2->renderFlags, 0xFF0F);
    Group_Retire(root);
}

TEST_F(GroupTest, StaticGroupKeepsItsTransformUntilMadeDynamic)
{
    Group* root = Group_Make(0);
    Group* g = Child(root, 10, 0, 0);
    Group* child = Child(g, 1, 0, 0);
    // Being static does not stop the first frame. That frame computes the transforms once and then
    // sets the done flags, which make later frames pass the group by.
    Group_Static(g);
    Frame(root);
    EXPECT_EQ(child->toWorld.t.x, 11);
    EXPECT_EQ(g->flags & (GROUP_UPDATE_DONE | GROUP_TRANSFORM_DONE),
              GROUP_UPDATE_DONE | GROUP_TRANSFORM_DONE);

    // Both changes are stored but have no effect while the latch holds, not even the child's,
    // although the child itself was never made static.
    g->pos.x = 50;
    child->pos.x = 2;
    Frame(root);
    EXPECT_EQ(g->toWorld.t.x, 10);
    EXPECT_EQ(child->toParent.t.x, 1) << "the latch skips the whole subtree";
    EXPECT_EQ(child->toWorld.t.x, 11);

    // Clears the done flags along with the static one; if one of them stayed, the group would keep
    // its old transform. The next frame then picks up both stored positions, 50 and 50 + 2.
    Group_Dynamic(g);
    EXPECT_EQ(g->flags &
                  (GROUP_STATIC | GROUP_UPDATE_DONE | GROUP_TRANSFORM_DONE | GROUP_OCCUPANCY_DONE),
              0u);
    Frame(root);
    EXPECT_EQ(g->toWorld.t.x, 50);
    EXPECT_EQ(child->toWorld.t.x, 52);
    Group_Retire(root);
}

// Group_Translate adds only to the world positions, 10 + 100 = 110 and 33 + 300 = 333. The next
// frame builds them anew from pos, so the shift is gone unless it is applied again.
TEST_F(GroupTest, TranslateMovesWorldPositionsOfTheSubtreeUntilTheNextTransform)
{
    Group* root = Group_Make(0);
    Group* g = Child(root, 10, 20, 30);
    Group* child = Child(g, 1, 2, 3);
    Frame(root);
    Vec by = {100, -200, 300};
    Group_Translate(g, &by);
    EXPECT_EQ(g->toWorld.t.x, 110);
    EXPECT_EQ(g->toWorld.t.y, -180);
    EXPECT_EQ(child->toWorld.t.z, 333);
    EXPECT_EQ(root->toWorld.t.x, 0);
    EXPECT_EQ(g->pos.x, 10) << "placement is not touched";
    Frame(root);
    EXPECT_EQ(child->toWorld.t.x, 11);
    EXPECT_EQ(child->toWorld.t.z, 33);
    Group_Retire(root);
}

TEST_F(GroupTest, MoveGroupStepsAlongItsOwnAxes)
{
    Group* g = Group_Make(0);
    g->ry = 256; // local x points along -z of the parent, local z along +x
    // The update comes before the move so that toParent already holds the quarter turn.
    Group_Update(g);
    // 10 along local x is -10 in the parent's z and 5 along local z is +5 in its x, which gives
    // (5, 0, -10).
    Motion_Move_Group(g, 10, 0, 5);
    EXPECT_EQ(g->pos.x, 5);
    EXPECT_EQ(g->pos.y, 0);
    EXPECT_EQ(g->pos.z, -10);
    Group_Retire(g);
}

// The group has to find new angles and a new position that give the same world transform under
// another parent. World matrices are compared and not rx, ry and rz, because different triples of
// angles can describe the same turn.
TEST_F(GroupTest, ReparentKeepsTheWorldPlacement)
{
    struct Case
    {
        dword from[3], to[3], own[3];
        bool toRoot;
        const char* what;
    };
    const Case cases[] = {
        {{0, 128, 0}, {64, 0, 300}, {0, 0, 100}, false, "between two turned parents"},
        {{900, 40, 7}, {10, 500, 1000}, {200, 300, 400}, false, "all three angles"},
        {{0, 0, 0}, {0, 0, 0}, {256, 100, 50}, false, "looking straight along y"},
        {{0, 300, 0}, {0, 0, 0}, {30, 0, 0}, true, "out to the root"},
    };
    for (const Case& c : cases)
    {
        Group* root = Group_Make(0);
        Group* from = Child(root, 100, 0, 0);
        from->rx = c.from[0], from->ry = c.from[1], from->rz = c.from[2];
        Group* to = Child(root, -50, 30, 200);
        to->rx = c.to[0], to->ry = c.to[1], to->rz = c.to[2];
        Group* g = Child(from, 40, 10, -20);
        // A pivot away from the origin makes the new position depend on the new angles as well.
        g->offset = {5, 0, 0};
        g->rx = c.own[0], g->ry = c.own[1], g->rz = c.own[2];
        Frame(root);
        // Copied now, because the frame after the move overwrites toWorld.
        Transform before = g->toWorld;
        Group_Reparent(g, c.toRoot ? root : to);
        EXPECT_EQ(g->parent, c.toRoot ? root : to) << c.what;
        Frame(root);
        // One angle unit is about 100 in a matrix element (16384 * 2π / 1024), so 300 leaves room
        // for roughly three units of rounding.
        for (int i = 0; i < 9; i++)
            EXPECT_NEAR(g->toWorld.m[i], before.m[i], 300) << c.what << ", element " << i;
        // Angles are whole units and each transform rounds down: a few units of drift.
        EXPECT_NEAR(g->toWorld.t.x, before.t.x, 4) << c.what;
        EXPECT_NEAR(g->toWorld.t.y, before.t.y, 4) << c.what;
        EXPECT_NEAR(g->toWorld.t.z, before.t.z, 4) << c.what;
        Group_Retire(root);
    }
}

TEST_F(GroupTest, LightSwitchedOnWithoutASceneIsLinkedWhenTheSceneComes)
{
    Group* root = Group_Make(0);
    root->scene = &scene;
    Group* g = Group_Make(0);
    g->pos = {10, 20, 30};
    g->rx = 256;
    // Adding a light also switches it on, which at this point can only set the flag.
    Group_Add_Light(g, 0, 100, 0, 1000, 0, 0);
    EXPECT_TRUE(g->flags & GROUP_LIGHT_ON);
    EXPECT_EQ(scene.activeLights, nullptr) << "no scene: only the wish is kept";

    Vec zero = {0, 0, 0};
    Group_Connect(root, g, &g->pos, &zero); // connect clears the angles
    g->rx = 256;
    // The scene is taken over from the new parent, and with it the light whose flag was already
    // set enters the scene's list.
    EXPECT_EQ(g->scene, &scene);
    ASSERT_EQ(Set_Size(scene.activeLights), 1);
    EXPECT_EQ(scene.activeLights->light, g->light);
    EXPECT_EQ(g->light->colour, 15);
    EXPECT_EQ(g->light->worldPos.z, 30);

    // Switching on a light that is on must not list it twice.
    Group_Light_On(g);
    EXPECT_EQ(Set_Size(scene.activeLights), 1);
    // The light follows the group's world transform: position and negated local y.
    Frame(root);
    // The quarter turn takes local y to +z, so its negative points along -z.
    EXPECT_EQ(g->light->worldNormal.x, 0);
    EXPECT_EQ(g->light->worldNormal.y, 0);
    EXPECT_EQ(g->light->worldNormal.z, -16384);

    Group_Light_Off(g);
    EXPECT_EQ(scene.activeLights, nullptr);
    Group_Light_On(g);
    EXPECT_EQ(Set_Size(scene.activeLights), 1);
    // The flag stays set, so that the light is linked again by itself when the group next joins a
    // scene. Switching it off would lose that.
    Group_Disconnect(g);
    EXPECT_EQ(scene.activeLights, nullptr) << "leaving the scene takes the light out";
    EXPECT_TRUE(g->flags & GROUP_LIGHT_ON);
    // No longer part of the root's tree, so it needs a retirement of its own.
    Group_Retire(g);
    Group_Retire(root);
}

TEST_F(GroupTest, StaticMarksTheLightAndKeepsItsOnOffState)
{
    Group* root = Group_Make(0);
    root->scene = &scene;
    Group* on = Child(root);
    Group* off = Child(root);
    Group_Add_Light(on, 0, 50, 0, 100, 0, 0);
    Group_Add_Light(off, 0, 50, 0, 100, 0, 0);
    // The group's own flag is what must survive here; the light record is marked static in both
    // cases.
    Group_Light_Off(off);
    Group_Static(root);
    EXPECT_TRUE(on->light->flags & LIGHT_STATIC);
    EXPECT_TRUE(off->light->flags & LIGHT_STATIC);
    EXPECT_TRUE(on->flags & GROUP_LIGHT_ON);
    EXPECT_FALSE(off->flags & GROUP_LIGHT_ON) << "marking a light static does not switch it on";
    EXPECT_EQ(Set_Size(scene.activeLights), 1);
    Group_Dynamic(root);
    EXPECT_FALSE(on->light->flags & LIGHT_STATIC);
    EXPECT_EQ(Set_Size(scene.activeLights), 1);
    // Retired with one light still on, which has to leave the scene's list, or the scene would
    // point at a record given back to the pool.
    Group_Retire(root);
    EXPECT_EQ(scene.activeLights, nullptr);
}

// In a scene with a map a light is linked both ways: the group's cellSet names the cells it
// reaches, and each such cell lists the light. Switching it off has to undo both sides.
TEST_F(GroupTest, LightInAMappedSceneIsLinkedToCellsAndForgetsThemWhenOff)
{
    Map_Startup();
    Cell* cell = (Cell*)Safe_Malloc(sizeof(Cell)); // a room without windows
    memset(cell, 0, sizeof(Cell));
    scene.map = (Map*)cell; // only its presence counts here
    Group* root = Group_Make(0);
    // Set before the child is connected, so the child has a scene when its light is added.
    root->scene = &scene;
    Group* g = Child(root);
    // The cell the light starts from. It has no window to pass through, so this is also the only
    // cell reached.
    g->cell = cell;
    Group_Add_Light(g, 0, 50, 0, 100, 0, 0);
    ASSERT_NE(g->cellSet, nullptr);
    EXPECT_EQ(g->cellSet->cell.get(), cell);
    ASSERT_EQ(Set_Size(cell->lights), 1);
    EXPECT_EQ(scene.activeLights, nullptr) << "a mapped scene lists no lights of its own";
    Group_Light_On(g);
    EXPECT_EQ(Set_Size(cell->lights), 1) << "switched on twice, linked once";

    Group_Light_Off(g);
    EXPECT_EQ(g->cellSet, nullptr) << "its entries went back to the pool";
    EXPECT_EQ(cell->lights, nullptr);
    Group_Light_On(g);
    EXPECT_EQ(Set_Size(cell->lights), 1);
    // The cell must still exist at this point, since retiring the lit group takes its light out of
    // the cell's list. Hence the cell is freed only afterwards.
    Group_Retire(root);
    EXPECT_EQ(cell->lights, nullptr);
    Safe_Free(cell);
    Map_Shutdown();
}

TEST_F(GroupTest, RetireReturnsTheWholeSubtreeAndItsMotionsToThePools)
{
    // The fill levels of both pools before anything is taken. Equal levels at the end show that no
    // record was lost or returned twice.
    dword groupsFree = g_groupStack->stkPtr, motionsFree = g_motionStack->stkPtr;
    Group* root = Group_Make(0);
    Group* a = Child(root);
    Group* b = Child(a);
    Child(a);
    Group_Name(b, "named");
    Motion_Make_Mobile(b, MOTION_ANGLES);
    Motion_Make_Mobile(a, MOTION_POS);
    // Retires the middle of the tree: the root must lose its child link, and the motions of both a
    // and the deeper b must come back.
    Group_Retire(a);
    EXPECT_EQ(root->children, nullptr);
    EXPECT_EQ(g_motionStack->stkPtr, motionsFree);
    Group_Retire(root);
    EXPECT_EQ(g_groupStack->stkPtr, groupsFree);
    // Null is accepted and does nothing.
    Group_Retire(nullptr);
}

// Collision callbacks that retire groups while the walk is on its way.
struct Walk
{
    // The names in the order of the calls. Names are kept, not pointers, because a record may be
    // retired and in use again before the list is compared.
    std::vector<std::string> called;
    Group* makeUnder = nullptr; // a group made here lands where the walk may still come
};
// A callback gets only its group, so the record of the current walk reaches it through this
// pointer. It has to be set before Group_Collisions runs.
Walk* g_walk = nullptr;

// The group must have a name, since a string cannot be made from a null pointer.
void Note(Group* g) { g_walk->called.push_back(g->name); }

void Note_Child(Group* g) { Note(g); }

void Retire_Self(Group* g)
{
    // Noted first, while the name still belongs to this group.
    Note(g);
    Group_Retire(g);
    // The record comes straight back from the pool with a child of its own.
    Group* again = Group_Make(0);
    Group_Name(again, "again");
    Group* inner = Group_Make(0);
    Group_Name(inner, "inner");
    inner->collisionFunc = Note;
    Group_Reconnect(again, inner);
    // Hung into a tree outside the walk. If the walk still followed the old pointer after the
    // callback, it would come to inner and add that name to the list.
    Group_Reconnect(g_walk->makeUnder, again);
}

// The group needs a next sibling. In the table it is given to a, whose next is b.
void Retire_Next(Group* g)
{
    Note(g);
    Group_Retire(g->next);
}

// From below: the sibling its parent's walk comes to next.
void Retire_Parents_Next(Group* g)
{
    Note(g);
    Group_Retire(g->parent->next);
}

// The farther one goes first. Once g->next was retired, g->next->next would be d and no longer c.
void Retire_Next_Two(Group* g)
{
    Note(g);
    Group_Retire(g->next->next);
    Group_Retire(g->next);
}

// A callback may retire its own group or siblings the walk has not reached, so the walk cannot
// rely on a next pointer it read before the call. The tree is a, b, c, d under the root, with a1
// and a2 under a.
TEST_F(GroupTest, CollisionWalkNeverEntersARetiredGroup)
{
    struct Case
    {
        GroupFunc first;
        std::vector<std::string> expect;
        const char* what;
    };
    // When a retires itself its children go too, so a1 is missing from the list. When it retires
    // b, the walk still goes down to a1 and then on to c. In the last case a has no callback, so
    // the list starts with a1, and b is gone by the time the walk climbs back up.
    const Case cases[] = {
        {Note, {"a", "a1", "b", "c", "d"}, "pre-order over the callbacks, attached groups skipped"},
        {Retire_Self, {"a", "b", "c", "d"}, "a callback retiring its own group"},
        {Retire_Next, {"a", "a1", "c", "d"}, "a callback retiring the sibling to come"},
        {Retire_Next_Two, {"a", "a1", "d"}, "a callback retiring the next two siblings"},
        {Retire_Parents_Next, {"a1", "c", "d"}, "a child's callback retiring its parent's next"},
    };
    for (const Case& c : cases)
    {
        Walk walk;
        g_walk = &walk;
        Group* root = Group_Make(0);
        Group* other = Group_Make(0); // outside the walked tree
        walk.makeUnder = other;
        Group* a = Named(root, "a");
        Group* b = Named(root, "b");
        Group* cc = Named(root, "c");
        Group* dd = Named(root, "d");
        Group* a1 = Named(a, "a1");
        Group* a2 = Named(a, "a2");
        // For the retirement from below the callback moves from a to its child.
        a->collisionFunc = c.first == Retire_Parents_Next ? nullptr : c.first;
        b->collisionFunc = Note;
        cc->collisionFunc = Note;
        dd->collisionFunc = Note;
        a1->collisionFunc = c.first == Retire_Parents_Next ? c.first : Note_Child;
        a2->collisionFunc = Note;
        // Has a callback like the others, so only the flag can keep it out of the list.
        a2->flags |= GROUP_ATTACHED;
        Group_Collisions(root);
        EXPECT_EQ(walk.called, c.expect) << c.what;
        Group_Retire(root);
        // Takes along the groups that Retire_Self made under it.
        Group_Retire(other);
    }
    // The record it pointed to was local to the loop.
    g_walk = nullptr;
}

// The low bits of the target choose one of three motion slots, 0 to 2. A target of 3 would index
// the field behind them, so anim is given a marker to show a stray write.
TEST_F(GroupTest, MotionTargetThreeTouchesNothing)
{
    Group* g = Group_Make(0);
    g->anim = 0x1234;
    Motion_Set(g, 3 | MOTION_VELOCITY, 1, 2, 3);
    Motion_Make_Mobile(g, 3);
    EXPECT_EQ(g->anim, 0x1234) << "the field after the three motion slots";
    EXPECT_TRUE(!g->m[0] && !g->m[1] && !g->m[2]);
    EXPECT_FALSE(g->flags & GROUP_MOBILE);
    // Preset to 9, so the zeros below show that the read cleared all three results and did not
    // merely leave them alone.
    Acc x = 9, y = 9, z = 9;
    Motion_Read(g, 3 | MOTION_VELOCITY, &x, &y, &z);
    EXPECT_EQ(x | y | z, 0);
    Motion_Cancel(g, 3);
    EXPECT_EQ(g->anim, 0x1234);
    // The marker is no real animation, so it is removed before the group is retired.
    g->anim = 0;
    Group_Retire(g);
}

} // namespace
