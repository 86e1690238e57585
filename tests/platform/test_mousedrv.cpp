/*
 * Exercises an emulated int 33h mouse driver from both ends. The host side feeds in motion and
 * buttons, and Call issues driver functions as a program would, by registers. Motion feeds two
 * things at once, the counters that a read clears and the cursor position that is held inside its
 * ranges.
 */
#include <gtest/gtest.h>

#include "platform/pc/mousedrv.h"

namespace {

MouseRegs Call(uword ax, uword bx = 0, uword cx = 0, uword dx = 0)
{
    MouseRegs r = {ax, bx, cx, dx};
    MouseDrv_Int33(&r);
    return r;
}

class MouseDrvTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Button state comes from the host, so it is cleared here in case an earlier test left
        // some pressed.
        MouseDrv_Host_Buttons(0);
        MouseDrv_Startup();
    }
    void TearDown() override { MouseDrv_Shutdown(); }
};

TEST_F(MouseDrvTest, ResetReportsTheDriverAndCentresTheCursor)
{
    // Gives the reset something to undo: afterwards the cursor is at the middle of 640 by 200 and
    // the counters read 0.
    MouseDrv_Host_Motion(50, 50);
    MouseRegs r = Call(MOUSE_FN_RESET);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 3);
    r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 100);
    r = Call(MOUSE_FN_MOTION);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    EXPECT_FALSE(MouseDrv_Cursor_Shown());
    r = Call(MOUSE_FN_VERSION);
    EXPECT_EQ(r.bx, 0x0626);
}

TEST_F(MouseDrvTest, MotionCountersAreSignedSixteenBitAndClearOnRead)
{
    struct Case
    {
        int dx, dy;
        uword cx, dxOut;
    };
    // Negative motion comes back in two's complement: -5 is 65536 - 5 = 0xFFFB.
    const Case cases[] = {{10, 4, 10, 4}, {-5, -1, 0xFFFB, 0xFFFF}, {0, 0, 0, 0}};
    for (const Case& c : cases)
    {
        MouseDrv_Host_Motion(c.dx, c.dy);
        MouseRegs r = Call(MOUSE_FN_MOTION);
        EXPECT_EQ(r.cx, c.cx) << c.dx;
        EXPECT_EQ(r.dx, c.dxOut) << c.dy;
        r = Call(MOUSE_FN_MOTION);
        EXPECT_EQ(r.cx, 0);
        EXPECT_EQ(r.dx, 0);
    }
    // Motion gathers across host events until it is read.
    MouseDrv_Host_Motion(3, 2);
    MouseDrv_Host_Motion(4, -7);
    MouseRegs r = Call(MOUSE_FN_MOTION);
    EXPECT_EQ((word)r.cx, 7);
    EXPECT_EQ((word)r.dx, -5);
}

TEST_F(MouseDrvTest, CursorMovesAtTheDefaultRatiosInsideItsRanges)
{
    // 640 steps across: one mickey is one step; down, two mickeys make one line.
    MouseDrv_Host_Motion(7, 9);
    // Across, 320 + 7 = 327. Down, 9 mickeys make 4 lines with one left over, so 100 + 4 = 104.
    MouseRegs r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 327);
    EXPECT_EQ(r.dx, 104);
    MouseDrv_Host_Motion(0, 1); // the odd mickey carried over completes a line
    r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.dx, 105);

    Call(MOUSE_FN_RANGE_X, 0, 636, 0); // given high to low: the driver orders them
    Call(MOUSE_FN_RANGE_Y, 0, 0, 199);
    MouseDrv_Host_Motion(5000, 5000);
    r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 636);
    EXPECT_EQ(r.dx, 199);
    MouseDrv_Host_Motion(-5000, -5000);
    r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);

    // Setting the position obeys the ranges as motion does: 700 is cut to 636.
    Call(MOUSE_FN_SET_POS, 0, 700, 50);
    r = Call(MOUSE_FN_GET_POS);
    EXPECT_EQ(r.cx, 636);
    EXPECT_EQ(r.dx, 50);
}

TEST_F(MouseDrvTest, ButtonsAndShowCount)
{
    MouseDrv_Host_Buttons(5);
    EXPECT_EQ(Call(MOUSE_FN_GET_POS).bx, 5);
    MouseDrv_Host_Buttons(0xFF);
    EXPECT_EQ(Call(MOUSE_FN_GET_POS).bx, 7);

    Call(MOUSE_FN_SHOW);
    EXPECT_TRUE(MouseDrv_Cursor_Shown());
    // The cursor is visible only at a count of 0, which is also the ceiling. This show changes
    // nothing, so one hide is enough to hide it; after the second hide two shows are needed.
    Call(MOUSE_FN_SHOW); // shows do not stack above shown
    Call(MOUSE_FN_HIDE);
    EXPECT_FALSE(MouseDrv_Cursor_Shown());
    Call(MOUSE_FN_HIDE);
    Call(MOUSE_FN_SHOW);
    EXPECT_FALSE(MouseDrv_Cursor_Shown());
    Call(MOUSE_FN_SHOW);
    EXPECT_TRUE(MouseDrv_Cursor_Shown());
}

TEST_F(MouseDrvTest, UnknownFunctionLeavesRegisters)
{
    MouseRegs r = Call(0x55, 1, 2, 3);
    EXPECT_EQ(r.ax, 0x55);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.dx, 3);
}

} // namespace
