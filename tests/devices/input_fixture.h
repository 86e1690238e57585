// The devices started on the manual clock, with host input injected through the keyboard
// controller and the mouse driver, so every key and motion takes the interrupt path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "devices/devices.h"
#include "devices/video.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"
#include "support/fatal.h"

class InputTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        AIL_set_manual_clock(1);
        Kbc_Startup();
        MouseDrv_Host_Buttons(0);
        Devices_Startup();
    }
    void TearDown() override
    {
        Devices_Shutdown();
        Kbc_Shutdown();
        AIL_set_manual_clock(0);
    }

    // A host key event, delivered at once as at any waiting point of the engine.
    static void Key(int scancode, int down)
    {
        Kbc_Host_Key(scancode, down);
        Host_Pump_Events();
    }
    static void Bytes(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            Kbc_Queue_Byte((ubyte)b);
        Host_Pump_Events();
    }
    static void Flip() { Video_Page_Flip(); }
};

// The same devices inside the test's own fresh folder, for tests that write files.
class InputFileTest : public InputTest
{
  protected:
    void SetUp() override
    {
        old = std::filesystem::current_path();
        std::filesystem::current_path(Test_Temp_Dir());
        InputTest::SetUp();
    }
    void TearDown() override
    {
        InputTest::TearDown();
        std::filesystem::current_path(old);
    }
    std::filesystem::path old;
};
