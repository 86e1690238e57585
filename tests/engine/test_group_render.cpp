/*
 * Draws small group trees with Group_Render and checks the render queue and the globals it leaves
 * behind: sort tags, shades, source groups, ambient level and light cap. SetUp starts the queue
 * and the resource services, saves a square part to a temporary directory and adds it as a
 * resource, so groups refer to it by number. Render empties the queue, runs a frame to build the
 * world transforms and then draws. The view clip, lights and ambient level are globals that SetUp
 * resets, so a test may change them freely.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/group_fixture.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render3d/geometry_fixture.h"
#include "render3d/map.h"
#include "render3d/part.h"
#include "render3d/sprite3d.h"
#include "services/memory.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

// A square part facing a camera 200 units back on -z, drawn through a view clip rectangle
// with sort tag 10 and no lights.
class GroupRender : public GroupTest
{
  protected:
    ClipRect view = {{0, 0, 319, 199}, 10, nullptr};
    Transform camera{};
    Resource square = 0;
    std::string dir;

    void SetUp() override
    {
        GroupTest::SetUp();
        RenderQ_Startup();
        Resource_Startup();
        ResDB_Startup();
        dir = Test_Temp_Dir();
        Part* part = Square_Part(10, 0, POLY_FLAT);
        ASSERT_TRUE(Part_Save(part, (dir + "/square.prt").c_str()));
        Safe_Free(part);
        square = Resource_Add((dir + "/square.prt").c_str());
        Matrix_From_Angles(0, 0, 0, camera.m);
        camera.t = {0, 0, -200};
        g_viewClip = &view;
        g_viewLights = nullptr;
        g_ambient = 0;
        g_lightRestrict = 127;
        RenderQ_Reset();
    }

    void TearDown() override
    {
        // The view rectangle dies with the fixture, so the global must not keep its address. The
        // effect function set by some tests would likewise carry over into the next one.
        g_viewClip = nullptr;
        Group_Set_Effect_Fn(nullptr);
        ResDB_Shutdown();
        Resource_Shutdown();
        RenderQ_Shutdown();
        GroupTest::TearDown();
    }

    // A child is hung at its parent's origin with no offset. Retiring the root of the tree is
    // enough to give it back.
    Group* Square(Group* parent = nullptr)
    {
        Group* g = Group_Make(square);
        if (parent)
        {
            Vec zero = {0, 0, 0};
            Group_Connect(parent, g, &zero, &zero);
        }
        return g;
    }

    void Render(Group* g)
    {
        RenderQ_Reset();
        // Has to come before the draw, which places parts by the world transforms built here.
        Frame(g);
        Group_Render(g, &camera);
    }

    // The cast holds for polygon entries only; the sprite test therefore just counts its entry and
    // does not read it.
    static Poly2* Item(dword i) { return (Poly2*)g_sortItems[i]; }
};

TEST_F(GroupRender, PartIsQueuedBelowItsClipTagByTheBias)
{
    struct Case
    {
        udword flags;
        ubyte clipTag, expect;
        const char* what;
    };
    // The tag is the clip tag less 3, 2 or 1, kept in 8 bits: 10 - 3 = 7 without a bias, and 0 - 1
    // wraps to 255.
    const Case cases[] = {
        {0, 10, 7, "three below without a bias"},
        {GROUP_SORT_BIAS_2, 10, 8, "two below"},
        {GROUP_SORT_BIAS_1, 10, 9, "one below"},
        {GROUP_SORT_BIAS_1 | GROUP_SORT_BIAS_2, 10, 9, "bias 1 wins"},
        {GROUP_SORT_BIAS_1, 0, 255, "8-bit wrap"},
    };
    for (const Case& c : cases)
    {
        view.sortTag = c.clipTag;
        Group* g = Square();
        g->flags = c.flags;
        Render(g);
        ASSERT_EQ(g_rqCount, 1) << c.what;
        EXPECT_EQ(g_sortTags[0], c.expect) << c.what;
        EXPECT_EQ(Item(0)->sourceGroup, (void*)g) << c.what;
        EXPECT_EQ(g->ownSphere.radius, 20) << "the part's radius";
        // The same value that a new group has in its renderFlags.
        EXPECT_EQ(g_polyRenderFlags, 0xFFFFu);
        Group_Retire(g);
    }
}

TEST_F(GroupRender, AmbientIsRaisedByTheGroupAndCappedByMaxBright)
{
    struct Case
    {
        dword globalAmbient;
        word ambient, maxBright;
        ubyte entryRestrict;
        uword shade;
        const char* what;
    };
    // The level is the larger of the current and the group's ambient, cut to the smaller of
    // maxBright and 127, and it lands in the high byte of the shade: 40 against 120 gives 120, the
    // cap of 100 cuts it, and 100 << 8 is 25600.
    const Case cases[] = {
        {40, 10, 255, 127, 40 << 8, "the group's ambient below the current one"},
        {40, 90, 255, 127, 90 << 8, "the group's ambient above it"},
        {40, 120, 100, 127, 100 << 8, "capped at maxBright"},
        {40, 120, -1, 127, 0, "a negative maxBright caps at 0, not at 255"},
        // The cap starts from 127 for the whole tree, whatever was left in force before.
        {40, 250, 255, 200, 127 << 8, "the entry cap is not inherited"},
        {40, 250, 255, 60, 127 << 8, "nor a lower one"},
    };
    for (const Case& c : cases)
    {
        Group* g = Square();
        g->ambient = c.ambient;
        g->maxBright = c.maxBright;
        g_ambient = c.globalAmbient;
        g_lightRestrict = c.entryRestrict;
        Render(g);
        ASSERT_EQ(g_rqCount, 1) << c.what;
        EXPECT_EQ(Item(0)->shade, c.shade) << c.what;
        // The raised level must not outlive the draw, or the next tree would start out brighter.
        EXPECT_EQ(g_ambient, c.globalAmbient) << c.what << ": restored";
        EXPECT_EQ(g_lightRestrict, 127) << c.what;
        Group_Retire(g);
    }
}

// The effect function is given only a group, so it reaches the test's local list through this
// pointer, which is valid only while that test runs.
std::vector<std::pair<Group*, ubyte>>* g_seen = nullptr;

void Record_Restrict(Group* g) { g_seen->push_back({g, g_lightRestrict}); }

TEST_F(GroupRender, EveryGroupSeesTheSameCapWhateverWasDrawnBefore)
{
    std::vector<std::pair<Group*, ubyte>> seen;
    g_seen = &seen;
    Group_Set_Effect_Fn(Record_Restrict);
    Group* root = Group_Make(0);
    Group* dim = Square(root);
    // Limits the shade of this group's own part but must not show in g_lightRestrict, which the
    // recorder reads as 127 for this group too.
    dim->maxBright = 50;
    Group* lit = Square(root);
    // Sets the flag on the whole subtree, so the recorder runs once each for root, lit and dim:
    // three entries.
    Group_Flags(root, GROUP_EFFECT, 0);
    // A leftover cap that the draw has to replace with 127 before the first group is reached.
    g_lightRestrict = 200;
    Render(root);
    ASSERT_EQ(seen.size(), 3u);
    for (auto& s : seen)
        EXPECT_EQ(s.second, 127);
    // Children are drawn newest first: lit, then dim.
    ASSERT_EQ(g_rqCount, 2);
    EXPECT_EQ(Item(0)->sourceGroup, (void*)lit);
    EXPECT_EQ(g_lightRestrict, 127);
    g_seen = nullptr;
    Group_Retire(root);
}

TEST_F(GroupRender, AGroupWithoutAClipListIsSkippedButItsChildrenAreDrawn)
{
    Cell cell{}; // not reached by the map walk this frame: no clip list
    Group* parent = Square();
    parent->cell = parent->renderCell = &cell;
    // The child has no cell of its own, so it is drawn through g_viewClip although its parent is
    // skipped.
    Group* child = Square(parent);
    child->pos = {0, 0, 5};
    Render(parent);
    ASSERT_EQ(g_rqCount, 1);
    EXPECT_EQ(Item(0)->sourceGroup, (void*)child);
    // The cell is a local that the groups do not own, so they let go of it before they are
    // retired.
    parent->cell = parent->renderCell = nullptr;
    Group_Retire(parent);
}

TEST_F(GroupRender, AttachedTrackedGroupTakesItsParentsRenderCell)
{
    Cell here{}, there{};
    ClipRect* clip = (ClipRect*)Safe_Malloc(sizeof(ClipRect));
    *clip = {{0, 0, 319, 199}, 20, nullptr};
    there.clip = clip;
    Group* parent = Group_Make(0);
    parent->cell = &here;
    parent->renderCell = &there;
    Group* child = Square(parent);
    child->cell = child->renderCell = &here;
    // With both flags the child gives up its own renderCell, which has no clip list, for its
    // parent's. The tag there is 20, and less the unbiased 3 that makes the 17 checked below.
    child->flags |= GROUP_ATTACHED | GROUP_TRACK_RENDER_CELL;
    Render(parent);
    EXPECT_EQ(child->renderCell, &there);
    ASSERT_EQ(g_rqCount, 1);
    EXPECT_EQ(g_sortTags[0], 17);
    child->cell = child->renderCell = parent->cell = parent->renderCell = nullptr;
    Group_Retire(parent);
    Safe_Free(clip);
}

TEST_F(GroupRender, AuraOfALightIsDrawnForItsFlagsAndLitByTheLightAlone)
{
    struct Case
    {
        udword lightFlags;
        bool part;
        bool aura;
        const char* what;
    };
    const Case cases[] = {
        {LIGHT_AURA_RAYS, false, true, "rays draw a group without a part"},
        {LIGHT_AURA, false, false, "an aura alone does not make the group drawn"},
        {LIGHT_AURA, true, true, "an aura on a drawn group"},
        {LIGHT_AURA_RAYS | LIGHT_CONE, false, false, "no aura for a cone light"},
        {0, true, false, "no aura flags"},
    };
    for (const Case& c : cases)
    {
        Group* root = Group_Make(0);
        root->scene = &scene;
        Group* g = Group_Make(c.part ? square : 0);
        Vec pos = {40, 0, 0}, zero = {0, 0, 0};
        Group_Connect(root, g, &pos, &zero);
        Group_Add_Light(g, c.lightFlags, 60, 0, 1000, 0, 0);
        g_ambient = 5;
        Render(root);
        dword effects = 0, parts = 0;
        for (dword i = 0; i < g_rqCount; i++)
        {
            // The square was made with POLY_FLAT, so these flags tell the aura's polygons from it.
            if (Item(i)->flags == (POLY_GOURAUD | POLY_FOG))
            {
                effects++;
                // The light stands at z 0 and the camera at -200, so its depth is 0 + 200.
                EXPECT_EQ(Item(i)->verts->z, 200) << c.what << ": at the light's depth";
            }
            else
            {
                parts++;
                // The light's brightness of 60 replaces the lower ambient of 5; a sum would give
                // 65 << 8.
                EXPECT_EQ(Item(i)->shade, 60 << 8) << c.what << ": lit by its own brightness";
            }
        }
        EXPECT_EQ(parts, c.part ? 1 : 0) << c.what;
        // How many polygons an aura takes is left open; only their presence is checked.
        EXPECT_EQ(effects > 0, c.aura) << c.what;
        EXPECT_EQ(g_ambient, 5) << c.what;
        Group_Retire(root);
    }
}

TEST_F(GroupRender, ASpritesSphereHoldsItsRectangle)
{
    std::ofstream(dir + "/sprite.raw", std::ios::binary) << std::string(65536, '\1');
    Resource tex = Resource_Add((dir + "/sprite.raw").c_str());
    Sprite* s = (Sprite*)Safe_Malloc(sizeof(Sprite));
    // x from -4 to 6, y from 30 down to 25: a reach of 6 and 30.
    *s = {PART_SPRITE, tex, -4, 30, 10, 5, 0, 0, 31, 31};
    ASSERT_TRUE(Part_Save((Part*)s, (dir + "/sprite.prt").c_str()));
    Safe_Free(s);
    Group* g = Group_Make(Resource_Add((dir + "/sprite.prt").c_str()));
    Render(g);
    EXPECT_EQ(g_rqCount, 1);
    // The radius is the larger reach in x plus the larger reach in y, 6 + 30 = 36. The farthest
    // corner is about 30.6 away, so the sphere holds the whole rectangle.
    EXPECT_EQ(g->ownSphere.radius, 36);
    Group_Retire(g);
}

// Copied by the effect function while the group is being drawn, for the checks that follow once
// the draw is over.
Transform g_seenCamToLocal;

void Record_Cam_To_Local(Group*) { g_seenCamToLocal = g_camToLocal; }

TEST_F(GroupRender, CameraToLocalHoldsTheCamerasAxesAndPositionInTheGroupsFrame)
{
    Group_Set_Effect_Fn(Record_Cam_To_Local);
    Matrix_From_Angles(0, 100, 0, camera.m);
    camera.t = {-300, 50, -200};
    Group* g = Group_Make(0);
    g->flags |= GROUP_EFFECT;
    g->pos = {10, 20, 30};
    g->rx = 40;
    g->ry = 256;
    Render(g);
    // Back through the group's own placement, the local camera is the world camera (up to
    // the rounding of the two rotations).
    Vec pos;
    Transform_Apply(&g->toWorld, &g_seenCamToLocal.t, &pos);
    EXPECT_NEAR(pos.x, camera.t.x, 3);
    EXPECT_NEAR(pos.y, camera.t.y, 3);
    EXPECT_NEAR(pos.z, camera.t.z, 3);
    for (int i = 0; i < 3; i++)
    {
        // Row i holds one camera axis as seen in the group's frame.
        Vec axis = {g_seenCamToLocal.m[i * 3], g_seenCamToLocal.m[i * 3 + 1],
                    g_seenCamToLocal.m[i * 3 + 2]};
        Vec world;
        Transform_Apply(&g->toWorld, &axis, &world);
        // Transform_Apply adds the translation as well, so it is taken off again to leave the
        // turned direction alone.
        EXPECT_NEAR(world.x - g->toWorld.t.x, camera.m[i * 3], 8) << "axis " << i;
        EXPECT_NEAR(world.y - g->toWorld.t.y, camera.m[i * 3 + 1], 8) << "axis " << i;
        EXPECT_NEAR(world.z - g->toWorld.t.z, camera.m[i * 3 + 2], 8) << "axis " << i;
    }
    EXPECT_EQ(g_currentGroup, g);
    Group_Retire(g);
}

TEST_F(GroupRender, SoundCueIsConsumedByTheNextDraw)
{
    Group* g = Group_Make(0);
    g->flags |= GROUP_SOUND_CUE;
    g_viewClip = nullptr; // consumed even when nothing is drawn
    Render(g);
    EXPECT_FALSE(g->flags & GROUP_SOUND_CUE);
    Group_Retire(g);
}

TEST_F(GroupRender, PartFlagsChangePolygonsOfSharedPartsAndLeaveSpritesAlone)
{
    Resource tex = Resource_Add((dir + "/sprite.raw").c_str());
    Sprite* s = (Sprite*)Safe_Malloc(sizeof(Sprite));
    *s = {PART_SPRITE, tex, -10, 10, 20, 20, 1, 2, 31, 30};
    ASSERT_TRUE(Part_Save((Part*)s, (dir + "/sprite.prt").c_str()));
    Safe_Free(s);
    Resource spriteRes = Resource_Add((dir + "/sprite.prt").c_str());

    Group* root = Group_Make(0);
    Group* a = Square(root);
    Square(a);
    Group* sprite = Group_Make(spriteRes);
    Vec zero = {0, 0, 0};
    Group_Connect(root, sprite, &zero, &zero);
    // Two groups share the square, so its polygons can be changed twice; setting and clearing bits
    // gives the same result each time.
    Group_Part_Flags(root, POLY_GOURAUD | 0x100, POLY_FLAT);
    Part* part = Part_Get(square);
    EXPECT_EQ(part->polys[0].flags, POLY_GOURAUD) << "only the low 8 bits count";
    Sprite* loaded = (Sprite*)Part_Get(spriteRes);
    // The texture number is taken from the loaded sprite because it is not under test. The other
    // fields must be the saved ones byte for byte, with PART_REMAPPED added to the type.
    Sprite expect = {PART_SPRITE | PART_REMAPPED, loaded->texture, -10, 10, 20, 20, 1, 2, 31, 30};
    EXPECT_EQ(memcmp(loaded, &expect, sizeof(Sprite)), 0) << "a sprite has no polygons";
    Group_Retire(root);
}

} // namespace
