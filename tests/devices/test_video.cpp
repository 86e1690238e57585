/*
 * Checks the video layer, which reaches its driver through replaceable function pointers. The fake
 * driver and the vsync callbacks append to one string, so a single comparison covers which calls
 * were made and in what order. A page flip calls the driver, runs the vsync callbacks, counts the
 * frame and on every 32nd one sets the frame time from the timer. The tests of that time start the
 * AIL library and the timer themselves and move the clock by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/timer.h"
#include "devices/video.h"
#include "platform/ail/ail.h"
#include "services/safe.h"

namespace {

// A driver that logs what the video layer asks of it.
std::string g_log;
// What the fake setter answers; false plays a driver that refuses the mode.
bool g_setterResult = true;

bool Fake_Set(dword x, dword y, udword option)
{
    g_log +=
        "set(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(option) + ")";
    return g_setterResult;
}
void Fake_Unset() { g_log += "unset "; }
void Fake_Flip() { g_log += "flip "; }
void Fake_Clear(ubyte colour) { g_log += "clear" + std::to_string(colour) + " "; }
void First_CallBack(void*) { g_log += "first "; }
void Second_CallBack(void*) { g_log += "second "; }

class VideoTest : public testing::Test
{
  protected:
    // The log is cleared after the start-up and before the hooks go in, so it begins with the
    // calls that the test itself causes.
    void SetUp() override
    {
        Video_Startup();
        g_log.clear();
        g_setterResult = true;
        g_videoSetResolution = Fake_Set;
        g_videoUnsetMode = Fake_Unset;
        g_videoPageFlip = Fake_Flip;
        g_videoClearBuffer = Fake_Clear;
    }
    // The shutdown calls the driver's unset function, so the hooks go only after it. They are then
    // cleared so that no later test calls into this file's fakes.
    void TearDown() override
    {
        Video_Shutdown();
        g_videoSetResolution = nullptr;
        g_videoUnsetMode = nullptr;
        g_videoPageFlip = nullptr;
        g_videoClearBuffer = nullptr;
    }
};

TEST_F(VideoTest, SetResolutionReleasesTheModeFirstAndKeepsTheSizeOnSuccessOnly)
{
    EXPECT_TRUE(Video_Set_Resolution(640, 480, 0));
    EXPECT_EQ(g_log, "unset set(640,480,0)");
    EXPECT_EQ(g_videoWidth, 640);
    EXPECT_EQ(g_videoHeight, 480);
    EXPECT_TRUE(g_safeVideoSet && g_safeVideoSet());

    g_log.clear();
    g_setterResult = false;
    EXPECT_FALSE(Video_Set_Resolution(320, 200, 3));
    EXPECT_EQ(g_log, "unset set(320,200,3)");
    // The size falls to 0 and does not return to 640 by 480: that mode was already released before
    // the setter refused the new one, so neither size would be true.
    EXPECT_EQ(g_videoWidth, 0);
    EXPECT_EQ(g_videoHeight, 0);
    EXPECT_FALSE(g_safeVideoSet());

    // With no setter installed the call has to report failure and not go through a null pointer.
    g_videoSetResolution = nullptr;
    EXPECT_FALSE(Video_Set_Resolution(320, 200, 1));
}

// A fatal stop returns to text mode when either size is non-zero, whatever their sum.
TEST_F(VideoTest, AFatalStopSeesAModeWhenEitherSizeIsNonZero)
{
    struct Case
    {
        udword x, y;
        bool set;
    };
    // The last two rows add up to 0 in 32 bits, 1 + 0xFFFFFFFF as well as 0x80000000 twice, so a
    // check of the sum would take them for no mode.
    const Case cases[] = {
        {0, 0, false},
        {320, 0, true},
        {0, 200, true},
        {1, 0xFFFFFFFFu, true},
        {0x80000000u, 0x80000000u, true},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Video_Set_Resolution(c.x, c.y, 0));
        EXPECT_EQ(g_safeVideoSet() != 0, c.set) << c.x << "x" << c.y;
    }
}

TEST_F(VideoTest, FlipRunsTheDriverThenTheCallBacksNewestFirst)
{
    Video_VSync_CallBack(First_CallBack);
    Video_VSync_CallBack(Second_CallBack);
    Video_Page_Flip();
    EXPECT_EQ(g_log, "flip second first ");
    EXPECT_EQ(g_videoFrameCount, 1u);

    g_log.clear();
    Video_VSync_CallBack_Cancel(Second_CallBack);
    // A driver without a flip function is skipped, and the callbacks still run.
    g_videoPageFlip = nullptr;
    Video_Page_Flip();
    EXPECT_EQ(g_log, "first ");
    Video_Clear_Buffer(9);
    EXPECT_EQ(g_log, "first clear9 ");
}

TEST_F(VideoTest, ShutdownReleasesTheModeAndForgetsTheCallBacks)
{
    Video_Set_Resolution(320, 200, 1);
    Video_VSync_CallBack(First_CallBack);
    g_log.clear();
    Video_Shutdown();
    EXPECT_EQ(g_log, "unset ");
    EXPECT_EQ(g_videoWidth, 0);
    EXPECT_EQ(g_videoVSyncCallBack, nullptr);
    // Started again so that TearDown has a running layer to shut down.
    Video_Startup();
}

// The frame time is measured on every 32nd flip only, over the ticks since the last one.
TEST_F(VideoTest, FrameTimeChangesOnEveryThirtySecondFlip)
{
    AIL_startup_reg();
    AIL_set_manual_clock(1);
    Timer_Startup();
    g_videoPageFlip = nullptr;
    // No measurement gives -1, so the first one is sure to be seen as a change. Setting the last
    // check to the present tick makes the first measurement cover just the flips below.
    g_frameTime = -1;
    g_lastCheckedTime = Timer_Time_Now();
    std::vector<udword> changedAt;
    std::vector<dword> times;
    dword before = g_frameTime;
    for (udword flip = 1; flip <= 96; flip++)
    {
        // Each group of 32 flips takes one tick more per flip, 2, then 3, then 4, which gives 64,
        // 96 and 128. With equal groups the time would stay the same and the later measurements
        // would go unnoticed.
        AIL_advance(2 + (flip - 1) / 32);
        Video_Page_Flip();
        if (g_frameTime != before)
        {
            changedAt.push_back(g_videoFrameCount);
            times.push_back(g_frameTime);
            before = g_frameTime;
        }
    }
    Timer_Shutdown();
    AIL_set_manual_clock(0);
    AIL_shutdown();
    EXPECT_EQ(changedAt, (std::vector<udword>{32, 64, 96}));
    EXPECT_EQ(times, (std::vector<dword>{64, 96, 128}));
}

// The clock going back to 0 takes the measurement's last check with it, so the frame time
// after a reset or a restart counts the ticks since then, never a negative time.
TEST_F(VideoTest, FrameTimeCountsFromAResetClock)
{
    g_videoPageFlip = nullptr;
    AIL_startup_reg();
    AIL_set_manual_clock(1);
    Timer_Startup();
    struct Case
    {
        const char* name;
        void (*reset)();
    } cases[] = {
        {"Timer_Reset", [] { Timer_Reset(); }},
        {"restart",
         [] {
             Timer_Shutdown();
             Video_Startup();
             AIL_startup_reg();
             AIL_set_manual_clock(1);
             Timer_Startup();
         }},
    };
    for (const Case& c : cases)
    {
        AIL_advance(500);
        // A full round of 32 flips ends on a measurement, which brings the last check up to the
        // present tick, 500 in the first case. If that value outlived the reset, the next round
        // would measure 10 - 500 = -490 where 10 is right.
        for (int i = 0; i < 32; i++)
            Video_Page_Flip();
        ASSERT_EQ(g_lastCheckedTime, Timer_Time_Now()) << c.name;
        c.reset();
        AIL_advance(10);
        for (int i = 0; i < 32; i++)
            Video_Page_Flip();
        EXPECT_EQ(g_frameTime, 10) << c.name;
    }
    Timer_Shutdown();
    AIL_set_manual_clock(0);
    AIL_shutdown();
}

} // namespace
