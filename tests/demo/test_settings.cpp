#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "demo.h"
#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/palette.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/view.h"
#include "flight.h"
#include "platform/pc/mousedrv.h"
#include "settings.h"
#include "world_fixture.h"

namespace {

class DemoSettingsTest : public DemoWorldTest
{
  public:
    // The camera's speed in the first frame that sees `code` held (a key reaches the frame
    // after the one it went down in); the camera answers to it for two frames in all.
    dword Speed_With(ubyte code)
    {
        Hold(code, true);
        Frame();
        Frame();
        dword speed = g_camSpeed;
        Hold(code, false);
        Frame();
        Frame();
        return speed;
    }
    // The mouse's motion as the program sees it for a host motion of (10, 6).
    void Mouse_Motion(dword* dx, dword* dy)
    {
        Mouse_Update(nullptr);
        MouseDrv_Host_Motion(10, 6);
        Mouse_Update(nullptr);
        *dx = g_mouseDx;
        *dy = g_mouseDy;
    }
};

// Each setting in engine.set, read back through what the program does with it; bad values
// keep the default.
TEST_F(DemoSettingsTest, EverySettingIsReadBackThroughTheProgram)
{
    struct Case
    {
        const char* settings;
        std::function<void(DemoSettingsTest*)> check;
    };
    ubyte gamma15[256];
    Palette_Set_Gamma(1.5f);
    memcpy(gamma15, g_gamma, sizeof gamma15);
    const Case cases[] = {
        {"",
         [&](DemoSettingsTest* t) {
             EXPECT_EQ(g_gamma[100], 100);
             dword dx, dy;
             t->Mouse_Motion(&dx, &dy);
             EXPECT_EQ(dx, 10);
             EXPECT_EQ(dy, 6);
             EXPECT_FALSE(g_flightFree);
             EXPECT_NE(g_view->overlay, nullptr);
             EXPECT_EQ(t->Speed_With(0x11), 0) << "W flies nothing by default";
             EXPECT_EQ(t->Speed_With(KEY_UP), 4) << "the up arrow flies forward";
             EXPECT_EQ(t->Speed_With(0x3A), 4) << "and Caps Lock still does";
             EXPECT_EQ(t->Speed_With(KEY_DOWN), -4);
             Group* cam = g_camera->camGroup;
             dword ry = cam->ry;
             t->Speed_With(KEY_RIGHT);
             EXPECT_EQ(cam->ry, ry + 2 * CAM_KEY_TURN) << "the right arrow turns";
         }},
        {"demoGamma 1.5",
         [&](DemoSettingsTest*) {
             EXPECT_EQ(memcmp(g_gamma, gamma15, 256), 0);
             EXPECT_GT(g_gamma[100], 100);
         }},
        {"demoMouseSpeed=200 demoMouseInvert=1",
         [](DemoSettingsTest* t) {
             dword dx, dy;
             t->Mouse_Motion(&dx, &dy);
             EXPECT_EQ(dx, 20);
             EXPECT_EQ(dy, -12);
         }},
        {"demoMouseSpeed=50",
         [](DemoSettingsTest* t) {
             dword dx, dy;
             t->Mouse_Motion(&dx, &dy);
             EXPECT_EQ(dx, 5);
             EXPECT_EQ(dy, 3);
         }},
        {"demoFreeFlight 1\ndemoOverlay 0\n",
         [](DemoSettingsTest*) {
             EXPECT_TRUE(g_flightFree);
             EXPECT_EQ(g_view->overlay, nullptr);
         }},
        {"demoKeyForward W\ndemoKeyBack s\n-demoKeySlide=LShift\ndemoKeyTurnLeft \"Q\"\n"
         "demoKeyTurnRight E\n",
         [](DemoSettingsTest* t) {
             EXPECT_EQ(t->Speed_With(0x11), 4);
             Group* cam = g_camera->camGroup;
             dword ry = cam->ry;
             t->Speed_With(0x10);
             EXPECT_EQ(cam->ry, ry - 2 * CAM_KEY_TURN) << "Q turns left";
             t->Speed_With(0x12);
             EXPECT_EQ(cam->ry, ry) << "E turns right";
             EXPECT_EQ(t->Speed_With(0x3A), 4) << "Caps Lock stays bound";
             // S is the lamp's key: it does not fly back.
             EXPECT_EQ(t->Speed_With(0x1F), 0);
         }},
        // Out of range, not a key, or a key the program reads itself: the defaults.
        {"demoGamma 9 demoMouseSpeed 0 demoMouseInvert 2 demoOverlay 7\ndemoKeyForward Nope\n"
         "demoKeyBack M\n",
         [](DemoSettingsTest* t) {
             EXPECT_EQ(g_gamma[100], 100);
             dword dx, dy;
             t->Mouse_Motion(&dx, &dy);
             EXPECT_EQ(dx, 10);
             EXPECT_EQ(dy, 6);
             EXPECT_NE(g_view->overlay, nullptr);
             EXPECT_EQ(t->Speed_With(0x32), 0);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings);
        std::ofstream("engine.set") << c.settings;
        Start();
        c.check(this);
        Stop();
    }
    std::remove("engine.set");
    Start();
    Stop();
}

// The keys of the demonstration's own switches.
TEST_F(DemoSettingsTest, FreeFlightOverlayAndGammaKeys)
{
    Start();
    Press_Frame(DEMO_KEY_FREE_FLIGHT);
    EXPECT_TRUE(g_flightFree);
    Press_Frame(DEMO_KEY_FREE_FLIGHT);
    EXPECT_FALSE(g_flightFree);
    Press_Frame(DEMO_KEY_OVERLAY);
    EXPECT_EQ(g_view->overlay, nullptr);
    Press_Frame(DEMO_KEY_OVERLAY);
    EXPECT_EQ(g_view->overlay, overlay);
    // F11 steps the gamma through its levels and round again, through the palette.
    for (float want : {1.25f, 1.5f, 1.75f, 2.0f, 1.0f, 1.25f})
    {
        Press_Frame(DEMO_KEY_GAMMA);
        EXPECT_FLOAT_EQ(g_demoSettings.gamma, want);
        ubyte now[256];
        memcpy(now, g_gamma, 256);
        Palette_Set_Gamma(want);
        EXPECT_EQ(memcmp(now, g_gamma, 256), 0) << want;
    }
}

} // namespace

namespace {

// The shipped example names every setting the demonstration reads and, copied as it is,
// starts the program with the defaults.
TEST_F(DemoSettingsTest, TheExampleDocumentsEverySettingAndGivesTheDefaults)
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../demo/engine.set.example");
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* name : {"demoWidth", "demoHeight", "demoGamma", "demoMouseSpeed",
                             "demoMouseInvert", "demoFreeFlight", "demoOverlay", "demoKeyForward",
                             "demoKeyBack", "demoKeySlide", "demoKeyTurnLeft", "demoKeyTurnRight"})
    {
        // Its first appearance is its own line, the value following.
        size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_TRUE(at == 0 || text[at - 1] == '\n') << name << " is named before its line";
    }
    std::ofstream("engine.set") << text;
    testing::internal::CaptureStdout();
    Start();
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.find("WARNING"), std::string::npos) << said;
    const DemoSettings& s = g_demoSettings;
    EXPECT_EQ(s.width, 320);
    EXPECT_EQ(s.height, 200);
    EXPECT_FLOAT_EQ(s.gamma, 1.0f);
    EXPECT_EQ(s.mouseSpeed, 100);
    EXPECT_EQ(s.mouseInvert, 0);
    EXPECT_EQ(s.freeFlight, 0);
    EXPECT_EQ(s.overlay, 1);
    for (ubyte k : s.keys)
        EXPECT_EQ(k, 0);
    Stop();
    std::remove("engine.set");
}

} // namespace
