// The devices started on the manual clock, with host input injected through the keyboard
// controller and the mouse driver, so every key and motion takes the interrupt path.
#pragma once

#include <gtest/gtest.h>

#include "devices/devices.h"
#include "devices/video.h"
#include "platform/ail/ail.h"
#include "platform/pc/host.h"
#include "platform/pc/kbc.h"
#include "platform/pc/mousedrv.h"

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
