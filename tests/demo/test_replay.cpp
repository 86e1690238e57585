#include <gtest/gtest.h>

#include <cstdlib>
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
#include "script.h"
#include "services/resource.h"
#include "support/png_io.h"
#include "world_fixture.h"

namespace {

// Through the doorway and back with every switch of the scene on the way.
const char* const FLY_SCRIPT = "wait 2\n"
                               "hold CapsLock 12   # forward toward the doorway\n"
                               "mouse 8 0 10       # turn right\n"
                               "press H\n"
                               "press C            # the light orbits\n"
                               "hold Ctrl 8\n"
                               "press M\n"
                               "wait 3\n"
                               "press M\n"
                               "press S\n"
                               "press S            # the lamp off\n"
                               "press Z\n"
                               "mouse -5 3 12\n"
                               "hold F5 4          # squashed\n"
                               "hold F7 6          # rolled\n"
                               "press Equals\n"
                               "wait 4\n"
                               "press Escape\n";

struct Shown
{
    std::vector<ubyte> pixels;
    std::vector<ubyte> palette;
};

class Replay : public DemoWorldTest
{
  protected:
    // Map_Test's loop on the recorded file, keeping every shown frame.
    std::vector<Shown> Play(const char* file)
    {
        std::vector<Shown> frames;
        // A program's run starts with no frame time measured; the engine leaves the last
        // run's in place when it is started again in the same process.
        g_frameTime = 0;
        Engine_Startup();
        EXPECT_TRUE(Playback_Start(file));
        g_resourceLoadAll = 0;
        EXPECT_TRUE(startup());
        MapTest_Build(&t);
        // These frames look down at 45 degrees, the camera's own start, as they were drawn
        // before the demonstration started level.
        g_camera->camGroup->rx = 128;
        started = true;
        for (int f = 0; f < 1000; f++)
        {
            Demo_Frame();
            // The flip swapped the buffers: the back one holds the frame just shown.
            frames.push_back({std::vector<ubyte>(g_videoBackBuffer, g_videoBackBuffer + 64000),
                              std::vector<ubyte>(g_palette, g_palette + 768)});
            MapTest_Frame(&t);
            if (Key_Down(KEY_ESCAPE))
                break;
        }
        Stop();
        return frames;
    }
};

TEST_F(Replay, AFlyThroughPlayedTwiceShowsTheSameFrames)
{
    std::vector<PlaybackRecord> records;
    std::string error;
    ASSERT_TRUE(recscript::Compile(FLY_SCRIPT, &records, &error)) << error;
    ASSERT_TRUE(recscript::Write("fly.rec", records));

    std::vector<Shown> first = Play("fly.rec");
    std::vector<Shown> second = Play("fly.rec");
    ASSERT_EQ(first.size(), records.size()) << "the run ends on the script's Escape";
    ASSERT_EQ(second.size(), first.size());
    for (size_t f = 0; f < first.size(); f++)
    {
        size_t differ = 0, at = 0;
        for (size_t i = 0; i < first[f].pixels.size(); i++)
            if (first[f].pixels[i] != second[f].pixels[i] && differ++ == 0)
                at = i;
        EXPECT_EQ(differ, 0u) << "frame " << f << ": first difference at x " << at % 320
                              << ", y " << at / 320;
        EXPECT_TRUE(first[f].palette == second[f].palette) << "frame " << f;
    }

    // Chosen frames against their references: the first room, the end of the turn toward the
    // doorway, the diagnostic colours with the orbiting light's aura, and the squashed, rolled
    // last view.
    struct Chosen
    {
        size_t frame;
        const char* file;
    };
    const Chosen chosen[] = {{1, "replay_start.png"},
                             {23, "replay_doorway.png"},
                             {36, "replay_flat.png"},
                             {first.size() - 1, "replay_end.png"}};
    bool write = getenv("DEMO_WRITE_REFS") != nullptr;
    for (const Chosen& c : chosen)
    {
        PngImage img;
        img.width = 320;
        img.height = 200;
        img.pixels = first[c.frame].pixels;
        img.palette = first[c.frame].palette;
        std::string path = std::string(TEST_SOURCE_DIR) + "/demo/ref/" + c.file;
        if (write)
        {
            ASSERT_TRUE(Png_Write(path, img)) << path;
            continue;
        }
        PngImage ref;
        ASSERT_TRUE(Png_Read(path, &ref)) << "missing reference " << path;
        EXPECT_EQ(ref.palette, img.palette) << c.file;
        ASSERT_EQ(ref.pixels.size(), img.pixels.size()) << c.file;
        size_t differ = 0, at = 0;
        for (size_t i = 0; i < img.pixels.size(); i++)
            if (img.pixels[i] != ref.pixels[i] && differ++ == 0)
                at = i;
        EXPECT_EQ(differ, 0u) << c.file << ": first difference at x " << at % 320 << ", y "
                              << at / 320;
    }
}

} // namespace
