#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../services/temp_cwd.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/engine.h"
#include "platform/pc/host.h"

namespace {

class MonitorSettings : public TempCwd
{
  protected:
    bool paced = Host_Paced();
    void TearDown() override
    {
        Engine_Shutdown();
        Host_Set_Shots("", 1);
        Host_Set_Paced(paced);
        TempCwd::TearDown();
    }

    // Runs the engine with `settings` as "engine.set", shows `flips` frames and counts the
    // screenshots that land in `dir`; `expect` gets how many frames numbered by a multiple of
    // `every` were shown. Setting the mode shows one frame too, but not one of the program's:
    // it is neither counted nor shot.
    static int Shots_After(const std::string& settings, int flips, const std::string& dir,
                           int every, int* expect)
    {
        std::filesystem::create_directories(dir);
        Write("engine.set", settings);
        Engine_Startup();
        Native_Startup();
        uint32_t before = Host_Present_Count(), framesBefore = Host_Frame_Count();
        EXPECT_TRUE(Video_Set_Resolution(320, 200, 1));
        for (int i = 0; i < flips; i++)
            Video_Page_Flip();
        uint32_t after = Host_Present_Count(), framesAfter = Host_Frame_Count();
        EXPECT_EQ(after - before, (uint32_t)flips + 1);
        EXPECT_EQ(framesAfter - framesBefore, (uint32_t)flips);
        *expect = (int)(framesAfter / every - framesBefore / every);
        Engine_Shutdown();
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            n += e.path().extension() == ".png";
        return n;
    }
};

TEST_F(MonitorSettings, ShotDirectoryTakesEveryNthShownFrame)
{
    struct Case
    {
        const char* settings;
        const char* dir;
        int every; // 0: no shots expected
    } cases[] = {
        {"-shotDir \"Shots A\"\n-shotEvery 2\n", "Shots A", 2},
        {"-shotEvery=3 -shotDir=Shots B\n-groupStack 300\n", "Shots B", 3},
        {"-shotDir Shots C   \n", "Shots C", 1},
        // The key keeps its letter case, as the directory name does.
        {"-shotdir Shots D\n", "Shots D", 0},
    };
    for (const Case& c : cases)
    {
        int expect = 0;
        int got = Shots_After(c.settings, 7, c.dir, c.every ? c.every : 1, &expect);
        EXPECT_EQ(got, c.every ? expect : 0) << c.settings;
        EXPECT_GT(expect, 0);
    }
}

TEST_F(MonitorSettings, UnpacedSettingTurnsPacingOff)
{
    Host_Set_Paced(true);
    Write("engine.set", "-renderQMem 100000\n");
    Engine_Startup();
    EXPECT_TRUE(Host_Paced()) << "pacing is left alone without the setting";
    Engine_Shutdown();
    Write("engine.set", "-unpaced\n");
    Engine_Startup();
    EXPECT_FALSE(Host_Paced());
}

} // namespace
