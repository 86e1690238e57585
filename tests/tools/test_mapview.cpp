// The map viewer rendered headless at fixed positions in maps compiled by the map compiler
// from the test maps, compared pixel for pixel with reference images under ref/. Run with
// MAPVIEW_WRITE_REFS=1 to write them afresh (then look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/keyboard.h"
#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/texture.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "mapcompile.h"
#include "mapworld.h"
#include "platform/pc/dosfile.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "services/resource.h"
#include "support/fatal.h"
#include "support/native_screen.h"

namespace {

class MapView : public ::testing::Test
{
  protected:
    NativeScreen screen;
    mapview::World world{};
    std::string dir;
    bool built = false;

    void SetUp() override
    {
        Engine_Startup();
        screen.Start();
        g_viewRectClear = Native_Video_Clear_Rect;
        mapview::Palette_And_Tables();
        // Relative, as a person names it at a prompt: the table's root line then fits however
        // deep the checkout lies.
        dir = std::filesystem::relative(Test_Temp_Dir()).string();
    }

    void TearDown() override
    {
        if (built)
            mapview::Unload(&world);
        screen.Stop();
        g_viewRectClear = nullptr;
        g_mapRenderMode = 0;
        Engine_Shutdown();
    }

    // Compiles a test map and shows it with the camera and lamp of `opt`.
    void Show(const char* source, mapview::Options opt)
    {
        std::string out = dir + "/" + source + ".bin";
        std::string src = std::string(TEST_SOURCE_DIR) + "/tools/maps/" + source;
        mapbuild::MapError err;
        ASSERT_TRUE(MapBuild_Compile_File(src.c_str(), out.c_str(), &err)) << err.message;
        opt.map = out;
        opt.data = dir + "/data";
        std::string why;
        ASSERT_TRUE(mapview::Write_Files(opt, &why)) << why;
        mapview::Build(&world, opt);
        built = true;
    }

    void Run(int frames)
    {
        for (int i = 0; i < frames; i++)
        {
            mapview::Frame(&world);
            g_videoFrameCount++;
        }
    }

    void Compare(const char* file)
    {
        Check_Reference(std::string(TEST_SOURCE_DIR) + "/tools/ref", file, screen.Frame(),
                        "MAPVIEW_WRITE_REFS");
    }
};

TEST_F(MapView, FramesMatchTheReferenceImages)
{
    struct Case
    {
        const char* file;
        const char* map;
        Vec pos;
        dword ry;
        Vec lamp;
        bool flat;
    };
    const Case cases[] = {
        // From the west room through the doorway cell into the east room.
        {"mapview_door.png", "two_rooms.cells", {-250, 64, 0}, 256, {-200, 100, -150}, false},
        {"mapview_door_flat.png", "two_rooms.cells", {-250, 64, 0}, 256, {-200, 100, -150}, true},
        // The lamp in the west room lights the east room's far wall through the door; the
        // near jamb shades the wall's southern half.
        {"mapview_lamp.png", "lamp_rooms.cells", {40, 64, -40}, 200, {-150, 80, -60}, false},
        // Down the corridor: nine cells are drawn, the tenth opening is filled.
        {"mapview_corridor.png", "deep_corridor.cells", {0, 48, 10}, 0, {0, 80, 32}, false},
    };
    for (const Case& c : cases)
    {
        mapview::Options opt;
        opt.pos = c.pos;
        opt.ry = c.ry;
        opt.lampPos = c.lamp;
        ASSERT_NO_FATAL_FAILURE(Show(c.map, opt));
        g_mapRenderMode = c.flat ? MAP_RENDER_FLAT : 0;
        Run(2);
        EXPECT_GT(world.view->numPolys, 10) << c.file;
        Compare(c.file);
        mapview::Unload(&world);
        built = false;
    }
}

// Without -pos the camera starts in the map rather than at the origin, which a map need not
// hold, and the lamp stands over it, reaching the walls of a large room; the map file read for its
// names is closed again, so a later fatal stop does not close it twice.
TEST_F(MapView, WithoutAPositionTheCameraStartsAtTheCentreOfCellZero)
{
    int open = Dos_Open_Count();
    ASSERT_NO_FATAL_FAILURE(Show("two_rooms.cells", mapview::Options{}));
    EXPECT_EQ(Dos_Open_Count(), open);
    Vec centre;
    Cell_Centroid(&centre, &((Map*)g_resPointers[world.mapRes])->cells[0]);
    const Vec& at = world.camera->camGroup->pos;
    EXPECT_EQ(at.x, centre.x);
    EXPECT_EQ(at.y, centre.y);
    EXPECT_EQ(at.z, centre.z);
    ASSERT_NE(world.lamp, nullptr);
    EXPECT_EQ(world.lamp->pos.x, centre.x);
    EXPECT_EQ(world.lamp->pos.y, centre.y + 32);
    EXPECT_EQ(world.lamp->pos.z, centre.z);
    EXPECT_EQ(world.lamp->light->maxDist, 900) << "a small room keeps the least reach";
    Run(2);
    EXPECT_GT(world.view->numPolys, 0) << "the walls round the start";
}

TEST_F(MapView, TheLampReachesTheWallsOfALargeFirstRoom)
{
    std::string text = "surface s colour=40\ncell hall box -3000 0 -2000 3000 2400 2000\n"
                       " faces s\nend\n";
    MapImage image;
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
    std::string why, map = dir + "/hall.mbn";
    ASSERT_TRUE(MapBuild_Save(image, map.c_str(), &why)) << why;
    mapview::Options opt;
    opt.map = map;
    opt.data = dir + "/data";
    ASSERT_TRUE(mapview::Write_Files(opt, &why)) << why;
    mapview::Build(&world, opt);
    built = true;
    // The farthest wall centres, east and west, lie 3000 from the centre.
    EXPECT_EQ(world.lamp->light->maxDist, 6000);
    mapview::Unload(&world);
    opt.lampRange = 1234;
    mapview::Build(&world, opt);
    EXPECT_EQ(world.lamp->light->maxDist, 1234) << "-range wins";
}

// The viewer writes pattern pages only under its data directory: a texture outside "%root%"
// is the map's own file and is read as it is, never overwritten; one that is missing, or a
// name that climbs out of "%root%", refuses the map and leaves no data directory.
TEST_F(MapView, TexturesOutsideTheDataDirectoryAreNeverWritten)
{
    std::string own = dir + "/own.tex";
    std::vector<ubyte> page(65536, 77);
    {
        std::ofstream f(own, std::ios::binary);
        f.write((const char*)page.data(), (std::streamsize)page.size());
    }
    struct Case
    {
        std::string texture;
        const char* fault; // null: the map is shown
    };
    const Case cases[] = {
        {own, nullptr},
        {dir + "/absent.tex", "lies outside %root% and"},
        {"%root%\\..\\up.tex", "climbs out of %root%"},
    };
    for (const Case& c : cases)
    {
        std::string text = "surface s texture=\"" + c.texture +
                           "\" tile=64,64,0,0\ncell a box 0 0 0 256 128 256\n faces s\nend\n";
        MapImage image;
        mapbuild::MapError err;
        ASSERT_TRUE(MapBuild_Compile(text.data(), text.size(), &image, &err)) << err.message;
        std::string why, map = dir + "/own.mbn";
        ASSERT_TRUE(MapBuild_Save(image, map.c_str(), &why)) << why;
        mapview::Options opt;
        opt.map = map;
        opt.data = dir + "/data";
        bool ok = mapview::Write_Files(opt, &why);
        if (c.fault)
        {
            EXPECT_FALSE(ok) << c.texture;
            EXPECT_NE(why.find(c.fault), std::string::npos) << why;
            EXPECT_FALSE(std::filesystem::exists(opt.data + ".tmp")) << c.texture;
            EXPECT_FALSE(std::filesystem::exists(dir + "/up.tex"));
            continue;
        }
        ASSERT_TRUE(ok) << why;
        std::ifstream f(own, std::ios::binary);
        std::vector<ubyte> back((std::istreambuf_iterator<char>(f)), {});
        EXPECT_EQ(back, page) << "the map's own page is left as it was";
        mapview::Build(&world, opt);
        built = true;
        Run(1);
        mapview::Unload(&world);
        built = false;
        std::filesystem::remove_all(opt.data);
    }
}

// A data directory that cannot be made is named in the reason.
TEST_F(MapView, ADataDirectoryThatCannotBeMadeIsNamed)
{
    std::ofstream(dir + "/plain") << "a file, not a folder";
    mapview::Options opt;
    opt.map = dir + "/any.mbn";
    opt.data = dir + "/plain/data";
    std::string why;
    EXPECT_FALSE(mapview::Write_Files(opt, &why));
    EXPECT_NE(why.find("cannot make " + opt.data + ".tmp"), std::string::npos) << why;
}

// The data directory is replaced only when the viewer made it: a folder without the viewer's
// table, or the working folder itself, keeps its files.
TEST_F(MapView, OnlyAFolderTheViewerMadeIsReplaced)
{
    std::string map = dir + "/two.mbn",
                src = std::string(TEST_SOURCE_DIR) + "/tools/maps/two_rooms.cells";
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile_File(src.c_str(), map.c_str(), &err)) << err.message;
    mapview::Options opt;
    opt.map = map;
    opt.data = dir + "/mine";
    std::filesystem::create_directories(opt.data);
    std::ofstream(opt.data + "/notes.txt") << "mine";
    std::string why;
    EXPECT_FALSE(mapview::Write_Files(opt, &why));
    EXPECT_NE(why.find("is not a folder the map viewer made"), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::exists(opt.data + "/notes.txt"));

    opt.data = dir + "/made";
    ASSERT_TRUE(mapview::Write_Files(opt, &why)) << why;
    EXPECT_TRUE(mapview::Write_Files(opt, &why)) << "a second run replaces its own folder";

    // Even holding the table, the working folder and those above it are never replaced.
    std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(opt.data);
    opt.data = ".";
    EXPECT_FALSE(mapview::Write_Files(opt, &why));
    opt.data = "..";
    EXPECT_FALSE(mapview::Write_Files(opt, &why));
    std::filesystem::current_path(back);
    EXPECT_TRUE(std::filesystem::exists(dir + "/made/mapview.res"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/mine/notes.txt"));
}

// A map that is not there is said not to exist; colours that are a link file or not the
// colour resource's size are refused, not read as colours.
TEST_F(MapView, AMissingMapOrFilesThatAreNoColoursAreNamed)
{
    std::string map = dir + "/two.mbn",
                src = std::string(TEST_SOURCE_DIR) + "/tools/maps/two_rooms.cells";
    mapbuild::MapError err;
    ASSERT_TRUE(MapBuild_Compile_File(src.c_str(), map.c_str(), &err)) << err.message;
    std::ofstream(dir + "/short.tab") << "not 262912 bytes";
    mapview::Options opt;
    opt.data = dir + "/data";
    struct Case
    {
        std::string map, colours, says;
    } cases[] = {
        {dir + "/absent.mbn", "", dir + "/absent.mbn does not exist"},
        {map, map,
         map + " is no colour resource: it is a link file (a part, a map, ...), where the "
               "palette and the tables take 262912"},
        {map, dir + "/short.tab", dir + "/short.tab is no colour resource: it holds 16 bytes"},
    };
    for (const Case& c : cases)
    {
        opt.map = c.map;
        opt.colours = c.colours;
        std::string why;
        EXPECT_FALSE(mapview::Write_Files(opt, &why)) << c.says;
        EXPECT_EQ(why.substr(0, c.says.size()), c.says);
        EXPECT_FALSE(std::filesystem::exists(opt.data));
    }
}

#ifdef WORLD_BUILD_DIR
// With -root and -colours the sample world is shown in its own textures and colours, from the
// start in the atrium looking north down the colonnade; no pattern page is made. A root that
// lacks a texture refuses the map, naming the file.
TEST_F(MapView, TheSampleWorldInItsOwnTexturesAndColours)
{
    mapview::Options opt;
    opt.map = WORLD_BUILD_DIR "/world/sample.mbn";
    opt.data = dir + "/data";
    opt.root = dir;
    std::string why;
    EXPECT_FALSE(mapview::Write_Files(opt, &why));
    const std::string absent = std::filesystem::absolute(dir).string() + "/world/";
    EXPECT_NE(why.find("is missing: no " + absent), std::string::npos) << why;

    opt.root = WORLD_BUILD_DIR;
    opt.colours = WORLD_BUILD_DIR "/world/colours.tab";
    ASSERT_TRUE(mapview::Write_Files(opt, &why)) << why;
    EXPECT_FALSE(std::filesystem::exists(opt.data + "/world")) << "no pattern pages";
    mapview::Build(&world, opt);
    built = true;
    Run(2);
    EXPECT_GT(world.view->numPolys, 10);
    Compare("mapview_world.png");
}
#endif

// Holds `key` down for one call of the viewer's keys, then lets it go.
void Tap(mapview::World* w, ubyte key, int calls = 1)
{
    g_keyVec[key / 32] |= 1u << (key % 32);
    for (int i = 0; i < calls; i++)
        mapview::Keys(w);
    g_keyVec[key / 32] &= ~(1u << (key % 32));
    mapview::Keys(w);
}

TEST(MapViewKeys, MTogglesTheColoursAndEqualsAndMinusStepTheDepthLimit)
{
    constexpr ubyte KEY_M = 0x32, KEY_MINUS = 0x0C, KEY_EQUALS = 0x0D;
    mapview::World w{};
    g_mapRenderMode = 0;
    g_mapMaxDepth = 32;
    Tap(&w, KEY_M, 3); // held for three frames: one toggle
    EXPECT_EQ(g_mapRenderMode, MAP_RENDER_FLAT);
    Tap(&w, KEY_M);
    EXPECT_EQ(g_mapRenderMode, 0u);
    Tap(&w, KEY_EQUALS);
    EXPECT_EQ(g_mapMaxDepth, 36);
    for (int i = 0; i < 100; i++)
        Tap(&w, KEY_EQUALS);
    EXPECT_EQ(g_mapMaxDepth, 248) << "the largest tag that still fits the sort tags";
    for (int i = 0; i < 100; i++)
        Tap(&w, KEY_MINUS);
    EXPECT_EQ(g_mapMaxDepth, 0);
    g_mapMaxDepth = 32;
}

} // namespace
