/*
 * Builds a tiny demo world on disk and runs the map test against it, one frame at a time. SetUp
 * writes the files with an engine of its own and shuts it down; a test then calls Start and drives
 * keys and frames, and TearDown puts the process back as it was. Files refer to each other through
 * %root%, so the root path points at the target folder while they are written.
 */
#include "world_fixture.h"

#include <cstdio>
#include <vector>

#include "animlib.h"
#include "demo.h"
#include "devices/keyboard.h"
#include "drivers/native/native.h"
#include "drivers/native/shader.h"
#include "engine/engine.h"
#include "mapcompile.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"
#include "render2d/test_font.h"
#include "render3d/part.h"
#include "services/resource.h"
#include "services/safe.h"
#include "support/fatal.h"
#include "tools/partview/scene.h"

namespace {

// Two rooms within reach of the following light from the first one's centre, the second
// seen through a doorway.
const char* const MAP_TEXT = "surface stone colour=40\n"
                             "cell west box -3000 0 -1500 0 2400 1500\n"
                             "    faces stone\n"
                             "end\n"
                             "cell east box 0 0 -1500 3000 2400 1500\n"
                             "    faces stone\n"
                             "end\n"
                             "opening west east rect 0 0 -600 0 2000 600\n";

// Takes ownership of p and frees it whether or not the save worked. Callers chain with &&, so
// after a failure the next part is not even made and none is left over.
bool Save_Part(Part* p, const std::string& path)
{
    bool ok = Part_Save(p, path.c_str());
    Safe_Free(p);
    return ok;
}

animpack::SkeletonDesc Figure(int n)
{
    animpack::SkeletonDesc s;
    s.name = "figure" + std::to_string(n);
    animpack::PartDesc body;
    body.name = "body";
    body.part = "%root%/body.prt";
    body.pivot = {0, 300, 0};
    body.radius = 200;
    animpack::PartDesc head = body;
    head.name = "head";
    head.parent = "body";
    head.part = "%root%/head.prt";
    head.pivot = {0, 250, 0};
    head.radius = 80;
    s.parts = {body, head};
    return s;
}

} // namespace

bool Demo_World_Write(const std::string& dir, std::string* why)
{
    auto path = [&](const char* f) { return dir + "/" + f; };
    char oldRoot[RES_PATH_SIZE];
    memcpy(oldRoot, g_rootPath, sizeof oldRoot);
    // Makes %root% mean the new world while its files are written. Failures travel in ok instead
    // of returning, so that the old root is put back on every path.
    snprintf(g_rootPath, sizeof g_rootPath, "%s", dir.c_str());
    bool ok = partview::Write_Page(path("brick.tex"), partview::Brick_Page());
    Resource brick = Resource_Add("%root%/brick.tex");
    ok = ok && Save_Part(partview::Make_Ball(120, 4, 6, POLY_GOURAUD, 150), path("lamp.prt"));
    ok = ok && Save_Part(partview::Make_Pane(100, 100, POLY_FLAT, brick, 20), path("blob.prt"));
    ok = ok && Save_Part(partview::Make_Cube(brick), path("model.prt"));
    ok = ok && Save_Part(partview::Make_Ball(150, 3, 5, POLY_GOURAUD, 100), path("body.prt"));
    ok = ok && Save_Part(partview::Make_Ball(80, 3, 5, POLY_GOURAUD, 200), path("head.prt"));
    if (!ok)
        *why = "a part or texture";
    // The number links figure, file and resource: 4 gives figure4 in t4.tpl, listed below as
    // resource 4. 3 is left out because that number belongs to the brick texture.
    for (int n : {1, 2, 4, 5, 6})
        ok = ok && animpack::Save_Skeleton(Figure(n),
                                           path(("t" + std::to_string(n) + ".tpl").c_str()), why);
    animpack::AnimDesc walk;
    walk.name = "walk";
    walk.skeleton = "figure1";
    walk.numFrames = 8;
    walk.advance = {0, 0, 20};
    animpack::KeyDesc k0, k1;
    k0.part = k1.part = "body";
    k0.hasAngles = k1.hasAngles = true;
    k1.frame = 7;
    k1.ry = 128;
    walk.keys = {k0, k1};
    ok = ok && animpack::Save_Anim(Figure(1), walk, path("walk.anm"), why);

    partview::Palette_And_Tables();
    Shade_Init_Fog_Table();
    if (FILE* fp = ok ? fopen(path("shade.tab").c_str(), "wb") : nullptr)
    {
        ok = Shader_Save(fp);
        // fclose stands before ok so that the file is closed even after a failed save, and a
        // failed close counts as a failure too.
        ok = fclose(fp) == 0 && ok;
    }
    std::vector<ubyte> font = Test_Font_Build(255);
    ok = ok && partview::Write_Page(path("font.fnt"), font);

    MapImage map;
    mapbuild::MapError err;
    if (ok && !MapBuild_Compile(MAP_TEXT, strlen(MAP_TEXT), &map, &err))
    {
        *why = "map line " + std::to_string(err.line) + ": " + err.message;
        ok = false;
    }
    ok = ok && MapBuild_Save(map, path("rooms.map").c_str(), why);
    memcpy(g_rootPath, oldRoot, sizeof oldRoot);

    FILE* fp = ok ? fopen(path("sample.res").c_str(), "w") : nullptr;
    if (!fp)
        return false;
    fprintf(fp, "sample.res\nroot : %s\n", dir.c_str());
    const char* entries[][2] = {
        {"1", "t1.tpl"},     {"2", "t2.tpl"},    {"3", "brick.tex"},  {"4", "t4.tpl"},
        {"5", "t5.tpl"},     {"6", "t6.tpl"},    {"8", "walk.anm"},   {"10", "body.prt"},
        {"11", "lamp.prt"},  {"12", "head.prt"}, {"13", "shade.tab"}, {"14", "font.fnt"},
        {"17", "rooms.map"}, {"18", "blob.prt"}, {"25", "model.prt"},
    };
    // The first entry becomes the line "1 : %root%/t1.tpl 0 -1"; each doubled percent sign prints
    // as one.
    for (auto& e : entries)
        fprintf(fp, "%s : %%root%%/%s 0 -1\n", e[0], e[1]);
    return fclose(fp) == 0;
}

void DemoWorldTest::SetUp()
{
    old = std::filesystem::current_path();
    std::filesystem::current_path(Test_Temp_Dir());
    AIL_set_manual_clock(1);
    Host_Set_Paced(false);
    Kbc_Startup();
    MouseDrv_Host_Buttons(0);
    Engine_Startup();
    Native_Startup();
    animpack::Startup();
    std::string why;
    bool ok = Demo_World_Write(std::filesystem::current_path().string(), &why);
    animpack::Shutdown();
    // The engine was needed only for writing the world. It goes down before the assert, so a
    // failed write leaves none running and Start begins with a new one.
    Engine_Shutdown();
    ASSERT_TRUE(ok) << why;
}

// gtest runs this even when the assert in SetUp failed. Stop comes first, so the engine is gone
// before the keyboard and clock are taken away.
void DemoWorldTest::TearDown()
{
    Stop();
    Kbc_Shutdown();
    Host_Set_Paced(true);
    AIL_set_manual_clock(0);
    std::filesystem::current_path(old);
}

void DemoWorldTest::Start()
{
    Engine_Startup();
    g_resourceLoadAll = 0;
    ASSERT_TRUE(startup());
    MapTest_Build(&t);
    started = true;
}

// Does nothing when no engine is started, so a test may stop early and TearDown can still call it.
void DemoWorldTest::Stop()
{
    if (started)
        Engine_Shutdown();
    started = false;
}

void DemoWorldTest::Frame()
{
    Demo_Frame();
    MapTest_Frame(&t);
}

// A release is the make code with the top bit set: 0x1E goes up as 0x9E. Pumping updates only the
// live keyboard; the scene's queries follow at the next flip.
void DemoWorldTest::Hold(ubyte code, bool down)
{
    Kbc_Queue_Byte(down ? code : (ubyte)(code | 0x80));
    Host_Pump_Events();
}

// The second frame is needed for the scene to see the key up, so that pressing it again counts as
// a new press.
void DemoWorldTest::Press_Frame(ubyte code)
{
    Hold(code, true);
    Frame();
    Hold(code, false);
    Frame();
}
