// The map viewer rendered headless at fixed positions in maps compiled by the map compiler
// from the test maps, compared pixel for pixel with reference images under ref/. Run with
// MAPVIEW_WRITE_REFS=1 to write them afresh (then look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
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
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "mapcompile.h"
#include "mapworld.h"
#include "render3d/map.h"
#include "support/fatal.h"
#include "support/png_io.h"

namespace {

class MapView : public ::testing::Test
{
  protected:
    static constexpr int W = 320, H = 200;
    std::vector<ubyte> screen;
    mapview::World world{};
    std::string dir;
    bool built = false;

    void SetUp() override
    {
        Engine_Startup();
        Native_Texture_Startup();
        Native_Poly2_Startup();
        Native_Line2_Startup();
        Native_Sprite2_Startup();
        screen.assign(W * H, 0);
        g_videoWidth = W;
        g_videoHeight = H;
        g_videoBuffer = screen.data();
        g_videoRowBytes = W;
        g_viewRectClear = Native_Video_Clear_Rect;
        mapview::Palette_And_Tables();
        dir = Test_Temp_Dir();
    }

    void TearDown() override
    {
        if (built)
            mapview::Unload(&world);
        Native_Texture_Shutdown();
        g_viewRectClear = nullptr;
        g_videoBuffer = nullptr;
        g_videoWidth = g_videoHeight = 0;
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

    PngImage Frame() const
    {
        PngImage img;
        img.width = W;
        img.height = H;
        img.pixels.assign(screen.begin(), screen.end());
        img.palette.assign(g_palette, g_palette + 768);
        return img;
    }

    void Compare(const char* file)
    {
        std::string path = std::string(TEST_SOURCE_DIR) + "/tools/ref/" + file;
        PngImage frame = Frame();
        if (getenv("MAPVIEW_WRITE_REFS"))
        {
            ASSERT_TRUE(Png_Write(path, frame)) << path;
            return;
        }
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        ASSERT_EQ(ref.width, W);
        ASSERT_EQ(ref.height, H);
        EXPECT_EQ(ref.palette, frame.palette) << file;
        dword differ = 0, first = -1;
        for (size_t i = 0; i < frame.pixels.size(); i++)
            if (frame.pixels[i] != ref.pixels[i] && differ++ == 0)
                first = (dword)i;
        EXPECT_EQ(differ, 0) << file << ": first difference at x " << first % W << ", y "
                             << first / W;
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
        {"mapview_door.png", "two_rooms.map", {-250, 64, 0}, 256, {-200, 100, -150}, false},
        {"mapview_door_flat.png", "two_rooms.map", {-250, 64, 0}, 256, {-200, 100, -150}, true},
        // The lamp in the west room lights the east room's far wall through the door; the
        // near jamb shades the wall's southern half.
        {"mapview_lamp.png", "lamp_rooms.map", {40, 64, -40}, 200, {-150, 80, -60}, false},
        // Down the corridor: nine cells are drawn, the tenth opening is filled.
        {"mapview_corridor.png", "deep_corridor.map", {0, 48, 10}, 0, {0, 80, 32}, false},
    };
    for (const Case& c : cases)
    {
        mapview::Options opt;
        opt.pos = c.pos;
        opt.ry = c.ry;
        opt.lampPos = c.lamp;
        Show(c.map, opt);
        g_mapRenderMode = c.flat ? MAP_RENDER_FLAT : 0;
        Run(2);
        EXPECT_GT(world.view->numPolys, 10) << c.file;
        Compare(c.file);
        mapview::Unload(&world);
        built = false;
    }
}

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
