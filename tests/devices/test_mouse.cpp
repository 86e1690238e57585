/*
 * Feeds host motion and button events into the mouse driver and compares the globals that a frame
 * flip refreshes. Host events only add up until Flip() turns them into a clamped position, a delta
 * and the button changes of that frame. The mouse_read and Mouse_Read_Relative queries need no
 * flip and see the motion at once. The driver keeps x doubled, so a raw cx is twice the x that the
 * rest of the program sees.
 */
#include <gtest/gtest.h>

#include <vector>

#include "devices/mouse.h"
#include "input_fixture.h"

namespace {

class MouseTest : public InputTest
{
};

// Passes one function number in the first register with the other three zero, and returns the
// block as the driver filled it in, so a test can compare the driver's doubled x with the halved
// globals.
MouseRegs Driver(uword function)
{
    MouseRegs r = {function, 0, 0, 0};
    MouseDrv_Int33(&r);
    return r;
}

TEST_F(MouseTest, StartsCentredInTheDefaultBounds)
{
    EXPECT_EQ(g_mouseX, 160);
    EXPECT_EQ(g_mouseY, 100);
    EXPECT_EQ(g_mouseLbound, 0);
    EXPECT_EQ(g_mouseTbound, 0);
    EXPECT_EQ(g_mouseRbound, 318);
    EXPECT_EQ(g_mouseBbound, 199);
    EXPECT_EQ(g_mouseVersion, 0x0626u);
    // The driver's cursor stands at the doubled x.
    MouseRegs r = Driver(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 100);
}

TEST_F(MouseTest, StartupDiscardsEarlierMotion)
{
    // The motion is waiting when the second start-up comes. Were it kept, the flip below would
    // move the pointer to 200, 130 and report a delta of 40, 30.
    MouseDrv_Host_Motion(40, 30);
    Mouse_Startup();
    EXPECT_EQ(g_mouseX, 160);
    EXPECT_EQ(g_mouseDx, 0);
    Flip();
    EXPECT_EQ(g_mouseX, 160);
    EXPECT_EQ(g_mouseDy, 0);
}

TEST_F(MouseTest, PositionClampsWhileMotionStillReports)
{
    struct Frame
    {
        int dx, dy;
        dword x, y;
    };
    // Each row goes on from the position the row before left: y 100 + 60 = 160 fits, the next 60
    // would give 220 and stops at 199. The last row moves from 0, 0 to 3, 2, so motion lost at an
    // edge is not owed back.
    const Frame frames[] = {
        {100, 0, 260, 100}, {100, 60, 318, 160}, {100, 60, 318, 199}, {0, 0, 318, 199},
        {-400, -300, 0, 0}, {-5, -5, 0, 0},      {3, 2, 3, 2},
    };
    int n = 0;
    for (const Frame& f : frames)
    {
        MouseDrv_Host_Motion(f.dx, f.dy);
        Flip();
        EXPECT_EQ(g_mouseX, f.x) << "frame " << n;
        EXPECT_EQ(g_mouseY, f.y) << "frame " << n;
        // The delta is the host's motion before clamping: it reads -400 in the frame where x can
        // only go from 318 to 0.
        EXPECT_EQ(g_mouseDx, f.dx) << "frame " << n;
        EXPECT_EQ(g_mouseDy, f.dy) << "frame " << n;
        n++;
    }
}

TEST_F(MouseTest, MotionSplitOverHostEventsAddsUpInOneFrame)
{
    MouseDrv_Host_Motion(3, -1);
    MouseDrv_Host_Motion(4, -2);
    Flip();
    EXPECT_EQ(g_mouseDx, 7);
    EXPECT_EQ(g_mouseDy, -3);
    EXPECT_EQ(g_mouseX, 167);
    EXPECT_EQ(g_mouseY, 97);
}

TEST_F(MouseTest, ButtonChangesArePerFrame)
{
    struct Frame
    {
        std::vector<int> masks; // host button states during the frame
        udword buttons, changed;
    };
    // The changed mask is the exclusive-or of two frames' buttons: 3 after 1 gives 2, 4 after 3
    // gives 7. A row without host states keeps the buttons as they were, so nothing changes.
    const Frame frames[] = {
        {{1, 0}, 0, 0}, // pressed and released within one frame: not seen
        {{1}, 1, 1},    {{}, 1, 0}, {{3}, 3, 2}, {{4}, 4, 7}, {{0}, 0, 4},
    };
    int n = 0;
    for (const Frame& f : frames)
    {
        for (int m : f.masks)
            MouseDrv_Host_Buttons(m);
        Flip();
        EXPECT_EQ(g_mouseButtons, f.buttons) << "frame " << n;
        EXPECT_EQ(g_mouseDButtons, f.changed) << "frame " << n;
        n++;
    }
}

TEST_F(MouseTest, WiderBoundsReachTheFarCorner)
{
    Mouse_Set_Bounds(0, 0, 639, 479);
    MouseDrv_Host_Motion(2000, 2000);
    Flip();
    EXPECT_EQ(g_mouseX, 639);
    EXPECT_EQ(g_mouseY, 479);
    // The driver's ranges follow, x doubled.
    MouseRegs r = Driver(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 1278);
    EXPECT_EQ(r.dx, 479);
}

TEST_F(MouseTest, DriverCallsHalveAndDoubleX)
{
    Mouse_Set_Pos(100, 50);
    EXPECT_EQ(g_mouseX, 100);
    EXPECT_EQ(g_mouseY, 50);
    EXPECT_EQ(Driver(MOUSE_FN_GET_POS).cx, 200);
    word x, y, b;
    mouse_read(&x, &y, &b);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    Mouse_Range_X(10, 20);
    // Larger than the range in both directions, so the result is the range's end wherever the
    // pointer stood before.
    MouseDrv_Host_Motion(1000, 0);
    mouse_read(&x, &y, &b);
    EXPECT_EQ(x, 20);
    MouseDrv_Host_Motion(-1000, 0);
    mouse_read(&x, &y, &b);
    EXPECT_EQ(x, 10);

    dword dx, dy;
    // The position stopped at 20 and at 10 in between, yet the sum is 0, so the counters take the
    // motion before clamping.
    Mouse_Read_Relative(&dx, &dy);
    EXPECT_EQ(dx, 0) << "the motion was 1000 then -1000";
    MouseDrv_Host_Motion(-3, 70000);
    Mouse_Read_Relative(&dx, &dy);
    EXPECT_EQ(dx, -3);
    // 70000 comes back as 4464, while -3 fits in 16 bits and keeps its sign.
    EXPECT_EQ(dy, 70000 - 65536) << "the counters are 16 bits";

    MouseDrv_Host_Buttons(2);
    Flip();
    Mouse_Read(&x, &y, &b);
    EXPECT_EQ(x, g_mouseX);
    EXPECT_EQ(y, g_mouseY);
    EXPECT_EQ(b, 2);
}

TEST_F(MouseTest, CursorShowAndHide)
{
    Mouse_On();
    EXPECT_EQ(g_mouseOn, 1);
    EXPECT_TRUE(MouseDrv_Cursor_Shown());
    // The shutdown alone has to clear the flag and hide the driver's cursor, as nothing turned the
    // mouse off before it.
    Mouse_Shutdown();
    EXPECT_EQ(g_mouseOn, 0);
    EXPECT_FALSE(MouseDrv_Cursor_Shown());
}

} // namespace
