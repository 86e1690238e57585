/*
 * Starts the engine, optionally sets a resolution, then shuts down twice and counts the BIOS mode
 * sets: one return to mode 3 if a resolution was set, none otherwise.
 */
#include <gtest/gtest.h>

#include "devices/video.h"
#include "drivers/native/native.h"
#include "drivers/native/nvideo.h"
#include "engine/engine.h"
#include "platform/pc/bios.h"
#include "platform/pc/host.h"

namespace {

// Shutdown returns to text mode exactly once, and only when a mode was set.
TEST(EngineVideo, ShutdownSetsTextModeOnceWhenAModeWasSet)
{
    struct Case
    {
        const char* name;
        bool setMode;
        int textModeSets;
    };
    const Case cases[] = {{"mode set", true, 1}, {"no mode", false, 0}};
    Host_Set_Paced(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Engine_Startup();
        Native_Startup();
        if (c.setMode)
        {
            ASSERT_TRUE(Video_Set_Resolution(320, 200, 1));
        }
        // Cleared after the resolution is set, so that the count below covers only what the two
        // shutdowns do.
        Bios_Reset_Record();
        Engine_Shutdown();
        Engine_Shutdown();
        EXPECT_EQ(Bios_Mode_Set_Count(3), c.textModeSets);
        EXPECT_EQ(g_videoBuffer, nullptr) << "the devices' shutdown released the mode";
        if (c.setMode)
        {
            EXPECT_EQ(Bios_Get_Mode(), 3);
        }
    }
}

} // namespace
