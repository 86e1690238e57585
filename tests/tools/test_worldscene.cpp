// The sample world furnished as the demonstration furnishes it (the map, the moving light at
// the camera, the lamp, the five skeletons with the two shadows, the cone light, the statue),
// rendered headless from the start view and from beside each fixed placement, and compared
// pixel for pixel with reference images under ref/. Run with WORLD_WRITE_REFS=1 to write them
// afresh (then look at them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/texture.h"
#include "engine/anim.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/skeleton.h"
#include "engine/view.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/native_screen.h"
#include "tools/worldbuild/world.h"

namespace {

namespace fs = std::filesystem;

class WorldScene : public ::testing::Test
{
  protected:
    NativeScreen screen;
    fs::path back;
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    View* view = nullptr;
    Group* light = nullptr;
    std::vector<Skeleton*> skeletons;

    void SetUp() override
    {
        back = fs::current_path();
        fs::current_path(WORLD_BUILD_DIR);
        Engine_Startup();
        screen.Start();
        g_viewRectClear = Native_Video_Clear_Rect;
        Resource_Init_Table((char*)"sample.res", 16);
        ASSERT_TRUE(Shader_Load(WORLD_COLOURS));
        Build();
    }

    void TearDown() override
    {
        if (view)
            View_Retire(view);
        if (scene)
            Scene_Retire(scene);
        if (camera)
            Camera_Retire(camera);
        for (Skeleton* s : skeletons)
            Safe_Free(s);
        screen.Stop();
        g_viewRectClear = nullptr;
        Engine_Shutdown();
        fs::current_path(back);
    }

    Group* Figure(Resource tmp, Vec at, dword ry)
    {
        Skeleton* s = Skeleton_Make(tmp, nullptr);
        skeletons.push_back(s);
        Group* root = s[0];
        Group_Flags(root, GROUP_TRACK_RENDER_CELL, 0);
        root->pos = at;
        root->ry = ry;
        Scene_Add_Group(scene, root);
        return root;
    }

    Group* Shadow(Group* under)
    {
        Group* g = Group_Make(WORLD_SHADOW);
        Group_Flags(g, 0x140, 0);
        g->rz = 512;
        Group_Reconnect(under, g);
        g->ownSphere.radius = 200;
        Group_Part_Flags(g, 0x89, 0xFF);
        return g;
    }

    // The placements of the demonstration's scene; the skeletons that enter it only on a
    // key stand in it from the start here.
    void Build()
    {
        camera = Camera_Make();
        camera->projection = 140;
        view = View_Make(0, 25, 320, 150);
        view->col = COLOUR_BACKGROUND;
        scene = Scene_Make();
        View_Assign_Scene(view, scene);
        View_Assign_Camera(view, camera);
        Scene_Assign_Map(scene, WORLD_MAP);
        Map* map = (Map*)g_resPointers[WORLD_MAP];
        Cell_Centroid(&camera->camGroup->pos, &map->cells[0]);

        light = Group_Make(0);
        Group_Add_Light(light, 0, 140, 4000, 5000, 0, 0);
        g_lightRestrict = 140;
        Light_Set_Horizon(6000, 8000);
        g_mapMaxDepth = 39;

        Group* lamp = Group_Make(WORLD_LAMP);
        Group_Add_Light(lamp, 9, 127, 5000, 10000, 0, 0);
        lamp->pos = {13569, 3695, 5447};
        Scene_Add_Group(scene, lamp);
        g_mapRestrict = 255;
        g_ambient = 0;

        Group* s1 = Figure(1, {-4304, 6000, -16819}, 512);
        Group* s2 = Figure(2, {14510, 3000, 5733}, 0);
        Part* blob = Part_Get(WORLD_SHADOW);
        Shadow(s1);
        Shadow(s2);
        for (dword i = 0; i < blob->numVerts; i++)
        {
            Vec& p = blob->verts[i].pos;
            p = {Sar32(Shl32(p.x, 15), 14), Sar32(Shl32(p.y, 15), 14), Sar32(Shl32(p.z, 15), 14)};
        }
        light->pos = camera->camGroup->pos;
        Scene_Add_Group(scene, light);

        Group* holder = Group_Make(0);
        Group_Flags(holder, GROUP_STATIC | GROUP_ANIM_ROOT, GROUP_ATTACHED);
        Scene_Add_Group(scene, holder);
        Group* cone = Group_Make(0);
        Group_Add_Light(cone, 10, 127, 2250, 3000, 64, 128);
        cone->rx = 116;
        cone->pos = {-4447, 6584, -17238};
        Group_Reconnect(holder, cone);
        Group_Flags(cone, GROUP_STATIC, 0);

        Figure(4, {12450, 0, 2700}, 0);
        Group* statue = Group_Make(WORLD_STATUE);
        statue->pos = {-9649, 6280, -4737};
        Scene_Add_Group(scene, statue);
        Group_Part_Flags(statue, POLY_FLAT | POLY_GOURAUD, 0);
        Group_Flags(statue, GROUP_STATIC | GROUP_FULL_LIGHTING, 0);
        Figure(5, {-13827, 0, -4232}, 0);
        Group* s6 = Figure(6, {-4300, 6000, -15760}, 0);
        Group_Part_Flags(s6, POLY_PERSPECTIVE, 0);
    }

    // The camera at `from` looking at `to`; the moving light follows the camera.
    void Look(Vec from, Vec to)
    {
        Group* g = camera->camGroup;
        g->pos = from;
        double dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
        g->ry = (dword)std::lround(std::atan2(dx, dz) * 512 / M_PI) & 1023;
        g->rx = (dword)std::lround(std::atan2(-dy, std::hypot(dx, dz)) * 512 / M_PI) & 1023;
        g->rz = 0;
        light->pos = from;
        // Moved in one step, they are found afresh rather than followed through the windows.
        g->cell = nullptr;
        light->cell = nullptr;
    }

    void Check(const char* file)
    {
        Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", file, screen.Frame(),
                        "WORLD_WRITE_REFS");
    }
};

TEST_F(WorldScene, StartViewAndPlacementsMatchTheReferences)
{
    struct Case
    {
        const char* file;
        Vec from, to;
    };
    Vec start = camera->camGroup->pos;
    const Case cases[] = {
        {"world_scene_start.png", start, {start.x, start.y, start.z + 1000}},
        {"world_scene_lamproom.png", {12500, 4300, 3300}, {14000, 3500, 5600}},
        {"world_scene_doorway.png", {9000, 4000, 4300}, {12000, 3700, 5000}},
        {"world_scene_easthall.png", {12450, 1000, -1000}, {12450, 300, 2700}},
        {"world_scene_westhall.png", {-12800, 1000, -8000}, {-13827, 300, -4232}},
        {"world_scene_statue.png", {-9649, 7000, -2400}, {-9649, 6400, -4737}},
        {"world_scene_crypt.png", {-4300, 7000, -13800}, {-4300, 6300, -16800}},
        {"world_scene_cone.png", {-6500, 7800, -14200}, {-4447, 6000, -17238}},
    };
    for (const Case& c : cases)
    {
        Look(c.from, c.to);
        memset(screen.pixels.data(), 0, screen.pixels.size());
        // The scene passes run once a video frame: the first frame finds every group's cell
        // and lights, the second is the picture.
        for (int frame = 0; frame < 2; frame++)
        {
            g_videoFrameCount++;
            View_Render(view);
        }
        EXPECT_GT(view->numPolys, 10) << c.file;
        Check(c.file);
    }
}

// The walk on skeleton 1, seen from its side in the crypt: legs and arms swing, the figure
// moves the way it faces, and the walk ends by itself.
TEST_F(WorldScene, WalkStridesForwardAndEnds)
{
    Skeleton* s1 = skeletons[0];
    Group* root = s1[0];
    Look({-2600, 6500, -17300}, {-4304, 6300, -17100});
    Vec before = root->pos;
    Anim_Assign(WORLD_WALK, s1, 0, 1);
    const struct
    {
        int frame;
        const char* file;
    } shots[] = {{4, "world_walk_4.png"}, {12, "world_walk_12.png"}};
    int frame = 0;
    for (const auto& shot : shots)
    {
        for (; frame < shot.frame; frame++)
        {
            g_videoFrameCount++;
            View_Render(view);
        }
        Check(shot.file);
    }
    for (; frame < 40 && !Anim_Ended(root); frame++)
    {
        g_videoFrameCount++;
        View_Render(view);
    }
    EXPECT_TRUE(Anim_Ended(root)) << "after " << frame << " frames";
    // Turned half round, the figure walks toward -z: two strides of 16 units a frame.
    EXPECT_EQ(root->pos.x, before.x);
    EXPECT_LT(root->pos.z, before.z - 400);
    EXPECT_GT(root->pos.z, before.z - 600);
    Anim_Deassign(s1);
}

} // namespace
