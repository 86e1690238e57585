/*
 * Starts and stops the engine, which brings devices and services up and down with it, and checks
 * that repeated calls change nothing. Besides the started flags, the tests watch side effects: the
 * video frame count, a function called on page flips, the recorded BIOS mode sets and the pool
 * sizes. TearDown shuts everything down again, so a test may end with the engine running or
 * stopped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "devices/devices.h"
#include "devices/video.h"
#include "drivers/native/native.h"
#include "engine/engine.h"
#include "platform/pc/bios.h"
#include "render3d/lights.h"
#include "services/args.h"
#include "services/memory.h"
#include "services/services.h"
#include "support/fatal.h"

namespace {

// Reset just before the flip being measured, so earlier flips do not count.
int g_flipCalls = 0;
void Count_Flip(void*) { g_flipCalls++; }

class EngineChain : public testing::Test
{
  protected:
    void TearDown() override
    {
        Engine_Shutdown();
        Devices_Shutdown();
    }
};

TEST_F(EngineChain, SecondStartupStartsNothing)
{
    Engine_Startup();
    ASSERT_TRUE(g_engineStarted && g_devicesStarted && g_servicesStarted);
    // Video_Startup empties the frame count and the flip list: a second start must not.
    Video_VSync_CallBack(Count_Flip);
    Video_Page_Flip();
    // At least 1 after the flip above. Had the second start emptied the count, the next flip would
    // give 1 instead of frames + 1.
    udword frames = g_videoFrameCount;
    Engine_Startup();
    g_flipCalls = 0;
    Video_Page_Flip();
    EXPECT_EQ(g_videoFrameCount, frames + 1);
    EXPECT_EQ(g_flipCalls, 1);
    Video_VSync_CallBack_Cancel(Count_Flip);
}

TEST_F(EngineChain, ShutdownTwiceStopsOnceAndSetsTextModeOnce)
{
    Engine_Startup();
    Native_Startup();
    // Without a mode set here, shutdown would have no reason to return to text mode.
    ASSERT_TRUE(Video_Set_Resolution(320, 200, 1));
    // Clears the record so that the count of mode 3, the text mode, covers the shutdown alone.
    Bios_Reset_Record();
    Engine_Shutdown();
    EXPECT_EQ(Bios_Mode_Set_Count(3), 1);
    EXPECT_FALSE(g_engineStarted || g_devicesStarted || g_servicesStarted);
    Engine_Shutdown();
    // The record is not reset in between, so a count still at 1 means the second shutdown set no
    // mode.
    EXPECT_EQ(Bios_Mode_Set_Count(3), 1);
}

TEST_F(EngineChain, ShutdownWithoutAModeLeavesTheScreenAlone)
{
    Engine_Startup();
    Bios_Reset_Record();
    Engine_Shutdown();
    EXPECT_EQ(Bios_Mode_Set_Count(3), 0);
}

TEST_F(EngineChain, DevicesShutdownAfterEngineShutdownDoesNothing)
{
    Engine_Startup();
    Engine_Shutdown();
    // Video_Shutdown would retire the flip list; a function added now must survive.
    Video_VSync_CallBack(Count_Flip);
    Devices_Shutdown();
    g_flipCalls = 0;
    Video_Page_Flip();
    EXPECT_EQ(g_flipCalls, 1);
    Video_VSync_CallBack_Cancel(Count_Flip);
}

TEST_F(EngineChain, RestartAfterShutdownStartsAgain)
{
    Engine_Startup();
    Engine_Shutdown();
    Engine_Startup();
    EXPECT_TRUE(g_engineStarted && g_devicesStarted && g_servicesStarted);
}

TEST_F(EngineChain, SettingsFileSizesThePoolsAndIsReleasedAfterTheStart)
{
    struct Case
    {
        // The cases vary the spelling: with or without a dash, a space or an equals sign, and
        // different letter case.
        const char* text; // null: no settings file
        dword lights, planes, lightSets;
    } cases[] = {
        {nullptr, 256, 256, 4096},
        {"-lightStack 3\n-planeStack=5\n", 3, 5, 4096},
        {"lightsetstack = 7", 256, 256, 7},
    };
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::path dir = Test_Temp_Dir();
    for (const Case& c : cases)
    {
        // The settings file is looked up in the current directory at startup.
        std::filesystem::current_path(dir);
        // Removes the previous case's file, which the case without one would otherwise read.
        std::filesystem::remove("engine.set");
        if (c.text)
            std::ofstream("engine.set") << c.text;
        Engine_Startup();
        // maxPtr is the highest index, so the size is one more.
        EXPECT_EQ(g_lightStack->maxPtr + 1, c.lights) << (c.text ? c.text : "no file");
        EXPECT_EQ(g_planeStack->maxPtr + 1, c.planes) << (c.text ? c.text : "no file");
        EXPECT_EQ(g_lightSetStack->maxPtr + 1, c.lightSets) << (c.text ? c.text : "no file");
        EXPECT_EQ(g_settings, nullptr) << "the settings text is released at the end of the start";
        EXPECT_EQ(g_numOptions, 0);
        Engine_Shutdown();
        std::filesystem::current_path(old);
    }
}

} // namespace
