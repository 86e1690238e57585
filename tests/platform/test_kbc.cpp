/*
 * Drives an emulated keyboard controller from host key events to the bytes an int 9 handler reads.
 * Kbc_Host_Key turns a scancode into set-1 bytes and queues them, and Kbc_Deliver calls the
 * handler in vector 9 once for each byte, as long as interrupts are on and the previous one was
 * ended. The test handlers append what they read to g_seen, which the tests compare with the
 * expected bytes.
 */
#include <gtest/gtest.h>

#include <SDL_scancode.h>

#include <vector>

#include "platform/pc/interrupts.h"
#include "platform/pc/kbc.h"

namespace {

// Shared by both handlers, since an interrupt handler takes no arguments; SetUp empties it so that
// no test sees another's bytes.
std::vector<int> g_seen;

// An int 9 handler that keeps every byte and acknowledges it as a well-behaved handler does.
void Recording_Handler()
{
    g_seen.push_back(Kbc_Port_Read(0x60));
    // Raising bit 7 of port 0x61 and putting the old value back acknowledges the byte; writing
    // 0x20 to port 0x20 ends the interrupt. Without that last write no further byte would be
    // delivered.
    ubyte v = Kbc_Port_Read(0x61);
    Kbc_Port_Write(0x61, (ubyte)(v | 0x80));
    Kbc_Port_Write(0x61, v);
    Kbc_Port_Write(0x20, 0x20);
}

// Reads the byte but never ends the interrupt.
void Forgetful_Handler() { g_seen.push_back(Kbc_Port_Read(0x60)); }

class KbcTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        Interrupts_Startup();
        Kbc_Startup();
        g_seen.clear();
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, the keyboard before the interrupts it uses.
        Kbc_Shutdown();
        Interrupts_Shutdown();
    }
};

struct KeyEvent
{
    int scancode;
    int down;
};

struct BytesCase
{
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<int> bytes;
};

TEST_F(KbcTest, HostKeysBecomeSetOneBytes)
{
    // A release is the press code with bit 7 set: A is 0x1E, then 0x9E. Grey keys carry an 0xE0
    // prefix, and under a held shift they are wrapped in a false shift release and press: cursor
    // up under left shift sends E0 AA E0 48, then E0 C8 E0 2A. If the shift goes up first, nothing
    // is left to restore, so Home ends with a plain E0 C7.
    const BytesCase cases[] = {
        {"letter", {{SDL_SCANCODE_A, 1}, {SDL_SCANCODE_A, 0}}, {0x1E, 0x9E}},
        {"escape", {{SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_ESCAPE, 0}}, {0x01, 0x81}},
        {"F10", {{SDL_SCANCODE_F10, 1}, {SDL_SCANCODE_F10, 0}}, {0x44, 0xC4}},
        {"keypad 8 is not extended", {{SDL_SCANCODE_KP_8, 1}}, {0x48}},
        {"cursor up", {{SDL_SCANCODE_UP, 1}, {SDL_SCANCODE_UP, 0}}, {0xE0, 0x48, 0xE0, 0xC8}},
        {"right ctrl",
         {{SDL_SCANCODE_RCTRL, 1}, {SDL_SCANCODE_RCTRL, 0}},
         {0xE0, 0x1D, 0xE0, 0x9D}},
        {"keypad enter", {{SDL_SCANCODE_KP_ENTER, 1}}, {0xE0, 0x1C}},
        {"right alt", {{SDL_SCANCODE_RALT, 1}}, {0xE0, 0x38}},
        {"auto-repeat adds nothing",
         {{SDL_SCANCODE_W, 1}, {SDL_SCANCODE_W, 1}, {SDL_SCANCODE_W, 1}, {SDL_SCANCODE_W, 0}},
         {0x11, 0x91}},
        {"release never pressed", {{SDL_SCANCODE_Q, 0}}, {}},
        {"key without a code", {{SDL_SCANCODE_F13, 1}, {SDL_SCANCODE_F13, 0}}, {}},
        {"out of range scancode", {{-1, 1}, {100000, 1}}, {}},
        {"grey key under left shift",
         {{SDL_SCANCODE_LSHIFT, 1},
          {SDL_SCANCODE_UP, 1},
          {SDL_SCANCODE_UP, 0},
          {SDL_SCANCODE_LSHIFT, 0}},
         {0x2A, 0xE0, 0xAA, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x2A, 0xAA}},
        {"grey key under right shift",
         {{SDL_SCANCODE_RSHIFT, 1}, {SDL_SCANCODE_DELETE, 1}, {SDL_SCANCODE_DELETE, 0}},
         {0x36, 0xE0, 0xB6, 0xE0, 0x53, 0xE0, 0xD3, 0xE0, 0x36}},
        {"shift released before the grey key",
         {{SDL_SCANCODE_LSHIFT, 1},
          {SDL_SCANCODE_HOME, 1},
          {SDL_SCANCODE_LSHIFT, 0},
          {SDL_SCANCODE_HOME, 0}},
         {0x2A, 0xE0, 0xAA, 0xE0, 0x47, 0xAA, 0xE0, 0xC7}},
        {"pause sends all on press",
         {{SDL_SCANCODE_PAUSE, 1}, {SDL_SCANCODE_PAUSE, 0}},
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
        {"print screen",
         {{SDL_SCANCODE_PRINTSCREEN, 1}, {SDL_SCANCODE_PRINTSCREEN, 0}},
         {0xE0, 0x37, 0xE0, 0xB7}},
    };
    Pc_Set_Vector(9, Recording_Handler);
    for (const BytesCase& c : cases)
    {
        // Starting again clears held keys and both counters, since some cases leave a key down and
        // the counts below are per case. The handler set above the loop must survive this.
        Kbc_Startup();
        g_seen.clear();
        for (const KeyEvent& e : c.events)
            Kbc_Host_Key(e.scancode, e.down);
        Kbc_Deliver();
        EXPECT_EQ(g_seen, c.bytes) << c.name;
        EXPECT_EQ(Kbc_Queued(), 0) << c.name;
        EXPECT_EQ(Kbc_Acknowledge_Count(), c.bytes.size()) << c.name;
        EXPECT_EQ(Kbc_End_Interrupt_Count(), c.bytes.size()) << c.name;
    }
}

TEST_F(KbcTest, VectorNineStartsWithTheBiosHandlerAndComesBackWhole)
{
    PcInterruptHandler bios = Pc_Get_Vector(9);
    EXPECT_EQ(bios, &Kbc_Bios_Handler);
    Pc_Set_Vector(9, Recording_Handler);
    EXPECT_EQ(Pc_Get_Vector(9), &Recording_Handler);
    Pc_Set_Vector(9, bios);
    EXPECT_EQ(Pc_Get_Vector(9), bios);
    // Vectors run from 0 to 255; a number outside that range answers null.
    EXPECT_EQ(Pc_Get_Vector(-1), nullptr);
    EXPECT_EQ(Pc_Get_Vector(256), nullptr);

    // The BIOS handler takes and ends each byte; nothing reaches our handler.
    Kbc_Host_Key(SDL_SCANCODE_B, 1);
    Kbc_Deliver();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(Kbc_Queued(), 0);
    EXPECT_EQ(Kbc_End_Interrupt_Count(), 1u);
}

TEST_F(KbcTest, NothingIsDeliveredWhileInterruptsAreOff)
{
    Pc_Set_Vector(9, Recording_Handler);
    Kbc_Queue_Byte(0x1E);
    Pc_Interrupts_Off();
    // Turning interrupts off nests: after two offs the first on still delivers nothing, and only
    // the second lets the byte through.
    Pc_Interrupts_Off();
    EXPECT_FALSE(Pc_Interrupts_Enabled());
    Kbc_Deliver();
    Pc_Interrupts_On();
    Kbc_Deliver();
    EXPECT_TRUE(g_seen.empty());
    Pc_Interrupts_On();
    EXPECT_TRUE(Pc_Interrupts_Enabled());
    Kbc_Deliver();
    EXPECT_EQ(g_seen, std::vector<int>{0x1E});
    // A stray "on" must not turn into an unlock of a lock not held.
    Pc_Interrupts_On();
    EXPECT_TRUE(Pc_Interrupts_Enabled());
}

TEST_F(KbcTest, AHandlerThatNeverEndsTheInterruptGetsOneByte)
{
    Pc_Set_Vector(9, Forgetful_Handler);
    Kbc_Queue_Byte(0x10);
    Kbc_Queue_Byte(0x90);
    Kbc_Deliver();
    Kbc_Deliver();
    EXPECT_EQ(g_seen, std::vector<int>{0x10});
    EXPECT_EQ(Kbc_Queued(), 1);
    // The test ends the interrupt in the handler's place, which frees the second byte.
    Kbc_Port_Write(0x20, 0x20);
    Kbc_Deliver();
    EXPECT_EQ(g_seen, (std::vector<int>{0x10, 0x90}));
}

TEST_F(KbcTest, PortSixtyHoldsTheByteOnlyWhileItsHandlerRuns)
{
    Pc_Set_Vector(9, Recording_Handler);
    Kbc_Queue_Byte(0x2C);
    Kbc_Queue_Byte(0xAC);
    Kbc_Deliver();
    EXPECT_EQ(g_seen, (std::vector<int>{0x2C, 0xAC}));
    // After delivery the port still reads as the last byte handed over.
    EXPECT_EQ(Kbc_Port_Read(0x60), 0xAC);
    EXPECT_EQ(Kbc_Port_Read(0x64), 0xFF);
}

TEST_F(KbcTest, AFullQueueDropsPressesButKeepsReleases)
{
    Pc_Set_Vector(9, Recording_Handler);
    Kbc_Host_Key(SDL_SCANCODE_A, 1);
    // The last 8 of 1024 places are kept for releases. One press and 1015 filler bytes reach 1016,
    // so B's press is refused while A's release still goes in as byte 1017.
    while (Kbc_Queued() < 1024 - 8)
        Kbc_Queue_Byte(0x00);
    Kbc_Host_Key(SDL_SCANCODE_B, 1); // no room: dropped, and not held
    Kbc_Host_Key(SDL_SCANCODE_A, 0); // a release always finds room
    Kbc_Deliver();
    ASSERT_EQ(g_seen.size(), 1024u - 8 + 1);
    EXPECT_EQ(g_seen.front(), 0x1E);
    EXPECT_EQ(g_seen.back(), 0x9E);
    g_seen.clear();
    // B was never recorded as held, so this release sends nothing and the next press counts as a
    // new one, not as a repeat.
    Kbc_Host_Key(SDL_SCANCODE_B, 0);
    Kbc_Host_Key(SDL_SCANCODE_B, 1);
    Kbc_Deliver();
    EXPECT_EQ(g_seen, std::vector<int>{0x30});
}

} // namespace
