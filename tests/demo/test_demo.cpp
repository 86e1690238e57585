#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo.h"
#include "devices/keyboard.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "drivers/native/bands.h"
#include "engine/camera.h"
#include "engine/collide.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/motion.h"
#include "engine/view.h"
#include "platform/pc/host.h"
#include "render2d/renderq.h"
#include "render3d/lights.h"
#include "render3d/map.h"
#include "script.h"
#include "services/memory.h"
#include "services/resdb.h"
#include "services/resource.h"
#include "world_fixture.h"

namespace {

// The program as a user starts it: Demo_Main with a command line, in the stand-in world.
class DemoProgram : public DemoWorldTest
{
  protected:
    // Builds argv as main would get it: the program's name first and a null pointer last, which
    // argc does not count. The pointers lead into the strings of args, so args must not change
    // once they are taken.
    static int Run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "demo3d");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return Demo_Main((int)args.size(), argv.data());
    }
    // A failed ASSERT returns from this function only; the calling test goes on.
    static void Script(const char* text)
    {
        std::vector<PlaybackRecord> frames;
        std::string error;
        ASSERT_TRUE(recscript::Compile(text, &frames, &error)) << error;
        ASSERT_TRUE(recscript::Write("record.rec", frames));
    }
    // A missing file gives -1, which keeps it apart from an empty one.
    static long Size(const char* f)
    {
        return std::filesystem::exists(f) ? (long)std::filesystem::file_size(f) : -1;
    }
};

// Headless and live, a run stops by itself once the first frame shows that nothing can end it.
TEST_F(DemoProgram, NoArgumentsRunsTheSoftwareDriverLiveWithoutRecording)
{
    std::filesystem::create_directory("shots");
    Host_Set_Shots("shots", 1);
    EXPECT_EQ(Run({}), 3);
    // The shot settings belong to the host and outlast the run, so they are switched off for the
    // tests that follow.
    Host_Set_Shots("", 1);
    EXPECT_EQ(g_demoFrames, 1u);
    EXPECT_FALSE(std::filesystem::exists("record.rec"));
    // The last shot is the loop's frame: a PNG of 320 x 200 (IHDR's big-endian size).
    std::string last;
    // Directory order is unspecified, so the last shot is found as the greatest path.
    for (auto& e : std::filesystem::directory_iterator("shots"))
        last = std::max(last, e.path().string());
    std::ifstream png(last, std::ios::binary);
    // The size follows the 8-byte signature and the chunk's 4-byte length and 4-byte type, hence
    // offsets 16 and 20; 320 is stored as 0, 0, 1, 64. Zero filling makes a missing or short file
    // read as size 0 and fail the checks.
    unsigned char h[24] = {};
    png.read((char*)h, 24);
    EXPECT_EQ(h[16] << 24 | h[17] << 16 | h[18] << 8 | h[19], 320) << last;
    EXPECT_EQ(h[20] << 24 | h[21] << 16 | h[22] << 8 | h[23], 200) << last;
}

TEST_F(DemoProgram, OptionsInAnyCaseRecordingWinsOverPlayback)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        long recordSize; // of record.rec afterwards; it starts as 3 frames ending in Escape
    };
    // A record takes 45 bytes, so the script's two waits and one key press make 135. Playback ends
    // at Escape with status 0 and leaves the file alone. Recording replaces it with the single
    // frame of a live run, 45 bytes and status 3, whichever order -r and -p come in. An unknown
    // option gives 2.
    const Case cases[] = {
        {{"-p"}, 0, 3 * 45},
        {{"/P"}, 0, 3 * 45},
        {{"-r"}, 3, 45},
        {{"-R"}, 3, 45},
        {{"/r"}, 3, 45},
        {{"-r", "-p"}, 3, 45},
        {{"-P", "-r"}, 3, 45},
        {{"world.res"}, 3, 3 * 45},
        {{"-x"}, 2, 3 * 45},
        {{"-h"}, 0, 3 * 45},
    };
    for (const Case& c : cases)
    {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        // Written again for each case, because a recording case overwrites it.
        Script("wait 2\npress Escape\n");
        std::ofstream("debug.txt") << "old";
        EXPECT_EQ(Run(c.args), c.status) << what;
        EXPECT_EQ(Size("record.rec"), c.recordSize) << what;
        // Only a run that gets going removes the old debug.txt, so the refused option and the help
        // are left out of this check.
        if (c.status != 2 && !(c.args.size() == 1 && c.args[0] == "-h"))
        {
            EXPECT_FALSE(std::filesystem::exists("debug.txt")) << what;
        }
    }
}

TEST_F(DemoProgram, EscapeOnTheFirstFrameEndsAfterOneFrame)
{
    struct Case
    {
        const char* script;
        uint32_t frames;
    };
    // The frame that sees Escape is counted: three waits and the first held frame make 4, and the
    // rest of the script is not played.
    for (const Case& c : {Case{"press Escape\nwait 5\n", 1}, Case{"wait 3\nhold Escape 4\n", 4}})
    {
        Script(c.script);
        EXPECT_EQ(Run({"-p"}), 0) << c.script;
        EXPECT_EQ(g_demoFrames, c.frames) << c.script;
    }
}

// -r and -p take a file of their own; record.rec stays as it was.
TEST_F(DemoProgram, RecordAndPlaybackTakeTheirFileByName)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        uint32_t frames;
        const char* file; // written or played
        long size;        // of `file` afterwards
    };
    std::filesystem::create_directory("runs");
    const Case cases[] = {
        {{"-p", "runs/a.rec"}, 0, 5, "runs/a.rec", 5 * 45},
        {{"-r", "runs/b.rec"}, 3, 1, "runs/b.rec", 45},
        {{"-R", "runs/b.rec", "-p", "runs/a.rec"}, 3, 1, "runs/b.rec", 45},
        {{"-p", "-r", "runs/c.rec"}, 3, 1, "runs/c.rec", 45},
    };
    for (const Case& c : cases)
    {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        Script("wait 2\npress Escape\n"); // record.rec: 3 frames
        {
            std::vector<PlaybackRecord> frames;
            std::string error;
            ASSERT_TRUE(recscript::Compile("wait 4\npress Escape\n", &frames, &error));
            ASSERT_TRUE(recscript::Write("runs/a.rec", frames));
        }
        EXPECT_EQ(Run(c.args), c.status) << what;
        EXPECT_EQ(g_demoFrames, c.frames) << what;
        EXPECT_EQ(Size(c.file), c.size) << what;
        EXPECT_EQ(Size("record.rec"), 3 * 45) << what;
        EXPECT_EQ(Size("runs/a.rec"), 5 * 45) << what;
    }
}

// A record cut inside a frame plays its whole records and hands over to the live input; one
// that holds no whole record is said in one line and the input is live from the start.
TEST_F(DemoProgram, ACutRecordPlaysItsWholeRecords)
{
    std::vector<PlaybackRecord> frames;
    std::string error;
    ASSERT_TRUE(recscript::Compile("wait 9\n", &frames, &error));
    struct Case
    {
        long bytes;
        uint32_t frames; // shown before the headless run stops
    };
    for (Case c :
         {Case{9 * 45, 10}, Case{6 * 45 + 44, 7}, Case{6 * 45 + 1, 7}, Case{44, 1}, Case{0, 1}})
    {
        ASSERT_TRUE(recscript::Write("cut.rec", frames));
        std::filesystem::resize_file("cut.rec", (uintmax_t)c.bytes);
        EXPECT_EQ(Run({"-p", "cut.rec"}), 3) << c.bytes;
        EXPECT_EQ(g_demoFrames, c.frames) << c.bytes;
    }
}

// F12 in a record takes the shot again when it is played: the same picture as the frame it
// was pressed in.
TEST_F(DemoProgram, AShotInARecordIsTakenAgainOnPlayback)
{
    std::filesystem::create_directory("shots");
    Host_Set_Shots("shots", 1);
    Script("wait 3\nmouse 6 0 2\npress F12\nwait 2\npress Escape\n");
    EXPECT_EQ(Run({"-p"}), 0);
    Host_Set_Shots("", 1);
    auto bytes = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::string shot = bytes("shots/screen00000.png");
    ASSERT_FALSE(shot.empty()) << "no screen00000.png";
    EXPECT_FALSE(std::filesystem::exists("shots/screen00001.png")) << "one press, one shot";
    EXPECT_EQ(shot, bytes("shots/frame00006.png")) << "the frame F12 was pressed in";
    EXPECT_NE(shot, bytes("shots/frame00005.png"));
}

TEST_F(DemoProgram, PlaybackOfAMissingFileRunsLive)
{
    EXPECT_EQ(Run({"-p"}), 3);
    EXPECT_FALSE(std::filesystem::exists("record.rec"));
}

} // namespace

namespace {

class DemoModes : public DemoWorldTest
{
};

// "engine.set" picks a VESA mode of the software driver; the view and focal length follow
// (640x480 has the hardware driver's view).
TEST_F(DemoModes, TheSettingsChooseTheModeAndScaleTheView)
{
    struct Case
    {
        const char* settings;
        bool starts;
        dword width, height;
        Rect rect;
        dword projection;
    };
    // The view is three quarters of the height with an eighth free above: for 600 rows it starts
    // at 75 and ends at 524, which is 450 rows. 640 x 480 is the exception, with 300 rows from 50.
    // The focal length goes with the width, 140 * 800 / 320 = 350. Startup fails when one
    // dimension is missing, is not a number or fits no mode.
    const Case cases[] = {
        {"", true, 320, 200, {0, 25, 319, 174}, 140},
        {"demoWidth=640 demoHeight=480", true, 640, 480, {0, 50, 639, 349}, 280},
        {"-demowidth 800\n-demoheight 600\n", true, 800, 600, {0, 75, 799, 524}, 350},
        {"demoWidth=1024 demoHeight=768", true, 1024, 768, {0, 96, 1023, 671}, 448},
        {"demoWidth=640", false, 0, 0, {}, 0},
        {"demoWidth=500 demoHeight=400", false, 0, 0, {}, 0},
        {"demoWidth=x demoHeight=480", false, 0, 0, {}, 0},
    };
    for (const Case& c : cases)
    {
        std::ofstream("engine.set") << c.settings;
        Engine_Startup();
        bool ok = startup();
        EXPECT_EQ(ok, c.starts) << c.settings;
        if (ok && c.starts)
        {
            EXPECT_EQ(g_videoWidth, c.width) << c.settings;
            EXPECT_EQ(g_videoHeight, c.height) << c.settings;
            EXPECT_EQ(g_view->rect.x0, c.rect.x0) << c.settings;
            EXPECT_EQ(g_view->rect.y0, c.rect.y0) << c.settings;
            EXPECT_EQ(g_view->rect.x1, c.rect.x1) << c.settings;
            EXPECT_EQ(g_view->rect.y1, c.rect.y1) << c.settings;
            EXPECT_EQ(g_camera->projection, c.projection) << c.settings;
            // One frame is drawn so that the chosen mode is used and not just set.
            MapTest_Build(&t);
            Frame();
        }
        // Done after a refused start too, so that the next case begins with the engine down.
        Engine_Shutdown();
        Demo_Say_Failure();
    }
}

} // namespace

namespace {

dword Capacity(const Stack* s) { return s->maxPtr + 1; }
dword Capacity(const Transient* t) { return (dword)(t->end - t->start); }

// Every setting the README and engine.set.example document, each given a value other than
// its default, read back from what the program made of it: the engine's pools after its
// start-up, the driver's threads, mode and shots after the demonstration's.
TEST_F(DemoModes, EveryDocumentedSettingTakesEffect)
{
    std::filesystem::create_directory("Shot Dir");
    std::ofstream("engine.set") << "-renderQMem 300000\n-resourceTableSize 9000\n"
                                   "-resourceMem 5000000\n-resDBStack 20\n-resDBImage 50000\n"
                                   "-resDBMem 200000\n-mapStack 1100\n-mapTrans 90000\n"
                                   "-groupStack 300\n-lightStack 270\n-lightSetStack 4100\n"
                                   "-planeSetStack 1050\n-planeStack 260\n"
                                   "-collisionBuffer 70\n-motionStack 280\n"
                                   "-renderThreads 3\n-demoWidth 800\n-demoHeight 600\n"
                                   "-shotDir \"Shot Dir\"\n-shotEvery 2\n-unpaced\n";
    Host_Set_Paced(true);
    Engine_Startup();
    struct Read
    {
        const char* setting;
        dword got, want;
    };
    const Read engine[] = {
        {"renderQMem", (dword)(g_rqEnd - g_rqStart), 300000},
        {"resourceTableSize", g_maxResources, 9000},
        {"resourceMem", g_resFreeMem, 5000000},
        {"resDBStack", Capacity(g_linkStack), 20},
        {"resDBImage", Capacity(g_linkImage), 50000},
        {"resDBMem", Capacity(g_linkBlockMem), 200000},
        {"mapStack", Capacity(g_cellSetStack), 1100},
        {"mapTrans", Capacity(g_mapTrans), 90000},
        {"groupStack", Capacity(g_groupStack), 300},
        {"lightStack", Capacity(g_lightStack), 270},
        {"lightSetStack", Capacity(g_lightSetStack), 4100},
        {"planeSetStack", Capacity(g_planeSetStack), 1050},
        {"planeStack", Capacity(g_planeStack), 260},
        {"collisionBuffer", g_maxCollisions, 70},
        {"motionStack", Capacity(g_motionStack), 280},
    };
    for (const Read& r : engine)
        EXPECT_EQ(r.got, r.want) << r.setting;
    EXPECT_FALSE(Host_Paced()) << "unpaced";

    ASSERT_TRUE(startup());
    started = true;
    EXPECT_EQ(Native_Render_Threads(), 3) << "renderThreads";
    EXPECT_EQ(g_videoWidth, 800) << "demoWidth";
    EXPECT_EQ(g_videoHeight, 600) << "demoHeight";
    MapTest_Build(&t);
    for (int i = 0; i < 4; i++)
        Frame();
    Stop();
    Host_Set_Shots("", 1);
    int shots = 0;
    for (auto& e : std::filesystem::directory_iterator("Shot Dir"))
        shots += e.path().extension() == ".png";
    EXPECT_EQ(shots, 2) << "shotDir and shotEvery";
}

// The shipped example, used as it is, changes nothing: each setting it lists stands at its
// default, and its comments (which the free-text reader searches too) spell no setting's
// name, so the first place each name is found is its own line.
TEST_F(DemoModes, TheShippedExampleListsEverySettingAtItsDefault)
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../demo/engine.set.example");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    std::string upper = text;
    for (char& ch : upper)
        ch = (char)toupper((unsigned char)ch);
    const char* const settings[] = {
        "-demoWidth",
        "-demoHeight",
        "-shotDir",
        "-shotEvery",
        "-renderQMem",
        "-resourceTableSize",
        "-resourceMem",
        "-resDBStack",
        "-resDBImage",
        "-resDBMem",
        "-mapStack",
        "-mapTrans",
        "-groupStack",
        "-lightStack",
        "-lightSetStack",
        "-planeSetStack",
        "-planeStack",
        "-collisionBuffer",
        "-motionStack",
        // The demonstration's own, found case-insensitively as the engine's are.
        "-demoGamma",
        "-demoMouseSpeed",
        "-demoMouseInvert",
        "-demoFreeFlight",
        "-demoOverlay",
        "-demoKeyForward",
        "-demoKeyBack",
        "-demoKeySlide",
        "-demoKeyTurnLeft",
        "-demoKeyTurnRight",
    };
    for (const char* key : settings)
    {
        std::string k = key + 1;
        for (char& ch : k)
            ch = (char)toupper((unsigned char)ch);
        size_t at = upper.find(k);
        ASSERT_NE(at, std::string::npos) << key;
        // At the start of a line, the name with or without its "-".
        size_t line = at > 0 && text[at - 1] == '-' ? at - 1 : at;
        EXPECT_TRUE(line == 0 || text[line - 1] == '\n')
            << key << " is first found inside other text";
    }
    // The flag and the thread count have no default a line could write: not even a comment
    // may name them.
    for (const char* absent : {"UNPACED", "RENDERTHREADS"})
        EXPECT_EQ(upper.find(absent), std::string::npos) << absent;

    std::ofstream("engine.set") << text;
    Host_Set_Paced(true);
    Engine_Startup();
    EXPECT_TRUE(Host_Paced());
    EXPECT_EQ(g_rqEnd - g_rqStart, 256000);
    EXPECT_EQ(g_maxResources, 16384);
    EXPECT_EQ(g_resFreeMem, 4194304);
    EXPECT_EQ(Capacity(g_linkStack), 16);
    EXPECT_EQ(Capacity(g_linkImage), 40960);
    EXPECT_EQ(Capacity(g_linkBlockMem), 163840);
    EXPECT_EQ(Capacity(g_cellSetStack), 1024);
    EXPECT_EQ(Capacity(g_mapTrans), 81920);
    EXPECT_EQ(Capacity(g_groupStack), 256);
    EXPECT_EQ(Capacity(g_lightStack), 256);
    EXPECT_EQ(Capacity(g_lightSetStack), 4096);
    EXPECT_EQ(Capacity(g_planeSetStack), 1024);
    EXPECT_EQ(Capacity(g_planeStack), 256);
    EXPECT_EQ(g_maxCollisions, 64);
    EXPECT_EQ(Capacity(g_motionStack), 256);
    ASSERT_TRUE(startup());
    started = true;
    EXPECT_EQ(g_videoWidth, 320);
    EXPECT_EQ(g_videoHeight, 200);
}

} // namespace
