/*
 * Checks the path of a key from a controller byte to the queries a program makes. The interrupt
 * handler sets and clears bits in the live g_backgroundKeyVec; a flip carries that state into the
 * frame's, which Key_Down, Key_Pressed and Key_Released answer from. Tests of the queries
 * therefore inject a key, flip, and then ask. Others cover what works outside that rhythm: the
 * abort key inside the interrupt, the installed hooks, and the waits that run the flip list
 * themselves.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "input_fixture.h"
#include "platform/pc/pcsys.h"
#include "services/callback.h"
#include "support/fatal.h"

namespace {

class KeyboardTest : public InputTest
{
};

TEST_F(KeyboardTest, KeysChangeOnlyAtTheFlip)
{
    Key(SDL_SCANCODE_A, 1);
    EXPECT_NE(g_backgroundKeyVec[0] & (1u << 0x1E), 0u);
    EXPECT_EQ(Key_Down(0x1E), 0) << "before the first flip every key is up";
    EXPECT_EQ(Key_Pressed(0x1E), 0);
    Flip();
    EXPECT_NE(Key_Down(0x1E), 0);
    EXPECT_EQ(g_lastKey, 0x1E);
}

// The live bit is set and cleared again before a flip can copy it, so the frame never holds the
// key. The second flip checks that no release turns up late.
TEST_F(KeyboardTest, APressBetweenTwoFlipsIsNeverSeen)
{
    Flip();
    Key(SDL_SCANCODE_A, 1);
    Key(SDL_SCANCODE_A, 0);
    Flip();
    EXPECT_EQ(Key_Down(0x1E), 0);
    EXPECT_EQ(Key_Pressed(0x1E), 0);
    EXPECT_EQ(Key_Released(0x1E), 0);
    Flip();
    EXPECT_EQ(Key_Released(0x1E), 0);
}

TEST_F(KeyboardTest, HeldKeyReportsOnePressAndOneRelease)
{
    struct Frame
    {
        int event; // 1 down, 0 up, -1 nothing, 2 an auto-repeat down
        bool down;
        dword pressed, released;
    };
    // The repeat in the second row sends another down event but counts no new press. The last two
    // rows show that a release readies the key for a second press.
    const Frame frames[] = {
        {1, true, 1, 0},   {2, true, 0, 0}, {-1, true, 0, 0}, {0, false, 0, 1},
        {-1, false, 0, 0}, {1, true, 1, 0}, {0, false, 0, 1},
    };
    int n = 0;
    for (const Frame& f : frames)
    {
        if (f.event >= 0)
            Key(SDL_SCANCODE_SPACE, f.event ? 1 : 0);
        Flip();
        EXPECT_EQ(Key_Down(KEY_SPACE) != 0, f.down) << "frame " << n;
        EXPECT_EQ(Key_Pressed(KEY_SPACE), f.pressed) << "frame " << n;
        EXPECT_EQ(Key_Released(KEY_SPACE), f.released) << "frame " << n;
        n++;
    }
}

TEST_F(KeyboardTest, LatchesAreSharedByEveryCaller)
{
    Key(SDL_SCANCODE_M, 1);
    Flip();
    EXPECT_EQ(Key_Pressed(0x32), 1);
    EXPECT_EQ(Key_Pressed(0x32), 0);
    // A release is reported only when a call saw the key down.
    Key(SDL_SCANCODE_C, 1);
    Flip();
    Key(SDL_SCANCODE_C, 0);
    Flip();
    EXPECT_EQ(Key_Released(0x2E), 0);
}

// 0x7F is 3 * 32 + 31 and 0x3F is 32 + 31, so both are the top bit of their word. The result is
// that bit, not 1, which is why callers must compare with 0.
TEST_F(KeyboardTest, KeyDownGivesTheKeysBit)
{
    Bytes({0x7F, 0x3F});
    Flip();
    EXPECT_EQ((udword)Key_Down(0x7F), 1u << 31);
    EXPECT_EQ((udword)Key_Down(0x3F), 1u << 31);
    EXPECT_EQ(Key_Down(0x3E), 0);
}

TEST_F(KeyboardTest, ScanBytesSetAndClearTheLiveVector)
{
    struct Case
    {
        const char* name;
        std::vector<int> bytes;
        std::vector<int> down;
    };
    // E0 AA and E0 B6 are fake shift releases and must leave the shift down. In E0 AA AA the
    // second AA follows AA, not E0, so it is a real release. E0 itself has the release bit set and
    // clears 0xE0 & 0x7F = 0x60.
    const Case cases[] = {
        {"make and break", {0x1E, 0x30, 0x9E}, {0x30}},
        {"extended key shares its make code", {0xE0, 0x48}, {0x48}},
        {"released fake left shift is ignored", {0x2A, 0xE0, 0xAA, 0xE0, 0x4B}, {0x2A, 0x4B}},
        {"released fake right shift is ignored", {0x36, 0xE0, 0xB6}, {0x36}},
        {"a real shift release clears", {0x2A, 0xE0, 0xAA, 0xAA}, {}},
        {"fake shift make sets", {0xE0, 0x2A}, {0x2A}},
        {"E0 clears code 0x60", {0x60, 0x61, 0xE0}, {0x61}},
        {"E1 clears code 0x61", {0x61, 0xE1}, {}},
        {"AA after another byte clears", {0x2A, 0x1D, 0xAA}, {0x1D}},
    };
    for (const Case& c : cases)
    {
        for (udword& w : g_backgroundKeyVec)
            w = 0;
        for (int b : c.bytes)
            Kbc_Queue_Byte((ubyte)b);
        Host_Pump_Events();
        std::vector<int> down;
        // k >> 5 picks the word and k & 31 the bit: 0x4B is 75, so word 2, bit 11. Codes are
        // collected in ascending order, so the expected lists must be ascending too.
        for (int k = 0; k < 256; k++)
            if (g_backgroundKeyVec[k >> 5] & (1u << (k & 31)))
                down.push_back(k);
        EXPECT_EQ(down, c.down) << c.name;
        EXPECT_EQ(g_backgroundKey, c.bytes.back()) << c.name;
    }
}

// While shift is held, a PC keyboard surrounds a cursor key with fake shift bytes. Shift must
// still read as down until its own release.
TEST_F(KeyboardTest, CursorKeyUnderShiftKeepsShiftDown)
{
    Key(SDL_SCANCODE_LSHIFT, 1);
    Key(SDL_SCANCODE_RIGHT, 1);
    Flip();
    EXPECT_NE(Key_Down(KEY_LSHIFT), 0);
    EXPECT_NE(Key_Down(KEY_RIGHT), 0);
    Key(SDL_SCANCODE_RIGHT, 0);
    Flip();
    EXPECT_NE(Key_Down(KEY_LSHIFT), 0);
    EXPECT_EQ(Key_Down(KEY_RIGHT), 0);
    Key(SDL_SCANCODE_LSHIFT, 0);
    Flip();
    EXPECT_EQ(Key_Down(KEY_LSHIFT), 0);
}

// Globals, because the abort callback takes no arguments; a test that reads them resets them
// first.
int g_aborts = 0;
bool g_abortWithInterruptsOn = false;

void Count_Abort()
{
    g_aborts++;
    if (Pc_Interrupts_Enabled())
        g_abortWithInterruptsOn = true;
}

TEST_F(KeyboardTest, AbortKeyFiresOnItsMakeByteMidFrame)
{
    g_aborts = 0;
    g_abortWithInterruptsOn = false;
    Keyboard_Set_Abort(KEY_F10, Count_Abort);
    udword frames = g_videoFrameCount;
    Key(SDL_SCANCODE_F10, 1);
    EXPECT_EQ(g_aborts, 1) << "inside the interrupt, without a flip";
    Key(SDL_SCANCODE_F10, 1); // auto-repeat
    Key(SDL_SCANCODE_F10, 0);
    EXPECT_EQ(g_aborts, 1) << "the release byte does not match";
    // Two make bytes with a release between them add two calls, 1 + 2 = 3, while the repeat above
    // added none.
    Bytes({0x44, 0xC4, 0x44});
    EXPECT_EQ(g_aborts, 3);
    EXPECT_EQ(g_videoFrameCount, frames);
    EXPECT_FALSE(g_abortWithInterruptsOn);

    // A release code given as the abort key still never fires on a release.
    Keyboard_Set_Abort(0xC4, Count_Abort);
    // 0xC4 is 0x44 with the release bit set. The make byte does not equal the abort key, and the
    // release must not fire, so the count stays at 3.
    Bytes({0x44, 0xC4});
    EXPECT_EQ(g_aborts, 3);

    Keyboard_Set_Abort(KEY_F10, nullptr);
    Bytes({0x44});
    EXPECT_EQ(g_aborts, 3);
}

TEST_F(KeyboardTest, AbortKeyEndsTheRunFromInsideTheInterrupt)
{
    Keyboard_Set_Abort(KEY_F10, Pc_Abort);
    EXPECT_EQ(Fatal_Text([] { Key(SDL_SCANCODE_F10, 1); }), "");
    // Left by the abort, the interrupt still ended and interrupts are on again.
    EXPECT_TRUE(Pc_Interrupts_Enabled());
    Keyboard_Set_Abort(KEY_F10, nullptr);
    Key(SDL_SCANCODE_F10, 0);
    Key(SDL_SCANCODE_Z, 1);
    Flip();
    EXPECT_NE(Key_Down(0x2C), 0);
}

TEST_F(KeyboardTest, HandlerAcknowledgesEveryByte)
{
    // The counters run on from earlier bytes, so only differences are compared. The release and
    // the E0 prefix each need an acknowledge and an end of interrupt like a plain make byte.
    udword acks = Kbc_Acknowledge_Count(), eois = Kbc_End_Interrupt_Count();
    Bytes({0x10, 0x90, 0xE0, 0x1C});
    EXPECT_EQ(Kbc_Acknowledge_Count() - acks, 4u);
    EXPECT_EQ(Kbc_End_Interrupt_Count() - eois, 4u);
    EXPECT_EQ(Kbc_Queued(), 0);
}

// The least a keyboard handler must do: take the byte from port 0x60 and send the end-of-interrupt
// command, 0x20, to the interrupt controller at port 0x20.
void Other_Handler()
{
    (void)Kbc_Port_Read(0x60);
    Kbc_Port_Write(0x20, 0x20);
}

TEST_F(KeyboardTest, StartupAndShutdownHandTheVectorAndFlipListBack)
{
    EXPECT_EQ(Pc_Get_Vector(9), &Keyboard_Default_Handler);
    ASSERT_NE(g_videoVSyncCallBack, nullptr);
    // The mouse was started after the keyboard, so it runs first at each flip.
    EXPECT_EQ(g_videoVSyncCallBack->func, &Mouse_Update);
    ASSERT_NE(g_videoVSyncCallBack->next, nullptr);
    EXPECT_EQ(g_videoVSyncCallBack->next->func, &Keyboard_Swap);

    Keyboard_Set_Handler(Other_Handler);
    EXPECT_EQ(Pc_Get_Vector(9), &Other_Handler);
    Keyboard_Shutdown();
    EXPECT_EQ(Pc_Get_Vector(9), &Kbc_Bios_Handler);
    EXPECT_EQ(CallBack_Find(Keyboard_Swap, g_videoVSyncCallBack), nullptr);
    // Started again so that the fixture's teardown finds the keyboard running, as SetUp left it.
    Keyboard_Startup();
}

// Presses the key on the third pass of the wait, released on the sixth.
int g_passes = 0;
// 0 means never, since g_passes is already at least 1 when it is compared.
int g_pressAt = 0, g_releaseAt = 0;

// Only queues the byte without pumping it, so the key arrives one pass later.
void Count_Pass(void*)
{
    g_passes++;
    if (g_passes == g_pressAt)
        Kbc_Host_Key(SDL_SCANCODE_K, 1);
    if (g_passes == g_releaseAt)
        Kbc_Host_Key(SDL_SCANCODE_K, 0);
}

TEST_F(KeyboardTest, WaitsRunTheFlipListWithoutFlipping)
{
    g_passes = 0;
    g_pressAt = 3;
    g_releaseAt = 6;
    Video_VSync_CallBack(Count_Pass);
    udword frames = g_videoFrameCount;
    Key_Wait_Press(0x25);
    EXPECT_NE(Key_Down(0x25), 0);
    EXPECT_EQ(g_passes, 4) << "queued on pass 3, delivered and taken on pass 4";
    Key_Wait_Release(0x25);
    EXPECT_EQ(Key_Down(0x25), 0);
    // The count goes on from 4: the release is queued on pass 6 and taken on pass 7.
    EXPECT_EQ(g_passes, 7);
    EXPECT_EQ(g_videoFrameCount, frames);
    Video_VSync_CallBack_Cancel(Count_Pass);
}

// A wait whose condition the frame's state already meets returns without a pass, even when
// the live keyboard has moved on since the flip.
TEST_F(KeyboardTest, WaitsAlreadySatisfiedByTheFrameReturnAtOnce)
{
    struct Case
    {
        const char* name;
        bool frameDown; // the key in the frame's state; the live state is the opposite
        bool press;     // wait for the press, else for the release
    };
    const Case cases[] = {
        {"press, released since the flip", true, true},
        {"release, pressed since the flip", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flip fixes the frame's state; the opposite event after it reaches only the live
        // state, as no flip follows before the wait.
        Key(SDL_SCANCODE_K, c.frameDown ? 1 : 0);
        Flip();
        Key(SDL_SCANCODE_K, c.frameDown ? 0 : 1);
        // Should a pass run, the live state reaches the frame and the wait lasts until the
        // key changes again, on the fifth pass.
        g_passes = 0;
        g_pressAt = c.press ? 5 : 0;
        g_releaseAt = c.press ? 0 : 5;
        Video_VSync_CallBack(Count_Pass);
        if (c.press)
            Key_Wait_Press(0x25);
        else
            Key_Wait_Release(0x25);
        Video_VSync_CallBack_Cancel(Count_Pass);
        EXPECT_EQ(g_passes, 0);
        EXPECT_EQ(Key_Down(0x25) != 0, c.frameDown);
        // Brings both the live and the frame's state back to up, so the next case starts clear of
        // this one.
        Key(SDL_SCANCODE_K, 0);
        Flip();
    }
}

TEST_F(KeyboardTest, SdlEventsReachTheQueriesThroughTheHost)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    auto push_key = [](SDL_Scancode s, bool down, bool repeat) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = s;
        SDL_PushEvent(&e);
    };
    push_key(SDL_SCANCODE_UP, true, false);
    // SDL marks an auto-repeat as a further key-down event. It must not count as a second press,
    // nor as a release.
    push_key(SDL_SCANCODE_UP, true, true);
    push_key(SDL_SCANCODE_S, true, false);
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 25;
    motion.motion.yrel = -8;
    SDL_PushEvent(&motion);
    Host_Pump_Events();
    Flip();
    EXPECT_NE(Key_Down(KEY_UP), 0);
    EXPECT_EQ(Key_Pressed(KEY_UP), 1);
    EXPECT_EQ(Key_Released(KEY_UP), 0);
    EXPECT_NE(Key_Down(0x1F), 0);
    // The motion of 25, -8 is added to a pointer starting at 160, 100, giving 185, 92.
    EXPECT_EQ(g_mouseX, 185);
    EXPECT_EQ(g_mouseY, 92);
    EXPECT_EQ(g_mouseDx, 25);

    push_key(SDL_SCANCODE_UP, false, false);
    Host_Pump_Events();
    Flip();
    EXPECT_EQ(Key_Down(KEY_UP), 0);
    EXPECT_EQ(Key_Released(KEY_UP), 1);
    push_key(SDL_SCANCODE_S, false, false);
    Host_Pump_Events();
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
