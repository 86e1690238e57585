/*
 * Runs the native video driver against a software model of the VGA and SVGA hardware and checks
 * what reaches it. A test sets a mode with Video_Set_Resolution, draws through the global
 * g_videoBuffer, calls Video_Page_Flip, then reads back the model's write records, planes,
 * registers or final picture. The driver and the model keep their state in globals, so the fixture
 * starts and shuts them down around each test. A flip in the chained mode swaps the buffers, so
 * g_videoBuffer has to be read again after it. Further tests cover rectangle fills, palette upload
 * and the loading of register files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/chain.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/twkuser.h"
#include "drivers/native/vbemode.h"
#include "drivers/native/xmode.h"
#include "platform/pc/bios.h"
#include "platform/pc/host.h"
#include "platform/pc/ports.h"
#include "platform/pc/vga.h"
#include "platform/svga/svga.h"
#include "services/safe.h"
#include "support/fatal.h"

namespace {

class NativeVideoTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Pacing is off so that flips and retrace waits need not keep to real time. The BIOS flag
        // is set on again here because VesaFailsWithoutTheBios clears it and it outlives that
        // test.
        Host_Set_Paced(false);
        Svga_Set_Bios_Present(true);
        Video_Startup();
        Palette_Startup();
        Native_Video_Startup();
    }
    void TearDown() override
    {
        Video_Shutdown();
        // Goes back to text mode 3, so the next test doesn't begin in the graphics mode this one
        // left.
        Bios_Set_Mode(3);
    }
};

// The cases share one driver session, so their order matters: a refused mode comes after a working
// one and must leave size 0, no buffer and no VESA mode, not the previous mode's values.
TEST_F(NativeVideoTest, ModeTable)
{
    struct Case
    {
        dword x, y;
        udword option;
        bool ok;
        bool vesa;
        bool backBuffer; // a separate shown frame: the chained mode
    };
    const Case cases[] = {
        {320, 200, 0, true, false, true},   {320, 200, 1, true, false, true},
        {320, 200, 2, true, false, false},  {320, 200, 3, false, false, false},
        {640, 480, 0, true, true, false},   {640, 480, 1, false, false, false},
        {1280, 1024, 0, true, true, false}, {333, 222, 0, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y) + " option " +
                     std::to_string(c.option));
        EXPECT_EQ(Video_Set_Resolution(c.x, c.y, c.option), c.ok);
        EXPECT_EQ(g_videoWidth, c.ok ? c.x : 0);
        EXPECT_EQ(g_videoHeight, c.ok ? c.y : 0);
        EXPECT_EQ(Svga_Active(), c.vesa);
        EXPECT_EQ(g_videoBuffer != nullptr, c.ok);
        if (c.ok)
        {
            // The back buffer has three forms: a second frame in the chained mode, null in X-mode,
            // and the same pointer as g_videoBuffer in VESA modes. Only the first counts as a
            // separate frame, hence both tests.
            EXPECT_EQ(g_videoBackBuffer != nullptr && g_videoBackBuffer != g_videoBuffer,
                      c.backBuffer);
            EXPECT_EQ(g_videoRowBytes, c.x);
        }
    }
}

TEST_F(NativeVideoTest, ChainedFlipWritesOnlyChangedWords)
{
    ASSERT_TRUE(Video_Set_Resolution(320, 200, 1));
    EXPECT_EQ(Bios_Get_Mode(), 0x13);
    Vga_Reset_Write_Record();
    // Frame A: rows 10..19 in colour 5, so 10 rows of 80 words differ from the black screen.
    memset(g_videoBuffer + 10 * 320, 5, 10 * 320);
    // Kept because the flip swaps the two buffers; afterwards this pointer is expected in
    // g_videoBackBuffer.
    ubyte* drawnA = g_videoBuffer;
    Video_Page_Flip();
    EXPECT_EQ(Vga_Write_Record().words, 800u);
    // Pixel 3200, the first of row 10, lies in plane 3200 & 3 = 0 at byte 3200 / 4 = 800.
    EXPECT_EQ(Vga_Plane_Byte(0, 10 * 80), 5);
    // The next frame is drawn over the one shown before it, which is not cleared.
    EXPECT_NE(g_videoBuffer, drawnA);
    EXPECT_EQ(g_videoBackBuffer, drawnA);
    EXPECT_EQ(g_videoBuffer[10 * 320], 0);

    // The same picture again: nothing reaches video memory.
    memset(g_videoBuffer + 10 * 320, 5, 10 * 320);
    // The record accumulates, so it is reset just before the flip to count that flip alone.
    Vga_Reset_Write_Record();
    Video_Page_Flip();
    EXPECT_EQ(Vga_Write_Record().words, 0u);
    EXPECT_EQ(g_videoBuffer[10 * 320], 5) << "buffer keeps the frame of one flip earlier";

    // One changed pixel is one word.
    g_videoBuffer[12345] = 9;
    Vga_Reset_Write_Record();
    Video_Page_Flip();
    EXPECT_EQ(Vga_Write_Record().words, 1u);
    // Pixel 12345 lies in word 12345 / 4 = 3086, in row 38, away from the coloured rows. Its three
    // neighbours in that word are unchanged but are stored with it.
    EXPECT_EQ(Vga_Window()[12345], 9);
}

// X-mode has no shown frame in memory to compare with, so a flip copies the whole picture even
// when nothing changed. The loop relies on this: the buffer is drawn once and four flips must
// still write 16000 words apiece.
TEST_F(NativeVideoTest, XModeAlternatesPagesThroughTheStartAddress)
{
    ASSERT_TRUE(Video_Set_Resolution(320, 200, 2));
    EXPECT_FALSE(Vga_Chained());
    EXPECT_EQ(g_videoBackBuffer, nullptr);
    for (int i = 0; i < 64000; i++)
        g_videoBuffer[i] = (ubyte)(i * 7);
    // The first flip shows the page at 0x8000, so drawing begins on the hidden page and the two
    // then alternate.
    const uword expected[] = {0x8000, 0x0000, 0x8000, 0x0000};
    for (uword start : expected)
    {
        Vga_Reset_Write_Record();
        Video_Page_Flip();
        EXPECT_EQ(Vga_Start_Address(), start);
        EXPECT_EQ(Vga_Write_Record().words, 16000u) << "four words per 16 pixels";
        // The 16-bit start address is split over two CRTC registers, high and low byte, hence two
        // writes for one page change.
        EXPECT_EQ(Vga_Write_Record().startAddressWrites, 2u);
        // Pixel 4k + p is byte k of plane p within the page.
        EXPECT_EQ(Vga_Plane_Byte(1, start + 2), (ubyte)(9 * 7));
        EXPECT_EQ(Vga_Plane_Byte(3, start + 15999), (ubyte)(63999 * 7));
    }
}

// A page is split into 64 KB banks. For 640 x 480, 307200 bytes are 4 full banks of 65536 plus
// 45056 bytes. The second page starts at bank 4 + 1 = 5. The start is also one past the full banks
// when nothing is left over: 1024 x 768 fills exactly 12 banks, yet its second page starts at 13.
TEST_F(NativeVideoTest, VesaPagesAndBanks)
{
    struct Case
    {
        dword x, y;
        dword banks, bytes, bankStart;
    };
    const Case cases[] = {
        {640, 480, 4, 45056, 5},
        {800, 600, 7, 21248, 8},
        {1024, 768, 12, 0, 13},
        {1280, 1024, 20, 0, 21},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(Video_Set_Resolution(c.x, c.y, 0));
        EXPECT_EQ(g_mode, 1);
        EXPECT_EQ(g_pageSize, c.x * c.y);
        EXPECT_EQ(g_banksInSize, c.banks);
        EXPECT_EQ(g_bytesInSize, c.bytes);
        EXPECT_EQ(g_bankStart, c.bankStart);
        // This is the highest page index, not a count: g_page goes between 0 and 1.
        EXPECT_EQ(g_maxPages, 1);
        EXPECT_EQ(g_videoBackBuffer, g_videoBuffer);
        // A partly filled last bank needs its own switch: 5 for 640 x 480, but 12 for 1024 x 768,
        // where the remainder is 0.
        dword perFlip = c.banks + (c.bytes ? 1 : 0);
        // Page 0 is current after the mode is set, so the first flip goes to page 1. At 640 x 480
        // it selects banks 5 to 9, and the second flip selects 0 to 4.
        for (dword page : {1, 0})
        {
            Svga_Reset_Record();
            Video_Page_Flip();
            EXPECT_EQ(g_page, page);
            EXPECT_EQ(Svga_Record().visualPage, (int)page);
            ASSERT_EQ(Svga_Record().bankSwitches, (udword)perFlip);
            for (dword i = 0; i < perFlip; i++)
                EXPECT_EQ(Svga_Record().banks[i], c.bankStart * page + i);
            EXPECT_EQ(Svga_Record().bytesCopied, (udword)(c.x * c.y));
        }
    }
    Video_Unset_Mode();
    EXPECT_EQ(g_mode, 0);
    EXPECT_EQ(g_videoBuffer, nullptr);
    EXPECT_EQ(g_videoPageFlip, nullptr);
    // Leaving the mode clears the flip hook but keeps the unset hook installed.
    EXPECT_EQ(g_videoUnsetMode, Native_Video_Unset_Mode);
}

TEST_F(NativeVideoTest, VesaFailsWithoutTheBios)
{
    Svga_Set_Bios_Present(false);
    EXPECT_FALSE(Video_Set_Resolution(640, 480, 0));
    EXPECT_EQ(g_videoWidth, 0);
    EXPECT_EQ(g_mode, 0);
}

// A test pattern of a 320x200 picture: all 256 colours in 16x16 cells of 8x6, a frame and a
// diagonal, drawn at the top left of any mode.
void Draw_Pattern()
{
    Rect all = {0, 0, g_videoWidth - 1, g_videoHeight - 1};
    Native_Rect_Fill(&all, 0, g_videoRowBytes, g_videoBuffer);
    for (int c = 0; c < 256; c++)
    {
        // Rect bounds are inclusive, so + 6 and + 4 fill 7 x 5 pixels of the 8 x 6 cell and leave
        // a gap of one pixel. The last cell ends at x 158, y 98, clear of the diagonal that starts
        // at x 200.
        Rect cell = {32 + (c % 16) * 8, 4 + (c / 16) * 6, 32 + (c % 16) * 8 + 6,
                     4 + (c / 16) * 6 + 4};
        Native_Rect_Fill(&cell, (ubyte)c, g_videoRowBytes, g_videoBuffer);
    }
    Rect frame[] = {{0, 0, 319, 0}, {0, 199, 319, 199}, {0, 0, 0, 199}, {319, 0, 319, 199}};
    for (Rect& r : frame)
        Native_Rect_Fill(&r, 255, g_videoRowBytes, g_videoBuffer);
    // Steps one pixel right every two rows, from x 200 to 299. It is drawn after the frame and so
    // overwrites one pixel of its top and bottom edges.
    for (int i = 0; i < 200; i++)
        g_videoBuffer[i * g_videoRowBytes + 200 + i / 2] = (ubyte)i;
}

void Load_Test_Palette()
{
    for (int i = 0; i < 256; i++)
        Palette_Set_Entry(i, (ubyte)i, (ubyte)((i * 5) & 0xFF), (ubyte)(255 - i));
    Palette_Assert();
}

std::vector<uint32_t> Shown_Region(int* width, int* height)
{
    // Sized for the largest mode tested. Host_Picture packs rows by the width it returns, so the
    // copy below steps by *width, not by 320. On failure the result is empty, which the callers'
    // comparisons reject.
    std::vector<uint32_t> argb(1280 * 1024);
    if (!Host_Picture(argb.data(), (uint32_t)argb.size(), width, height))
        return {};
    std::vector<uint32_t> region(320 * 200);
    for (int y = 0; y < 200; y++)
        memcpy(&region[y * 320], &argb[(size_t)y * *width], 320 * 4);
    return region;
}

// Every mode shows the same pattern with the same pixels: chained, X-mode from its current
// page, and the visual page of each VESA mode.
TEST_F(NativeVideoTest, EveryModeShowsTheSamePixels)
{
    ASSERT_TRUE(Video_Set_Resolution(320, 200, 1));
    Load_Test_Palette();
    Draw_Pattern();
    Video_Page_Flip();
    int w, h;
    std::vector<uint32_t> reference = Shown_Region(&w, &h);
    ASSERT_EQ(reference.size(), 64000u);
    // Pixel 0 belongs to the frame, colour 255: red 255, green 255 * 5 & 0xFF = 251, blue 0. The
    // DAC keeps six bits, and widening them gives back 0xFF, 0xFB and 0x00.
    EXPECT_EQ(reference[0], 0xFFFFFB00u) << "palette entry 255 through the DAC";

    struct Case
    {
        dword x, y;
        udword option;
    };
    const Case cases[] = {
        {320, 200, 2}, {640, 480, 0}, {800, 600, 0}, {1024, 768, 0}, {1280, 1024, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(Video_Set_Resolution(c.x, c.y, c.option));
        Load_Test_Palette();
        // Two flips, so the page shown is the second one of a two-page mode.
        Draw_Pattern();
        Video_Page_Flip();
        Draw_Pattern();
        Video_Page_Flip();
        std::vector<uint32_t> region = Shown_Region(&w, &h);
        EXPECT_EQ(w, c.x);
        EXPECT_EQ(h, c.y);
        EXPECT_TRUE(region == reference);
    }
}

// The picture as the hardware shows it, pixel by pixel: the planar scan-out (or the VESA
// visual page) through the pel mask and the six-bit DAC. `index` gets the pixel values.
std::vector<uint32_t> Exact_Picture(int* width, int* height, std::vector<uint8_t>& index)
{
    int pitch = 0;
    // Null means that no VESA mode is active, and the planar scan-out is used instead.
    const uint8_t* page = Svga_Visual_Page(width, height, &pitch);
    if (page)
    {
        uint8_t pelMask = Vga_Port_Read(0x3C6);
        index.resize((size_t)*width * *height);
        // Rows in video memory are pitch bytes apart, which may differ from the width, so they are
        // packed here pixel by pixel.
        for (int y = 0; y < *height; y++)
            for (int x = 0; x < *width; x++)
                index[(size_t)y * *width + x] = page[(size_t)y * pitch + x];
        for (uint8_t& v : index)
            v &= pelMask;
    }
    else
    {
        *width = 320;
        *height = 200;
        index.resize(64000);
        Vga_Scan_Out(index.data());
    }
    std::vector<uint32_t> argb(index.size());
    for (size_t i = 0; i < index.size(); i++)
    {
        uint8_t rgb[3];
        Vga_Dac(index[i], rgb);
        argb[i] = 0xFF000000u;
        // Widens six bits to eight by repeating the top two at the bottom, so 63 becomes 255 and
        // 32 becomes 130. The shift of 16, 8 or 0 places red, green or blue.
        for (int k = 0; k < 3; k++)
            argb[i] |= (uint32_t)(rgb[k] << 2 | rgb[k] >> 4) << (16 - 8 * k);
    }
    return argb;
}

// The host's picture (converted from video memory through its table of DAC colours) equals
// the exact one, frame after frame, as the palette, the pel mask, the start address and the
// row offset change under it; after a flip the exact one shows the frame drawn.
TEST_F(NativeVideoTest, HostPictureEqualsTheExactScanOut)
{
    struct Case
    {
        const char* name;
        dword x, y;
        udword option;
    };
    const Case cases[] = {
        {"chained", 320, 200, 1},
        {"X-mode", 320, 200, 2},
        {"VESA 640x480", 640, 480, 0},
        {"VESA 1280x1024", 1280, 1024, 0},
    };
    // A fixed seed makes a failure repeatable. The top byte is taken because the low bits of such
    // a generator repeat after a short cycle.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (ubyte)(seed >> 24);
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Video_Set_Resolution(c.x, c.y, c.option));
        bool vga = c.x == 320;
        // The assertions inside return from the lambda only, so the test carries on with its next
        // step after a failure.
        auto check = [&](const char* step, const std::vector<ubyte>* drawn = nullptr) {
            SCOPED_TRACE(step);
            int w = 0, h = 0, ew = 0, eh = 0;
            std::vector<uint32_t> host(c.x * c.y);
            ASSERT_TRUE(Host_Picture(host.data(), (uint32_t)host.size(), &w, &h));
            std::vector<uint8_t> index;
            std::vector<uint32_t> exact = Exact_Picture(&ew, &eh, index);
            // The index values are already masked, so they equal the drawn bytes only while the
            // pel mask is 0xFF. That is why the frame is passed after flips and not in the
            // register steps.
            if (drawn)
            {
                EXPECT_TRUE(index == *drawn) << "the frame drawn reached video memory";
            }
            ASSERT_EQ(w, ew);
            ASSERT_EQ(h, eh);
            host.resize(exact.size());
            size_t diff = 0;
            while (diff < exact.size() && host[diff] == exact[diff])
                diff++;
            EXPECT_EQ(diff, exact.size()) << "first pixel that differs";
        };
        for (int frame = 0; frame < 3; frame++)
        {
            for (dword i = 0; i < c.x * c.y; i++)
                g_videoBuffer[i] = next();
            // Words equal to the frame shown, a stretch and scattered ones, so the chained
            // flip stores runs broken at every alignment.
            if (frame == 2 && c.option == 1)
            {
                // The range runs from byte 1002 to 6002, so whole words 251 to 1499 match the
                // shown frame while the words at both ends match only in part. The loop below then
                // matches every third word, leaving runs of two between them.
                memcpy(g_videoBuffer + 1002, g_videoBackBuffer + 1002, 5001);
                for (int i = 20000; i < 20600; i += 12)
                    memcpy(g_videoBuffer + i, g_videoBackBuffer + i, 4);
            }
            // Copied before the flip, since in the chained mode g_videoBuffer points at another
            // frame afterwards.
            std::vector<ubyte> drawn(g_videoBuffer, g_videoBuffer + c.x * c.y);
            Video_Page_Flip();
            check("flip", &drawn);
        }
        // The index is written once and advances after each three components, so 120 bytes fill
        // entries 7 to 46.
        outp(0x3C8, 7);
        for (int i = 0; i < 3 * 40; i++)
            outp(0x3C9, next());
        check("palette entries 7 to 46 changed");
        outp(0x3C6, 0x3C);
        check("pel mask 0x3C");
        // Entry 0x14 has bits only within the mask 0x3C, so pixels such as 0xD7 show it. A host
        // table built when the mask was set would miss this write.
        outp(0x3C8, 0x14);
        for (int i = 0; i < 3; i++)
            outp(0x3C9, next());
        check("an entry the mask reaches, written under the mask");
        outp(0x3C6, 0xFF);
        check("pel mask back");
        // The steps below change the VGA start address and row offset, which don't apply to the
        // VESA page.
        if (!vga)
            continue;
        // 0xFFF0 begins the picture 64 bytes before the end of video memory, so the first
        // row wraps to its start; a wider row offset moves every row after it.
        const uword starts[] = {0x1234, 0xFFF0, 0x0001};
        for (uword start : starts)
        {
            // A word written to 0x3D4 carries the register index in its low byte and the value in
            // its high byte: 0x1234 is sent as 0x120C and 0x340D.
            outpw(0x3D4, (uword)((start & 0xFF00) | 0x0C));
            outpw(0x3D4, (uword)((start & 0xFF) << 8 | 0x0D));
            check(("start address " + std::to_string(start)).c_str());
        }
        // Sets register 0x13 to 0x33, which puts rows 51 * 8 = 408 pixels apart instead of 40 * 8
        // = 320.
        outpw(0x3D4, 0x3313);
        check("row offset 0x33");
    }
}

TEST_F(NativeVideoTest, RectFillTouchesExactlyItsPixels)
{
    struct Case
    {
        const char* name;
        Rect rect;
    };
    const Case cases[] = {
        {"one pixel wide", {5, 1, 5, 3}},
        {"narrow, unaligned", {1, 0, 2, 0}},
        {"narrow across a boundary", {3, 2, 5, 2}},
        {"head, whole groups and tail", {1, 1, 14, 2}},
        {"aligned groups only", {4, 0, 11, 3}},
        {"y1 < y0", {0, 3, 15, 2}},
        {"x1 < x0", {9, 0, 8, 3}},
    };
    // The 0xEE guard bytes catch writes outside the buffer. An overrun within it lands in a
    // neighbouring row, where the pixel check finds it. PAD is a multiple of 4, so x & 3 is also
    // the alignment of the address.
    constexpr int W = 16, H = 4, PAD = 8;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        alignas(16) ubyte memory[PAD + W * H + PAD];
        memset(memory, 0xEE, sizeof memory);
        ubyte* buffer = memory + PAD;
        memset(buffer, 0, W * H);
        Rect r = c.rect;
        Native_Rect_Fill(&r, 0x5A, W, buffer);
        for (int i = 0; i < PAD; i++)
        {
            ASSERT_EQ(memory[i], 0xEE);
            ASSERT_EQ(memory[PAD + W * H + i], 0xEE);
        }
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                // Both bounds are inclusive. For the reversed rectangles no pixel passes this
                // test, so they are expected to draw nothing.
                bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
                ASSERT_EQ(buffer[y * W + x], inside ? 0x5A : 0) << x << "," << y;
            }
    }
}

TEST_F(NativeVideoTest, ClearsAndPaletteUpload)
{
    ASSERT_TRUE(Video_Set_Resolution(640, 480, 0));
    Video_Clear_Buffer(3);
    EXPECT_EQ(g_videoBuffer[0], 3);
    EXPECT_EQ(g_videoBuffer[640 * 480 - 1], 3);
    Rect r = {10, 20, 12, 20};
    g_viewRectClear(7, &r);
    EXPECT_EQ(g_videoBuffer[20 * 640 + 9], 3);
    EXPECT_EQ(g_videoBuffer[20 * 640 + 10], 7);
    EXPECT_EQ(g_videoBuffer[20 * 640 + 12], 7);
    EXPECT_EQ(g_videoBuffer[20 * 640 + 13], 3);

    // The upload maps each component through the gamma table.
    Palette_Set_Gamma(2.0f);
    Palette_Set_Entry(200, 64, 128, 255);
    Palette_Assert_Entry(200);
    uint8_t rgb[3];
    Vga_Dac(200, rgb);
    // The DAC holds six bits a component, hence the shift by 2 after the gamma table.
    EXPECT_EQ(rgb[0], g_gamma[64] >> 2);
    EXPECT_EQ(rgb[1], g_gamma[128] >> 2);
    EXPECT_EQ(rgb[2], g_gamma[255] >> 2);
}

TEST_F(NativeVideoTest, WaitForRetraceReturns)
{
    // Passing means returning: a wait that missed the retrace would hang here. The second call
    // starts in whatever state the first one left.
    Native_Video_Wait_VBI();
    Native_Video_Wait_VBI();
    SUCCEED();
}

void Write_File(const std::string& path, const std::vector<ubyte>& bytes)
{
    FILE* fp = fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    // An empty vector may have a null data pointer, so the write is skipped; the open alone leaves
    // a file of length 0.
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
}

TEST_F(NativeVideoTest, RegisterFiles)
{
    std::string dir = Test_Temp_Dir();
    struct Case
    {
        const char* name;
        std::vector<ubyte> bytes;
        dword count;
        std::string message; // with "%s" for the path
    };
    // A record is 8 bytes: the port as a little-endian 32-bit value (D4 03 00 00 is 0x3D4), the
    // index, the value and two bytes of padding.
    const std::vector<ubyte> two = {0xD4, 0x03, 0, 0, 0x01, 0x4B, 0, 0,
                                    0xC2, 0x03, 0, 0, 0x00, 0xE3, 0, 0};
    const Case cases[] = {
        {"two records", two, 2, ""},
        {"empty", {}, 0, ""},
        {"seven bytes", std::vector<ubyte>(7, 1), 0, "Illegal TWEAK file size: %s\n"},
        {"one record and a bit", std::vector<ubyte>(9, 1), 0, "Illegal TWEAK file size: %s\n"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/regs" + std::to_string(n++) + ".twk";
        Write_File(path, c.bytes);
        // Starts as a non-null marker, so a null afterwards shows that the loader cleared it.
        Register* table = (Register*)1;
        testing::internal::CaptureStdout();
        dword count = loadRegArray(path.c_str(), &table);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, c.count);
        std::string expected = c.message;
        size_t at = expected.find("%s");
        if (at != std::string::npos)
            expected.replace(at, 2, path);
        EXPECT_EQ(out, expected);
        if (c.count == 0)
        {
            EXPECT_EQ(table, nullptr);
            continue;
        }
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0].port, 0x3D4u);
        EXPECT_EQ(table[0].index, 0x01);
        EXPECT_EQ(table[0].value, 0x4B);
        EXPECT_EQ(table[1].port, 0x3C2u);
        EXPECT_EQ(table[1].value, 0xE3);
        // Written after the unlock, the locked timing register takes the value.
        Bios_Set_Mode(0x13);
        outRegArray(table, count);
        EXPECT_EQ(Vga_Crtc(1), 0x4B);
        EXPECT_EQ(Vga_Misc(), 0xE3);
        // The loaded table belongs to the caller. The cases with a count of 0 have a null table
        // and skip this.
        Safe_Free(table);
    }

    std::string missing = dir + "/missing.twk";
    Register* table = (Register*)1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(loadRegArray(missing.c_str(), &table), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(table, nullptr);
    // Only the start of the message is compared, as the text after the colon is left open.
    EXPECT_EQ(out.rfind(missing + " : ", 0), 0u) << out;
}

// Port 0x3C0 takes an index and a value in turn, so outReg has to reset that order first;
// otherwise the index 0x10 would be taken as the value for register 5. Bit 0x20 of the index keeps
// the display on. The bare 0x05 clears it, so outReg must set it again.
TEST_F(NativeVideoTest, AttributeRegistersKeepThePaletteEnabled)
{
    Bios_Set_Mode(0x13);
    outp(0x3C0, 0x05); // leave the flip-flop expecting a value
    outReg(Register{0x3C0, 0x10, 0x61});
    EXPECT_EQ(Vga_Attribute(0x10), 0x61);
    EXPECT_EQ(inp(0x3C0) & 0x20, 0x20);
}

} // namespace
