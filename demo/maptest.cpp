#include "maptest.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "demo.h"
#include "devices/keyboard.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/anim.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/skeleton.h"
#include "engine/view.h"
#include "flight.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/mem32.h"
#include "platform/pc/outfile.h"
#include "platform/pc/pcsys.h"
#include "render2d/math2d.h"
#include "render3d/map.h"
#include "render3d/math3d.h"
#include "render3d/part.h"
#include "services/args.h"
#include "services/resource.h"
#include "soak.h"
#include "timedemo.h"

namespace {

// Key codes, not characters: M is 0x32, which in ASCII is the digit 2.
constexpr ubyte KEY_M = 0x32, KEY_COMMA = 0x33, KEY_PERIOD = 0x34, KEY_EQUALS = 0x0D,
                KEY_MINUS = 0x0C, KEY_C = 0x2E, KEY_S = 0x1F, KEY_H = 0x23, KEY_K = 0x25,
                KEY_F5 = 0x3F, KEY_F6 = 0x40, KEY_F7 = 0x41, KEY_F8 = 0x42, KEY_V = 0x2F,
                KEY_Z = 0x2C;

// shadowScale takes this off the light's height and has the same height as a literal 600 in its
// product, so the two must agree.
constexpr Scalar CHARACTER_HEIGHT = 600;

// The imported figures keep to the west hall's southern half, out of sight of the way in
// from the atrium: the robot turns 3/1024 of a turn a frame while it strides 16 forward, so
// it walks a circle of about 870 round (-13300, -6400); the captured walk starts at
// MOCAP_START each time and crosses the hall beside the circle.
constexpr Vec ROBOT_START = {-13300, 0, -7270};
constexpr dword ROBOT_TURN = 3;
constexpr Vec MOCAP_START = {-11700, 0, -5300};

udword g_randSeed = 1;

Scalar Clamp(Scalar v, Scalar lo, Scalar hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Parts the scene edits in place must stay loaded: a reload would bring the stored form back.
void Lock_Parts(Group* g)
{
    // A group without a part is passed over, but the groups below it are still visited.
    if (g->part)
        Resource_Lock(g->part);
    for (Group* c = g->children; c; c = c->next)
        Lock_Parts(c);
}

// The number is both the template's resource and the index in t->skel. Entry 0 of a skeleton is
// the handle that is placed and put into the scene.
Skeleton* Make_Skeleton(MapTest* t, dword number)
{
    t->skel[number] = Skeleton_Make((Resource)number, nullptr);
    return t->skel[number];
}

// Key_Pressed guards the switches, Key_Down the changes that go on for every frame a key is held.
void Keys_1(MapTest* t)
{
    Group* s4 = t->skel[4][0];
    Light* l = t->light->light;
    if (Key_Pressed(KEY_M))
        g_mapRenderMode ^= 1;
    if (Key_Down(KEY_PAGE_UP))
        s4->pos.y = Add32(s4->pos.y, 20);
    if (Key_Down(KEY_PAGE_DOWN))
        s4->pos.y = Sub32(s4->pos.y, 20);
    // Group_Flags takes the bits to set, then the bits to clear. End also sets a sort bias, which
    // Home leaves in place.
    if (Key_Down(KEY_HOME))
        Group_Flags(s4, 0, GROUP_TRACK_RENDER_CELL);
    if (Key_Down(KEY_END))
        Group_Flags(s4, GROUP_TRACK_RENDER_CELL | GROUP_SORT_BIAS_1, 0);
    if (Key_Down(KEY_COMMA))
        l->colour = Sub32(l->colour, 1);
    if (Key_Down(KEY_PERIOD))
        l->colour = Add32(l->colour, 1);
}

void Keys_2(MapTest* t)
{
    if (Key_Pressed(KEY_EQUALS))
        g_mapMinDepth = Add32(g_mapMinDepth, 4);
    if (Key_Pressed(KEY_MINUS))
        g_mapMinDepth = Sub32(g_mapMinDepth, 4);
    if (Key_Pressed(KEY_C))
    {
        // The light starts with follow at 1 and no aura flag. Both flip together here, so the rays
        // show just while it moves by itself.
        t->follow ^= 1;
        t->light->light->flags ^= LIGHT_AURA_RAYS;
    }
}

// Leaving the scene only unlinks the group: MapTest keeps its pointer, and the same group is added
// again later.
void In_Or_Out(Group* root, dword in)
{
    if (in)
        Scene_Add_Group(g_scene, root);
    else
        Group_Disconnect(root);
}

void Keys_3(MapTest* t)
{
    Group* cam = g_camera->camGroup;
    if (Key_Pressed(KEY_S))
    {
        t->toggle ^= 1;
        if (t->toggle)
            Group_Light_On(t->lamp);
        else
            Group_Light_Off(t->lamp);
    }
    if (Key_Pressed(KEY_H))
    {
        t->hToggle ^= 1;
        In_Or_Out(t->skel[1][0], t->hToggle);
    }
    if (Key_Down(KEY_K))
        lightUp(t->skel[1][1]);
    if (Key_Down(KEY_F5))
        g_view->yScale = Sub32(g_view->yScale, 819);
    if (Key_Down(KEY_F6))
        g_view->yScale = Add32(g_view->yScale, 819);
    if (Key_Down(KEY_F7))
        cam->rz = Sub32(cam->rz, 8);
    if (Key_Down(KEY_F8))
        cam->rz = Add32(cam->rz, 8);
    // Flips the switch that S uses: if S has just set it to 1, this press makes it 0 and takes
    // skeleton 2 out.
    if (Key_Pressed(KEY_V))
    {
        t->toggle ^= 1;
        In_Or_Out(t->skel[2][0], t->toggle);
    }
    // MapTest_Build reads this file back at the next start.
    if (Key_Pressed(KEY_INSERT))
        Cam_File_Write(CAM_FILE, cam, t->light);
    if (Key_Pressed(KEY_Z))
        Anim_Assign(MAPTEST_WALK, t->skel[1], 0, 1);
}

bool Has_Resources(std::initializer_list<Resource> rs)
{
    for (Resource r : rs)
    {
        FILE* fp = r < g_numResources ? Resource_Try_Open(r, "rb") : nullptr;
        if (!fp)
            return false;
        Dos_Close(fp);
    }
    return true;
}

// Entry 0 answers for the whole skeleton. Without an animation nothing happens, so this can run on
// every frame.
void Deassign_Ended(Skeleton* skel)
{
    if (skel[0]->anim && Anim_Ended(skel[0]))
        Anim_Deassign(skel);
}

} // namespace

void Demo_Srand(udword seed) { g_randSeed = seed; }

// The classic portable generator: 15 bits from the high half of a 32-bit LCG.
dword Demo_Rand()
{
    // Relies on unsigned wrap-around at 32 bits. From seed 1 the new seed is 1103527590, whose
    // upper half gives 16838.
    g_randSeed = g_randSeed * 1103515245u + 12345u;
    return (dword)((g_randSeed >> 16) & 0x7FFF);
}

// A resource that names a file of another kind stops the program now, not when it is first
// fetched: the lamp, for one, may never be drawn in a whole fly-through.
void MapTest_Check_Types()
{
    struct Typed
    {
        Resource r;
        udword tag;
        const char* name;
    };
    const Typed typed[] = {
        {MAPTEST_SHADE, RES_UNTYPED, "Untyped"},
        {MAPTEST_FONT, RES_UNTYPED, "Untyped"},
        {MAPTEST_MAP, RES_TYPE_MAP, MAP_TYPE_NAME},
        {MAPTEST_LAMP, RES_TYPE_PART, PART_TYPE_NAME},
        {MAPTEST_SHADOW, RES_TYPE_PART, PART_TYPE_NAME},
        {MAPTEST_MODEL, RES_TYPE_PART, PART_TYPE_NAME},
        {MAPTEST_WALK, RES_TYPE_ANIM, ANIM_TYPE_NAME},
    };
    for (const Typed& t : typed)
        Resource_Check_Type(t.r, t.tag, t.name);
    for (Resource r : MAPTEST_TEMPLATES)
        Resource_Check_Type(r, RES_TYPE_TEMPLATE, TEMPLATE_TYPE_NAME);
}

namespace {

struct Need
{
    Resource r;
    const char* what;
};
constexpr Need NEEDS[] = {
    {MAPTEST_SHADE, "the shade tables"},
    {MAPTEST_FONT, "the font"},
    {MAPTEST_MAP, "the map"},
    {MAPTEST_LAMP, "the lamp part"},
    {MAPTEST_SHADOW, "the shadow part"},
    {MAPTEST_MODEL, "the model part"},
    {MAPTEST_WALK, "the walk animation"},
    {1, "skeleton template 1"},
    {2, "skeleton template 2"},
    {4, "skeleton template 4"},
    {5, "skeleton template 5"},
    {6, "skeleton template 6"},
};

// Why the table cannot give the scene's resources, or "" when it can. `missing` is set when
// the table lists a file that is not there (the box beside it may still have everything).
std::string World_Problem(const std::string& table, bool* missing)
{
    *missing = false;
    char line[10 * RES_PATH_SIZE];
    // A relative root that does not exist leaves every file of the table missing: say that
    // once, rather than of the first resource.
    if (!g_boxMode && g_rootPath[0] && !Dos_Is_Dir(g_rootPath))
    {
        *missing = true;
        snprintf(line, sizeof line, "the root of %s, %s, is not a folder", table.c_str(),
                 g_rootPath);
        return line;
    }
    for (const Need& n : NEEDS)
    {
        if (n.r >= g_numResources || !g_resData[n.r].filename)
        {
            snprintf(line, sizeof line, "%s lists no resource %d (%s)", table.c_str(), n.r, n.what);
            return line;
        }
        FILE* fp = Resource_Try_Open(n.r, "rb");
        if (fp)
        {
            Dos_Close(fp);
            continue;
        }
        char path[RES_PATH_SIZE], shown[4 * RES_PATH_SIZE];
        Resource_Expand_Path(path, g_resData[n.r].filename);
        Args_Escape(shown, sizeof shown, g_boxMode ? g_boxFilename : path, "");
        bool folder = Dos_Is_Dir(g_boxMode ? g_boxFilename : path);
        *missing = !folder;
        snprintf(line, sizeof line, "resource %d (%s) of %s is %s, which %s", n.r, n.what,
                 table.c_str(), shown, folder ? "is a folder" : "does not exist");
        return line;
    }
    return "";
}

// A relative root is the table's folder's: the world is found where it lies, whatever
// folder the program was started in.
bool Root_Beside_Table(const std::string& dir)
{
    if (g_boxMode || g_rootPath[0] == '/' || dir == "./")
        return true;
    std::string root = dir + g_rootPath;
    if (root.size() >= (size_t)RES_PATH_SIZE)
    {
        Demo_Fail("demo3d: the world's folder %s is too long a name (at most %d characters)\n",
                  dir.c_str(), RES_PATH_SIZE - 1 - (int)strlen(g_rootPath));
        return false;
    }
    strcpy(g_rootPath, root.c_str());
    return true;
}

} // namespace

bool MapTest_Open_World(const std::string& dir)
{
    std::string res = dir + "sample.res", box = dir + "sample.box";
    char name[RES_PATH_SIZE];
    if (res.size() >= sizeof name)
    {
        Demo_Fail("demo3d: the world's folder %s is too long a name\n", dir.c_str());
        return false;
    }
    strcpy(name, res.c_str());
    Resource_Init_Table(name, 16);
    if (!Root_Beside_Table(dir))
        return false;
    std::string table = g_boxMode ? box : res;
    bool missing = false;
    std::string why = World_Problem(table, &missing);
    // The text table is newer, but its files are gone: the packed world beside it has them.
    if (!why.empty() && missing && !g_boxMode)
    {
        FILE* fp = Dos_Open(box.c_str(), "rb");
        if (fp)
        {
            Dos_Close(fp);
            printf("demo3d: %s; using %s\n", why.c_str(), box.c_str());
            if (Resource_Init_Box(box.c_str()))
            {
                Resource_Init_Table("", 16);
                why = World_Problem(box, &missing);
            }
        }
    }
    if (!why.empty())
    {
        Demo_Fail("demo3d: %s; build the world with tools/worldbuild\n", why.c_str());
        return false;
    }
    MapTest_Check_Types();
    // Said once: a looped playback opens the world again for every pass.
    static std::string said;
    std::string from = g_boxMode ? box : res;
    if (from != said)
        printf("demo3d: the world from %s\n", from.c_str());
    said = from;
    return true;
}

void MapTest_Build(MapTest* t)
{
    *t = MapTest{};
    t->follow = 1;
    Group* cam = g_camera->camGroup;

    g_view->col = 62;
    Scene_Assign_Map(g_scene, MAPTEST_MAP);
    Map* map = g_scene->map;
    Cell_Centroid(&cam->pos, &map->cells[0]);
    // Level, not the camera's own 45 degrees down: flown straight ahead from the start it
    // then crosses the room instead of settling on the floor (cam.cam still says otherwise).
    cam->rx = 0;

    t->light = Group_Make(0);
    Group_Add_Light(t->light, 0, 140, 4000, 5000, 0, 0);
    g_lightRestrict = 140;
    Light_Set_Horizon(6000, 8000);
    g_mapMaxDepth = 39;
    g_mapNewRender = 1;
    Flight_Start();
    const Vec start = cam->pos;
    const dword startRx = cam->rx, startRy = cam->ry;
    if (Cam_File_Read(CAM_FILE, cam, t->light))
    {
        Sphere at = {cam->pos, 0};
        if (!Map_Find_Cell(map, &at))
        {
            printf("demo3d: %s puts the camera outside every cell of the map; it starts in "
                   "cell 0\n",
                   CAM_FILE);
            cam->pos = start;
            cam->rx = startRx;
            cam->ry = startRy;
        }
    }

    t->lamp = Group_Make(MAPTEST_LAMP);
    Group_Add_Light(t->lamp, LIGHT_SHADOW | LIGHT_STATIC, 127, 5000, 10000, 0, 0);
    t->lamp->pos = {13569, 3695, 5447};
    Scene_Add_Group(g_scene, t->lamp);

    // The same colours on every run: replays and reference frames depend on them.
    Demo_Srand(1);
    for (dword i = 0; i < map->numWalls; i++)
    {
        Wall* w = &map->walls[i];
        dword r1 = Demo_Rand();
        dword r2 = Demo_Rand();
        w->flags &= (ubyte)~POLY_FOG;
        w->colour = (ubyte)(r1 % 14 + 2 + 16 * (r2 % 16));
    }
    g_mapRestrict = 255;
    g_ambient = 0;

    Skeleton* s1 = Make_Skeleton(t, 1);
    Group_Clear_GStatic(s1[0]);
    Group_Flags(s1[0], GROUP_TRACK_RENDER_CELL | 0x20, 0);
    s1[0]->pos = {-4304, 6000, -16819};
    s1[0]->ry = 512;
    Group_Flags(s1[1], GROUP_TRACK_RENDER_CELL | GROUP_ATTACHED, 0);
    Group_Flags(s1[1], GROUP_FULL_LIGHTING, 0);
    s1[0]->flags |= GROUP_TRACK_RENDER_CELL;

    Skeleton* s2 = Make_Skeleton(t, 2);
    Group_Clear_GStatic(s2[0]);
    Group_Flags(s2[0], GROUP_TRACK_RENDER_CELL | 0x20, 0);
    s2[0]->pos = {14510, 3000, 5733};
    Group_Flags(s2[1], GROUP_ATTACHED, GROUP_TRACK_RENDER_CELL);
    // On the handle alone: its second group keeps the tracking it just lost.
    s2[0]->flags |= GROUP_TRACK_RENDER_CELL;

    g_cameraPushMode = true;
    g_lightGroup = t->light;
    g_mapRestrict = 255;

    Part* blob = Part_Get(MAPTEST_SHADOW);
    Resource_Lock(MAPTEST_SHADOW);
    for (int i = 0; i < 2; i++)
    {
        Group* s = t->shadow[i] = Group_Make(MAPTEST_SHADOW);
        s->flags |= GROUP_SORT_BIAS_2 | GROUP_TRACK_RENDER_CELL;
        s->rz = 512;
        Group_Reconnect(t->skel[i + 1][0], s);
    }
    Part_Remap(blob, (dword)Mem32_Offset(blob));
    for (dword i = 0; i < blob->numVerts; i++)
    {
        Vec& p = blob->verts[i].pos;
        p = {Sar32(Shl32(p.x, 15), 14), Sar32(Shl32(p.y, 15), 14), Sar32(Shl32(p.z, 15), 14)};
    }
    t->shadow[0]->ownSphere.radius = 200;
    Group_Part_Flags(t->shadow[0], POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FOG, 0xFF);

    t->light->pos = cam->pos;
    Scene_Add_Group(g_scene, t->light);

    t->holder = Group_Make(0);
    Group_Flags(t->holder, GROUP_STATIC | GROUP_ANIM_ROOT, GROUP_ATTACHED);
    Scene_Add_Group(g_scene, t->holder);
    t->cone = Group_Make(0);
    Group_Add_Light(t->cone, LIGHT_CONE | LIGHT_STATIC, 127, 2250, 3000, 64, 128);
    t->cone->rx = 116;
    t->cone->pos = {-4447, 6584, -17238};
    Group_Reconnect(t->holder, t->cone);
    Group_Flags(t->cone, GROUP_STATIC, 0);

    Skeleton* s4 = Make_Skeleton(t, 4);
    s4[0]->pos = {12450, 0, 2700};
    Scene_Add_Group(g_scene, s4[0]);

    t->model = Group_Make(MAPTEST_MODEL);
    t->model->pos = {-9649, 6280, -4737};
    Scene_Add_Group(g_scene, t->model);
    Group_Part_Flags(t->model, POLY_FLAT | POLY_GOURAUD, 0);
    Group_Flags(t->model, GROUP_STATIC | GROUP_FULL_LIGHTING, 0);
    Lock_Parts(t->model);

    Skeleton* s5 = Make_Skeleton(t, 5);
    s5[0]->pos = {-13827, 0, -4232};
    Scene_Add_Group(g_scene, s5[0]);

    Skeleton* s6 = Make_Skeleton(t, 6);
    s6[0]->pos = {-4300, 6000, -15760};
    Scene_Add_Group(g_scene, s6[0]);
    Group_Part_Flags(s6[0], POLY_PERSPECTIVE, 0);
    Lock_Parts(s6[0]);

    // The imported figures join when the world has them (a world made without the public
    // files has not).
    if (Has_Resources({MAPTEST_ROBOT, MAPTEST_ROBOT_WALK, MAPTEST_MOCAP, MAPTEST_MOCAP_WALK}))
    {
        t->robot = Skeleton_Make(MAPTEST_ROBOT, nullptr);
        t->robot[0]->pos = ROBOT_START;
        t->robot[0]->ry = 256;
        Scene_Add_Group(g_scene, t->robot[0]);
        Anim_Assign(MAPTEST_ROBOT_WALK, t->robot, 0, 1);
        t->mocap = Skeleton_Make(MAPTEST_MOCAP, nullptr);
        t->mocap[0]->pos = MOCAP_START;
        Scene_Add_Group(g_scene, t->mocap[0]);
        Anim_Assign(MAPTEST_MOCAP_WALK, t->mocap, 0, 1);
    }
}

void MapTest_Frame(MapTest* t)
{
    Group* cam = g_camera->camGroup;
    Light* l = t->light->light;
    shadowScale(t->shadow[0]);
    Deassign_Ended(t->skel[4]);
    Keys_1(t);
    l->minDist = l->maxDist / 4;
    Keys_2(t);
    if (t->follow)
    {
        t->light->pos = cam->pos;
        t->light->offset = {0, 0, 0};
    }
    else
    {
        Unit c = g_sinTable[Add32(t->angle, 256) & 1023];
        t->light->offset.y = Sar32(Mul32(c, 50), 14);
        t->light->rx = Add32(t->light->rx, 8);
        t->light->ry = Sub32(t->light->ry, 6);
        t->angle = Add32(t->angle, 32);
    }
    Keys_3(t);
    if (t->robot)
        t->robot[0]->ry = Add32(t->robot[0]->ry, ROBOT_TURN) & 1023;
    if (t->mocap && Anim_Ended(t->mocap[1]))
    {
        t->mocap[0]->pos = MOCAP_START;
        Anim_Assign(MAPTEST_MOCAP_WALK, t->mocap, 0, 1);
    }
    Deassign_Ended(t->skel[1]);
    Deassign_Ended(t->skel[2]);
    if (Key_Pressed(KEY_TAB))
    {
        if (t->cone->flags & GROUP_STATIC)
            Group_Dynamic(t->cone);
        else
            Group_Static(t->cone);
    }
    Demo_Keys();
}

namespace {
MapTest g_mapTest;
using Clock = std::chrono::steady_clock;
Clock::time_point g_frameStart; // the timedemo's: when this pass of the loop began
bool g_firstPass = true;
} // namespace

// The driver, the world and the scene, on an engine already started; on failure the engine
// is shut down again and the reason said.
static bool Map_Test_Open()
{
    g_resourceLoadAll = 0;
    if (!startup())
    {
        Demo_Driver_Shutdown();
        Engine_Shutdown();
        Demo_Say_Failure();
        return false;
    }
    MapTest_Build(&g_mapTest);
    return true;
}

// Each pass of a looped playback starts from the state the first began in: what the keys
// changed (camera, lights, skeletons, map settings) and what the frames moved go with the
// engine, which starts again as main started it. False when it cannot start again.
static bool Map_Test_Again()
{
    MapTest_Release(&g_mapTest);
    Demo_Driver_Shutdown();
    Engine_Shutdown();
    Engine_Startup();
    Keyboard_Set_Abort(KEY_F10, Pc_Abort);
    Playback_Start(Demo_Soak_File());
    return Map_Test_Open();
}

bool Map_Test_Start()
{
    g_demoFrames = 0;
    if (!Map_Test_Open())
        return false;
    TimeDemo_Start();
    g_firstPass = true;
    return true;
}

int Map_Test_Step()
{
    // From the first pass, not from start-up: a page's first frame comes a while after.
    if (g_firstPass)
        g_frameStart = Clock::now();
    g_firstPass = false;
    Demo_Frame();
    // This flip took a record, or found the file's end and gave the input back.
    bool played = g_playbackFn != nullptr;
    MapTest_Frame(&g_mapTest);
    if (g_demoOptions.timedemo)
    {
        if (!played)
            return 0;
        Clock::time_point now = Clock::now();
        TimeDemo_Frame(std::chrono::duration<double>(now - g_frameStart).count());
        g_frameStart = now;
    }
    if (Key_Down(KEY_ESCAPE))
        return 0;
    if (Demo_Soak_Frame() && !Map_Test_Again())
        return 1;
    // Without a display only a recording can press a key: when it has run out, nothing
    // could ever end the run.
    if (Demo_Headless() && !g_playbackFn)
    {
        printf("demo3d: no display and no recorded input left; stopping\n");
        return 3;
    }
    return -1;
}

void Map_Test_Stop()
{
    Demo_Driver_Shutdown();
    Engine_Shutdown();
    if (g_demoOptions.timedemo)
    {
        char line[256];
        TimeDemo_Line(line, sizeof line);
        fputs(line, stdout);
    }
}

int Map_Test()
{
    if (!Map_Test_Start())
        return 1;
    int status;
    while ((status = Map_Test_Step()) < 0)
    {
    }
    Map_Test_Stop();
    return status;
}

void MapTest_Release(MapTest* t)
{
    // The skeletons first, in the scene or not: their tables are the program's, their groups
    // the pool's. What stays in the scene goes with it.
    auto retire = [](Skeleton* skel) {
        if (skel)
        {
            Group_Disconnect(skel[0]);
            Skeleton_Retire(skel);
        }
    };
    for (Skeleton* skel : t->skel)
        retire(skel);
    retire(t->robot);
    retire(t->mocap);
    Scene_Retire(g_scene);
    Camera_Retire(g_camera);
    View_Retire(g_view);
    g_scene = nullptr;
    g_camera = nullptr;
    g_view = nullptr;
    g_lightGroup = nullptr;
    *t = MapTest{};
    for (dword r = 1; r < g_numResources; r++)
        Resource_Free(r);
    if (!g_cglMode)
        Native_Shutdown();
}

// Turns and stretches the shadow by the first light in its cell's list; other lights do not count.
// Without a cell or a light the shadow keeps its last shape.
void shadowScale(Group* g)
{
    Part* part = Part_Get(g->part);
    if (!g->cell || !g->cell->lights)
        return;
    const Light* light = g->cell->lights->light;
    Vec d = {Sub32(light->worldPos.x, g->toWorld.t.x), Sub32(light->worldPos.y, g->toWorld.t.y),
             Sub32(light->worldPos.z, g->toWorld.t.z)};
    // The light's height above the character's head, taking the shadow's origin as the ground.
    Scalar h = Sub32(d.y, CHARACTER_HEIGHT);
    Scalar len = Approx_Length(d.x, 0, d.z);
    // With the light straight overhead there is no direction to divide out, and the shadow keeps
    // its angle.
    if (len != 0)
    {
        // 64-bit quotients: a light farther than 131072 would overflow a 32-bit product.
        Unit ux = ddiv_dword(d.x, len), uz = ddiv_dword(d.z, len);
        // The group's angle is relative to its parent, so the parent's turn is taken off to keep
        // the shadow pointing by the light.
        dword parentRy = g->parent ? g->parent->ry : 0;
        g->ry = Sub32(Sub32(256, Angle_Find(ux, uz)), parentRy);
    }
    // By similar triangles the length is 600 * len / h, held between 100 and 800: a light 1000
    // above the head and 500 away gives 300. A light level with the head or lower would give no
    // finite length, so the longest stands.
    Scalar s = 800;
    if (h > 0)
    {
        // 64-bit as well: 600 times a long distance does not fit 32 bits.
        int64_t q = (int64_t)600 * len / h;
        s = q > 800 ? 800 : (q < 100 ? 100 : (Scalar)q);
    }
    Scalar w = Clamp(s, 100, 250);
    // Only vertices 0 and 1 move: they form the end edge at distance s and half width w, while the
    // others stay put.
    part->verts[0].pos.z = -s;
    part->verts[0].pos.x = -w;
    part->verts[1].pos.z = -s;
    part->verts[1].pos.x = w;
    g->ownSphere.radius = s;
}

// The first call gives each group in the tree that has no light one of its own; later calls make
// them flicker.
void lightUp(Group* g)
{
    if (!g->light)
    {
        Group_Add_Light(g, LIGHT_AURA_RAYS, 136, 400, 600, 0, 0);
        g->light->colour = 8;
    }
    else
    {
        // The index sets each part off from the next by 40 steps, and the frame count moves all of
        // them on by 50. Unsigned overflow is harmless, as only the low 10 bits are used.
        udword a = (udword)g->index * 40 + g_videoFrameCount * 50;
        // Swings 60 either way for table values of plus and minus 16384, so from 68 to 188.
        g->light->brightness = 128 + Sar32(Mul32(g_sinTable[a & 1023], 60), 14);
    }
    for (Group* c = g->children; c; c = c->next)
        lightUp(c);
}

// Zeroes the light stored at every polygon edge of the tree's parts. The change is made in the
// part, so other groups using the same part lose it too.
void Group_Clear_GStatic(Group* g)
{
    if (g->part)
    {
        Part* part = Part_Get(g->part);
        Part_Remap(part, (dword)Mem32_Offset(part));
        // Edited in place: the budget must not bring the stored light back.
        Resource_Lock(g->part);
        if (!(part->flags & PART_SPRITE))
            for (dword i = 0; i < part->numPolys; i++)
            {
                Poly* p = &part->polys[i];
                for (udword e = 0; e < p->numEdges; e++)
                    p->edges[e].gStatic = 0;
            }
    }
    for (Group* c = g->children; c; c = c->next)
        Group_Clear_GStatic(c);
}

bool Cam_File_Read(const char* path, Group* camGroup, Group* light)
{
    FILE* fp = Dos_Open(path, "rb");
    if (!fp)
        return false;
    // Ten whole numbers, each within 32 bits: one beyond is refused, not wrapped.
    dword v[10];
    int n = 0, line = 1, c = fgetc(fp);
    while (n < 10)
    {
        for (; c != EOF && isspace(c); c = fgetc(fp))
            line += c == '\n';
        std::string word;
        for (; c != EOF && !isspace(c) && word.size() < 32; c = fgetc(fp))
            word += (char)c;
        char* end = nullptr;
        errno = 0;
        long long x = strtoll(word.c_str(), &end, 10);
        if (word.empty() || *end || end == word.c_str())
            break;
        if (errno || x < INT32_MIN || x > INT32_MAX)
        {
            printf("demo3d: %s line %d: %s is out of range (-2147483648 to 2147483647); the "
                   "camera starts in the first cell\n",
                   path, line, word.c_str());
            Dos_Close(fp);
            return false;
        }
        v[n++] = (dword)x;
    }
    Dos_Close(fp);
    if (n != 10)
    {
        printf("demo3d: %s is short or damaged; the camera starts in the first cell\n", path);
        return false;
    }
    camGroup->pos = {v[0], v[1], v[2]};
    camGroup->rx = v[3];
    camGroup->ry = v[4];
    light->pos = {v[5], v[6], v[7]};
    light->rx = v[8];
    light->ry = v[9];
    return true;
}

bool Cam_File_Write(const char* path, const Group* camGroup, const Group* light)
{
    bool ok = Out_Write(path, nullptr, [&](const std::string& tmp) {
        FILE* fp = Dos_Open(tmp.c_str(), "w");
        if (!fp)
            return false;
        bool written = true;
        for (const Group* g : {camGroup, light})
            written =
                fprintf(fp, "%d %d %d %d %d ", g->pos.x, g->pos.y, g->pos.z, g->rx, g->ry) > 0 &&
                written;
        return Dos_Close(fp) == 0 && written;
    });
    if (!ok)
        printf("demo3d: cannot write %s; the placement is not saved\n", path);
    else
        printf("demo3d: saved the camera and the light in %s\n", Demo_Output_Path(path).c_str());
    return ok;
}
