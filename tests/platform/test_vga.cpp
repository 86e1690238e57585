#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/pc/bios.h"
#include "platform/pc/kbc.h"
#include "platform/pc/ports.h"
#include "platform/pc/vga.h"

namespace {

class VgaTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        Vga_Reset();
        Vga_Set_Mode13();
        Vga_Reset_Write_Record();
    }
};

TEST_F(VgaTest, DacTakesSixBitComponentsAndAdvances)
{
    outp(0x3C8, 254);
    const uint8_t written[6] = {63, 32, 0, 0xFF, 0x41, 1};
    for (uint8_t v : written)
        outp(0x3C9, v);
    uint8_t rgb[3];
    Vga_Dac(254, rgb);
    EXPECT_EQ(rgb[0], 63);
    EXPECT_EQ(rgb[1], 32);
    EXPECT_EQ(rgb[2], 0);
    // The fourth write starts entry 255, keeping only the six bits the converter has.
    Vga_Dac(255, rgb);
    EXPECT_EQ(rgb[0], 0x3F);
    EXPECT_EQ(rgb[1], 0x01);
    EXPECT_EQ(rgb[2], 1);
    outp(0x3C7, 254);
    EXPECT_EQ(inp(0x3C9), 63);
    EXPECT_EQ(inp(0x3C9), 32);
}

TEST_F(VgaTest, StatusReadResetsAttributeFlipFlop)
{
    outp(0x3C0, 0x13); // leaves the flip-flop expecting a value
    inp(0x3DA);
    outp(0x3C0, 0x20 | 0x10);
    outp(0x3C0, 0x55);
    EXPECT_EQ(Vga_Attribute(0x10), 0x55);
    EXPECT_EQ(Vga_Attribute(0x13), 0x00);
}

TEST_F(VgaTest, CrtcTimingRegistersObeyTheLockBit)
{
    ASSERT_TRUE(Vga_Crtc(0x11) & 0x80);
    outpw(0x3D4, 0x1201); // register 1 := 0x12, locked
    EXPECT_EQ(Vga_Crtc(1), 0x4F);
    outpw(0x3D4, 0x2013); // register 0x13 is not protected
    EXPECT_EQ(Vga_Crtc(0x13), 0x20);
    outp(0x3D4, 0x11);
    outp(0x3D5, (uint8_t)(inp(0x3D5) & 0x7F));
    outpw(0x3D4, 0x1201);
    EXPECT_EQ(Vga_Crtc(1), 0x12);
}

struct StoreCase
{
    const char* name;
    bool chained;
    uint8_t mapMask;
    uint32_t address;
    // Where the four bytes of 0x44332211 must land: plane and offset of each byte, or -1
    // for a plane the store must leave alone.
    int plane[4];
    uint32_t offset[4];
};

TEST_F(VgaTest, StoresFollowTheAddressing)
{
    const StoreCase cases[] = {
        {"chained", true, 0x0F, 0x104, {0, 1, 2, 3}, {0x41, 0x41, 0x41, 0x41}},
        {"chained, odd start", true, 0x0F, 0x102, {2, 3, 0, 1}, {0x40, 0x40, 0x41, 0x41}},
        {"plane 2 only", false, 0x04, 0x8000, {2, 2, 2, 2}, {0x8000, 0x8001, 0x8002, 0x8003}},
    };
    for (const StoreCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vga_Set_Mode13();
        if (!c.chained)
        {
            outpw(0x3C4, 0x0604); // chain-4 off
            outpw(0x3C4, (uint16_t)(c.mapMask << 8 | 0x02));
        }
        Vga_Store32(Vga_Window() + c.address, 0x44332211u);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(Vga_Plane_Byte(c.plane[k], c.offset[k]), 0x11 * (k + 1)) << "byte " << k;
        if (c.chained)
            continue;
        for (int p = 0; p < 4; p++)
        {
            if (!(c.mapMask & (1 << p)))
            {
                EXPECT_EQ(Vga_Plane_Byte(p, c.address), 0) << "plane " << p;
            }
        }
    }
}

// Only the words that differ from the shown frame are stores: memory under an unchanged word
// keeps what it holds even where that is not the shown frame's, at every count and offset
// around the vector steps, and the stores are counted.
TEST_F(VgaTest, ChangedWordsAreStoredAndCountedAndNoOthers)
{
    uint8_t* window = Vga_Window();
    for (uint32_t offset : {0u, 4u, 12u, 65536u - 44u})
        for (uint32_t count = 0; count <= 11; count++)
        {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(count) +
                         " words");
            uint8_t next[44], shown[44];
            uint32_t expectChanged = 0;
            for (uint32_t i = 0; i < 44; i++)
            {
                shown[i] = (uint8_t)(i * 3);
                // Words 1, 2, 5, 6, 7 and 10 change (one byte of word 6 only).
                uint32_t w = i / 4;
                bool change = w == 1 || w == 2 || w == 5 || w == 7 || w == 10 || i == 26;
                next[i] = change ? (uint8_t)(i * 3 + 1) : shown[i];
            }
            for (uint32_t w = 0; w < count; w++)
                expectChanged += memcmp(next + w * 4, shown + w * 4, 4) != 0;
            for (uint32_t i = 0; i < 44; i++)
                window[offset + i] = (uint8_t)(0xA0 + i); // not the shown frame
            Vga_Reset_Write_Record();
            ASSERT_TRUE(Vga_Store32_Changed(window + offset, next, shown, count));
            EXPECT_EQ(Vga_Write_Record().words, expectChanged);
            for (uint32_t i = 0; i < 44; i++)
            {
                bool stored = i / 4 < count && memcmp(next + i / 4 * 4, shown + i / 4 * 4, 4) != 0;
                EXPECT_EQ(window[offset + i], stored ? next[i] : (uint8_t)(0xA0 + i)) << "byte " << i;
            }
        }
    // Past the window's end, or unchained: nothing is stored and the caller goes word by word.
    uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8}, zero[8] = {};
    Vga_Reset_Write_Record();
    EXPECT_FALSE(Vga_Store32_Changed(window + 65536 - 4, words, zero, 2));
    outp(0x3C4, 4);
    outp(0x3C5, 0x06);
    EXPECT_FALSE(Vga_Store32_Changed(window, words, zero, 2));
    EXPECT_EQ(Vga_Write_Record().words, 0u);
}

TEST_F(VgaTest, UnchainedScanOutStartsAtTheStartAddress)
{
    outpw(0x3C4, 0x0604);
    outpw(0x3D4, 0x0014);
    outpw(0x3D4, 0xE317);
    // Pixel (x, y) of a page at 0x8000 is byte 0x8000 + y * 80 + x / 4 of plane x & 3.
    const struct
    {
        int x, y;
        uint8_t colour;
    } pixels[] = {{0, 0, 7}, {1, 0, 8}, {5, 3, 9}, {319, 199, 10}};
    for (const auto& p : pixels)
    {
        outpw(0x3C4, (uint16_t)((1 << (p.x & 3)) << 8 | 0x02));
        Vga_Store8(Vga_Window() + 0x8000 + p.y * 80 + p.x / 4, p.colour);
    }
    static uint8_t picture[64000];
    Vga_Scan_Out(picture);
    EXPECT_EQ(picture[0], 0);
    outpw(0x3D4, 0x800C);
    outpw(0x3D4, 0x000D);
    EXPECT_EQ(Vga_Start_Address(), 0x8000);
    Vga_Scan_Out(picture);
    for (const auto& p : pixels)
        EXPECT_EQ(picture[p.y * 320 + p.x], p.colour) << p.x << "," << p.y;
}

TEST_F(VgaTest, RetraceComesAndGoes)
{
    // A wait for the start of a retrace must end: within a few frames of 70 Hz the status
    // bit is seen both clear and set.
    bool seenSet = false, seenClear = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!(seenSet && seenClear) && std::chrono::steady_clock::now() < end)
    {
        if (inp(0x3DA) & 0x08)
            seenSet = true;
        else
            seenClear = true;
    }
    EXPECT_TRUE(seenSet);
    EXPECT_TRUE(seenClear);
}

TEST_F(VgaTest, KeyboardPortsReachTheController)
{
    Kbc_Startup();
    udword acks = Kbc_Acknowledge_Count();
    uint8_t v = inp(0x61);
    outp(0x61, (uint8_t)(v | 0x80));
    outp(0x61, v);
    EXPECT_EQ(Kbc_Acknowledge_Count(), acks + 1);
    udword eois = Kbc_End_Interrupt_Count();
    outp(0x20, 0x20);
    EXPECT_EQ(Kbc_End_Interrupt_Count(), eois + 1);
    Kbc_Shutdown();
}

TEST_F(VgaTest, BiosModesAndBorder)
{
    Bios_Set_Mode(0x13);
    EXPECT_TRUE(Vga_Chained());
    EXPECT_EQ(Vga_Crtc(0x13), 0x28);
    Bios_Set_Border(5);
    EXPECT_EQ(Vga_Border(), 5);
    Bios_Set_Mode(3);
    EXPECT_FALSE(Vga_Chained());
}

} // namespace
