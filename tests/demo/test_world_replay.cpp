#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo.h"
#include "devices/keyboard.h"
#include "devices/palette.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "maptest.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "script.h"
#include "services/resource.h"
#include "support/fatal.h"
#include "support/png_io.h"

namespace {

namespace fs = std::filesystem;

// The frames of the bundled fly-through that the references keep, with what they show.
struct Chosen
{
    udword frame; // counted from 1, as the monitor numbers its shots
    const char* file;
};
const Chosen CHOSEN[] = {
    {30, "world_atrium.png"},     // the atrium, looking round
    {90, "world_flat.png"},       // diagnostic wall colours
    {340, "world_skeleton4.png"}, // skeleton 4 down the east hall
    {550, "world_ramp.png"},      // up the ramp
    {780, "world_lamp_on.png"},   // the lamp room with the lamp and skeleton 2
    {800, "world_lamp_off.png"},  // the lamp switched off by S
    {900, "world_orbit.png"},     // the moving light orbiting, skeleton 2 back
    {970, "world_squashed.png"},  // F5
};

struct Played
{
    std::vector<uint64_t> hashes;
    std::vector<PngImage> chosen;
};

uint64_t Hash(const ubyte* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The sample world the build made, flown through by the bundled script.
class WorldReplay : public testing::Test
{
  protected:
    void SetUp() override
    {
        back = fs::current_path();
        record = fs::path(Test_Temp_Dir()) / "fly.rec";
        std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../demo/flythrough.txt");
        ASSERT_TRUE(in);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        std::vector<PlaybackRecord> frames;
        std::string error;
        ASSERT_TRUE(recscript::Compile(text, &frames, &error)) << error;
        ASSERT_TRUE(recscript::Write(record.string(), frames));
        numRecords = frames.size();
        fs::current_path(WORLD_BUILD_DIR);
        AIL_set_manual_clock(1);
        Host_Set_Paced(false);
        Kbc_Startup();
    }
    void TearDown() override
    {
        Kbc_Shutdown();
        Host_Set_Paced(true);
        AIL_set_manual_clock(0);
        fs::current_path(back);
    }

    // Map_Test's loop, as main starts it with -p, keeping a hash of every shown frame.
    Played Play()
    {
        Played run;
        g_frameTime = 0; // a fresh program has measured no frame time yet
        Engine_Startup();
        EXPECT_TRUE(Playback_Start(record.string().c_str()));
        g_resourceLoadAll = 0;
        EXPECT_TRUE(startup());
        MapTest t;
        MapTest_Build(&t);
        size_t next = 0;
        for (udword f = 1; f <= 3000; f++)
        {
            Demo_Frame();
            const ubyte* shown = g_videoBackBuffer;
            run.hashes.push_back(Hash(shown, 64000));
            if (next < std::size(CHOSEN) && CHOSEN[next].frame == f)
            {
                PngImage img;
                img.width = 320;
                img.height = 200;
                img.pixels.assign(shown, shown + 64000);
                img.palette.assign(g_palette, g_palette + 768);
                run.chosen.push_back(img);
                next++;
            }
            MapTest_Frame(&t);
            if (Key_Down(KEY_ESCAPE))
                break;
        }
        Engine_Shutdown();
        return run;
    }

    fs::path back, record;
    size_t numRecords = 0;
};

TEST_F(WorldReplay, TheBundledFlyThroughShowsTheSameFramesEveryTimeAndItsReferences)
{
    Played first = Play();
    Played second = Play();
    ASSERT_EQ(first.hashes.size(), numRecords) << "the run ends on the script's Escape";
    ASSERT_EQ(second.hashes.size(), first.hashes.size());
    for (size_t f = 0; f < first.hashes.size(); f++)
        EXPECT_EQ(first.hashes[f], second.hashes[f]) << "frame " << f + 1;
    ASSERT_EQ(first.chosen.size(), std::size(CHOSEN));

    bool write = getenv("DEMO_WRITE_REFS") != nullptr;
    for (size_t i = 0; i < std::size(CHOSEN); i++)
    {
        const PngImage& img = first.chosen[i];
        std::string path = std::string(TEST_SOURCE_DIR) + "/demo/ref/" + CHOSEN[i].file;
        if (write)
        {
            ASSERT_TRUE(Png_Write(path, img)) << path;
            continue;
        }
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        EXPECT_EQ(ref.palette, img.palette) << CHOSEN[i].file;
        ASSERT_EQ(ref.pixels.size(), img.pixels.size()) << CHOSEN[i].file;
        size_t differ = 0, at = 0;
        for (size_t p = 0; p < img.pixels.size(); p++)
            if (img.pixels[p] != ref.pixels[p] && differ++ == 0)
                at = p;
        EXPECT_EQ(differ, 0u) << CHOSEN[i].file << ": first difference at x " << at % 320 << ", y "
                              << at / 320;
    }
}

// The imported figures in the west hall, out of the fly-through's sight: the robot strides
// round its circle, the captured walk carries its figure toward -z, frame after frame.
TEST_F(WorldReplay, TheImportedFiguresWalkInTheWestHall)
{
    if (!std::filesystem::is_directory(ASSETS_DIR))
        GTEST_SKIP() << "no assets folder " << ASSETS_DIR << ": the world has no imported figures";
    g_frameTime = 0;
    Engine_Startup();
    g_resourceLoadAll = 0;
    ASSERT_TRUE(startup());
    MapTest t;
    MapTest_Build(&t);
    ASSERT_NE(t.robot, nullptr) << "the world has no imported figures";
    ASSERT_NE(t.mocap, nullptr);
    Group* cam = g_camera->camGroup;
    cam->pos = {-11300, 800, -8700};
    cam->rx = 24;
    cam->ry = 870;
    t.follow = 0;
    t.light->pos = {-12500, 1500, -6500};
    const udword SHOTS[] = {1, 45};
    const char* const FILES[] = {"world_figures_1.png", "world_figures_45.png"};
    std::vector<PngImage> shots;
    Vec robot0 = t.robot[0]->pos, mocap0 = t.mocap[0]->pos;
    for (udword f = 1; f <= 45; f++)
    {
        Demo_Frame();
        for (size_t i = 0; i < std::size(SHOTS); i++)
            if (SHOTS[i] == f)
            {
                PngImage img;
                img.width = 320;
                img.height = 200;
                img.pixels.assign(g_videoBackBuffer, g_videoBackBuffer + 64000);
                img.palette.assign(g_palette, g_palette + 768);
                shots.push_back(img);
            }
        MapTest_Frame(&t);
    }
    // 44 strides of 16 units, turning 3/1024 of a turn each: a chord of about 685 of the
    // robot's circle.
    double moved =
        std::hypot((double)t.robot[0]->pos.x - robot0.x, (double)t.robot[0]->pos.z - robot0.z);
    EXPECT_GT(moved, 640);
    EXPECT_LT(moved, 730);
    EXPECT_LT(t.mocap[0]->pos.z, mocap0.z - 150);
    EXPECT_EQ(t.mocap[0]->pos.x, mocap0.x);
    Engine_Shutdown();

    bool write = getenv("DEMO_WRITE_REFS") != nullptr;
    for (size_t i = 0; i < shots.size(); i++)
    {
        std::string path = std::string(TEST_SOURCE_DIR) + "/demo/ref/" + FILES[i];
        if (write)
        {
            ASSERT_TRUE(Png_Write(path, shots[i])) << path;
            continue;
        }
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        EXPECT_EQ(ref.pixels, shots[i].pixels) << FILES[i];
    }
}

} // namespace
