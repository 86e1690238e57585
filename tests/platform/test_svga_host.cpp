#include <gtest/gtest.h>

#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pc/bios.h"
#include "platform/pc/host.h"
#include "platform/pc/hostpix.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/kbc.h"
#include "platform/pc/ports.h"
#include "platform/pc/vga.h"
#include "platform/svga/svga.h"
#include "support/fatal.h"

namespace {

struct ModeCase
{
    uint16_t width, height;
};
constexpr ModeCase VESA_MODES[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

// Asks the BIOS about each listed mode until size and depth match. The end marker of the list
// doubles as the answer for not found, so callers compare with it before using the result.
uint16_t Find_Mode(uint16_t w, uint16_t h, uint8_t bits)
{
    for (const uint16_t* m = SV_getModeList(); *m != SV_MODE_LIST_END; m++)
    {
        VBE_modeInfo info;
        if (VBE_getModeInfo(*m, &info) && info.XResolution == w && info.YResolution == h &&
            info.BitsPerPixel == bits)
            return *m;
    }
    return SV_MODE_LIST_END;
}

class SvgaTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Without pacing, presenting need not wait for real time.
        Host_Set_Paced(false);
        Svga_Set_Bios_Present(true);
        Svga_Reset_Record();
    }
    void TearDown() override
    {
        // NoVesaBiosNoModes takes the BIOS away, so it is put back here for whatever test runs
        // next.
        Svga_Set_Bios_Present(true);
        Bios_Set_Mode(3);
    }
};

TEST_F(SvgaTest, EveryEightBitModeIsListedWithTwoPages)
{
    ASSERT_NE(SV_init(), 0);
    for (const ModeCase& c : VESA_MODES)
    {
        SCOPED_TRACE(c.width);
        uint16_t mode = Find_Mode(c.width, c.height, 8);
        ASSERT_NE(mode, SV_MODE_LIST_END);
        VBE_modeInfo info;
        ASSERT_TRUE(VBE_getModeInfo(mode, &info));
        EXPECT_EQ(info.BytesPerScanLine, c.width);
        // VBE counts the image pages beyond the first, so 1 means two pages.
        EXPECT_EQ(info.NumberOfImagePages, 1);
    }
    EXPECT_EQ(Find_Mode(320, 200, 8), SV_MODE_LIST_END);
}

TEST_F(SvgaTest, NoVesaBiosNoModes)
{
    Svga_Set_Bios_Present(false);
    EXPECT_EQ(SV_init(), 0);
    EXPECT_FALSE(SV_setMode(0x101));
}

// Bytes copied through the bank window land in the page the banks address; the visual page
// is what the monitor shows. Pages begin on the first bank boundary past the previous page.
TEST_F(SvgaTest, BanksAddressPagesAndTheVisualPageIsShown)
{
    ASSERT_NE(SV_init(), 0);
    uint16_t mode = Find_Mode(640, 480, 8);
    ASSERT_TRUE(SV_setMode(mode));
    ASSERT_TRUE(Svga_Active());
    std::vector<uint8_t> bank(65536);
    // Page 1 of 640x480 starts at bank 5; offset 1000 of its bank 0 is pixel (360, 1).
    bank[1000] = 77;
    SV_setBank(5);
    PM_memcpyfn(PM_getVGASelector(), 0, bank.data(), 65536);
    int w, h, pitch;
    const uint8_t* page = Svga_Visual_Page(&w, &h, &pitch);
    ASSERT_NE(page, nullptr);
    // Page 0 is still the visual page, so the copy must not show yet.
    EXPECT_EQ(page[1000], 0);
    SV_setVisualPage(1, 1);
    page = Svga_Visual_Page(&w, &h, &pitch);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(page[1 * pitch + 360], 77);
    EXPECT_EQ(Svga_Record().bankSwitches, 1u);
    EXPECT_EQ(Svga_Record().banks[0], 5);
    // A copy past the end of the window is cut at the window's end.
    PM_memcpyfn(PM_getVGASelector(), 65000, bank.data(), 65536);
    // From 65000 only 65536 - 65000 = 536 bytes fit, added to the full bank copied before.
    EXPECT_EQ(Svga_Record().bytesCopied, 65536u + 536u);
}

TEST_F(SvgaTest, RestoreGoesBackToTheModeBeforeInit)
{
    Bios_Set_Mode(3);
    // Resetting the record after this mode set leaves the one made by SV_restoreMode as the only
    // one counted below.
    Bios_Reset_Record();
    ASSERT_NE(SV_init(), 0);
    ASSERT_TRUE(SV_setMode(Find_Mode(800, 600, 8)));
    SV_restoreMode();
    EXPECT_FALSE(Svga_Active());
    EXPECT_EQ(Bios_Get_Mode(), 3);
    EXPECT_EQ(Bios_Mode_Set_Count(3), 1);
}

// Reads an RGB PNG into ARGB pixels with full alpha, the form Host_Picture gives, so the two can
// be compared directly. The result is empty if the file cannot be opened or libpng reports an
// error.
std::vector<uint32_t> Read_Png(const std::string& path, int* w, int* h)
{
    std::vector<uint32_t> out;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, so the reader and the file are released
    // here.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(fp);
        return {};
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    *w = (int)png_get_image_width(png, info);
    *h = (int)png_get_image_height(png, info);
    // The row buffer and the loop below count on three bytes per pixel.
    EXPECT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
    std::vector<uint8_t> row((size_t)*w * 3);
    for (int y = 0; y < *h; y++)
    {
        png_read_row(png, row.data(), nullptr);
        for (int x = 0; x < *w; x++)
            out.push_back(0xFF000000u | row[x * 3] << 16 | row[x * 3 + 1] << 8 | row[x * 3 + 2]);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
    return out;
}

class HostTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        Host_Set_Paced(false);
        Bios_Set_Mode(0x13);
    }
    void TearDown() override { Bios_Set_Mode(3); }
};

TEST_F(HostTest, PictureGoesThroughTheDacToFullRange)
{
    // DAC component c (6 bits) is shown as c << 2 | c >> 4.
    outp(0x3C8, 9);
    // After the index, three writes to 0x3C9 set red, green and blue. 63 becomes 252 | 3 = 255, 32
    // becomes 128 | 2 = 0x82 and 1 becomes 4, which gives 0xFFFF8204.
    outp(0x3C9, 63);
    outp(0x3C9, 32);
    outp(0x3C9, 1);
    // Offset 321 is 320 + 1, the second pixel of the second line.
    Vga_Store8(Vga_Window() + 321, 9);
    std::vector<uint32_t> argb(64000);
    int w = 0, h = 0;
    ASSERT_TRUE(Host_Picture(argb.data(), (uint32_t)argb.size(), &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(argb[321], 0xFFFF8204u);

    std::string path = Test_Temp_Dir() + "/shot.png";
    ASSERT_TRUE(Host_Screenshot(path.c_str()));
    int pw = 0, ph = 0;
    std::vector<uint32_t> png = Read_Png(path, &pw, &ph);
    EXPECT_EQ(pw, 320);
    EXPECT_EQ(ph, 200);
    EXPECT_TRUE(png == argb);
}

// The conversion runs sixteen pixels a step and the rest one by one: every length around the
// steps, from any alignment, gives each pixel its colour and writes nothing past the row.
TEST(HostPixels, EveryPixelGetsItsColourAtEveryLengthAndAlignment)
{
    uint32_t colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = 0xFF000000u | (uint32_t)(i * 0x010203 + 0x405060);
    uint8_t src[64 + 4];
    for (int i = 0; i < 68; i++)
        src[i] = (uint8_t)(255 - i * 37);
    for (uint32_t start = 0; start < 4; start++)
        for (uint32_t n = 0; n <= 64; n++)
        {
            SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(n) + " pixels");
            std::vector<uint32_t> dst(n + 8, 0x12345678u);
            Host_Convert_Pixels(src + start, dst.data() + 1, n, colours);
            EXPECT_EQ(dst[0], 0x12345678u);
            for (uint32_t i = 0; i < n; i++)
                ASSERT_EQ(dst[1 + i], colours[src[start + i]]) << "pixel " << i;
            EXPECT_EQ(dst[n + 1], 0x12345678u);
        }
}

TEST_F(HostTest, TextModeHasNoPicture)
{
    Bios_Set_Mode(3);
    int w, h;
    EXPECT_FALSE(Host_Picture(nullptr, 0, &w, &h));
    EXPECT_FALSE(Host_Screenshot((Test_Temp_Dir() + "/none.png").c_str()));
}

TEST_F(HostTest, PeriodicScreenshots)
{
    std::string dir = Test_Temp_Dir();
    setenv("ENGINE_SHOT_DIR", dir.c_str(), 1);
    setenv("ENGINE_SHOT_EVERY", "2", 1);
    uint32_t first = Host_Frame_Count();
    for (int i = 0; i < 4; i++)
        Host_Present();
    unsetenv("ENGINE_SHOT_DIR");
    unsetenv("ENGINE_SHOT_EVERY");
    int shots = 0;
    // Files are named by frame number and taken when it divides by 2. Any four frames in a row
    // hold two such numbers, so the starting count does not matter.
    for (uint32_t n = first + 1; n <= first + 4; n++)
    {
        char name[64];
        snprintf(name, sizeof name, "/frame%05u.png", n);
        FILE* fp = fopen((dir + name).c_str(), "rb");
        if (fp)
        {
            shots++;
            EXPECT_EQ(n % 2, 0u) << name;
            fclose(fp);
        }
    }
    EXPECT_EQ(shots, 2);
}

TEST_F(HostTest, ShotFolderThatTakesNoShotsIsSaidOnce)
{
    std::string dir = Test_Temp_Dir() + "/missing/shots";
    Host_Set_Shots(dir.c_str(), 1);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++)
        Host_Present();
    std::string err = testing::internal::GetCapturedStderr();
    Host_Set_Shots("", 1);
    EXPECT_EQ(err, "host: cannot write screenshots in " + dir + " (No such file or directory)\n");
    EXPECT_FALSE(std::filesystem::exists(Test_Temp_Dir() + "/missing"));
}

// The accelerator's frames are read from the board only when somebody looks: headless presents
// read nothing, a picture or a shot reads the frame shown last, once, and an unset picture
// never calls its reader again.
int g_reads = 0;
// Changed for each frame, so the pixels tell which frame was read.
uint32_t g_boardColour = 0;
void Board_Reader(uint32_t* argb, int width, int height)
{
    g_reads++;
    std::fill(argb, argb + width * height, g_boardColour);
}

TEST_F(HostTest, TheAcceleratorsFrameIsReadOnlyWhenItsPixelsAreAskedFor)
{
    g_reads = 0;
    Host_Direct_Picture(64, 48);
    for (uint32_t frame = 1; frame <= 3; frame++)
    {
        g_boardColour = 0xFF000000u | frame;
        // Only announces a new frame and names the reader; the colour is fetched when the reader
        // is called, so a late read sees the third frame's value.
        Host_Direct_Changed(Board_Reader);
        Host_Present();
    }
    EXPECT_EQ(g_reads, 0) << "headless presents read nothing";
    std::vector<uint32_t> argb(64 * 48);
    int w = 0, h = 0;
    ASSERT_TRUE(Host_Picture(argb.data(), (uint32_t)argb.size(), &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(argb[0], 0xFF000003u) << "the frame shown last";
    ASSERT_TRUE(Host_Screenshot((Test_Temp_Dir() + "/board.png").c_str()));
    EXPECT_EQ(g_reads, 1) << "one read serves until the next frame";

    // This folder must not be the one that took board.png, since the count below includes every
    // entry and expects just the two periodic shots.
    std::string dir = Test_Temp_Dir();
    Host_Set_Shots(dir.c_str(), 2);
    for (int i = 0; i < 4; i++)
    {
        Host_Direct_Changed(Board_Reader);
        Host_Present();
    }
    Host_Set_Shots("", 1);
    // One read came from the picture above and two from the shots, as four frames hold two even
    // numbers.
    EXPECT_EQ(g_reads, 3) << "a periodic shot reads its frame, the others are not read";
    int shots = 0, pw = 0, ph = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
    {
        shots++;
        EXPECT_EQ(Read_Png(e.path().string(), &pw, &ph).size(), argb.size());
    }
    EXPECT_EQ(shots, 2);

    // A frame is announced before and after the picture is unset; neither may lead to a read.
    Host_Direct_Changed(Board_Reader);
    Host_Direct_Picture(0, 0);
    Host_Direct_Changed(Board_Reader);
    // A null buffer of size 0 asks only for the dimensions, and succeeds when there is a picture.
    ASSERT_TRUE(Host_Picture(nullptr, 0, &w, &h));
    EXPECT_EQ(w, 320) << "back to the VGA picture";
    EXPECT_EQ(g_reads, 3);
}

// Screenshots are written whole or not at all: a failed one leaves no temporary behind.
TEST_F(HostTest, ScreenshotIsWrittenWholeOrNotAtAll)
{
    std::string dir = Test_Temp_Dir();
    std::filesystem::create_directories(dir + "/taken.png");
    EXPECT_FALSE(Host_Screenshot((dir + "/taken.png").c_str())) << "a folder is in the way";
    ASSERT_TRUE(Host_Screenshot((dir + "/shot.png").c_str()));
    // Every entry is listed, so a temporary left by the failed shot would show up as a third name.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shot.png", "taken.png"}));
}

// A display named in the environment that will not open is said once; the program goes on
// headless with the same pictures.
TEST_F(HostTest, DisplayThatWillNotOpenIsSaid)
{
    // The values are copied into strings because a pointer from getenv may not outlive the setenv
    // and unsetenv calls below.
    std::string driver = getenv("SDL_VIDEODRIVER") ? getenv("SDL_VIDEODRIVER") : "";
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    Bios_Set_Mode(3);
    // Releasing the host makes the next graphics mode open the display anew, under the changed
    // environment.
    Host_Release();
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    setenv("DISPLAY", ":1723", 1);
    testing::internal::CaptureStderr();
    Bios_Set_Mode(0x13);
    std::string err = testing::internal::GetCapturedStderr();
    // rfind from position 0 tests for a prefix. The reason in the middle comes from elsewhere and
    // can vary, so only the text on either side of it is compared.
    EXPECT_EQ(err.rfind("host: cannot open the display (DISPLAY=:1723: ", 0), 0u) << err;
    EXPECT_NE(err.find("); running headless, no window\n"), std::string::npos) << err;
    EXPECT_TRUE(Host_Display_Failed());
    EXPECT_TRUE(Host_Screenshot((Test_Temp_Dir() + "/headless.png").c_str()));

    // The failure is remembered until the host is released and opened again, which must wait until
    // the environment is restored.
    Bios_Set_Mode(3);
    Host_Release();
    if (!driver.empty())
        setenv("SDL_VIDEODRIVER", driver.c_str(), 1);
    if (display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display.c_str(), 1);
    Bios_Set_Mode(0x13);
    EXPECT_FALSE(Host_Display_Failed());
}

std::vector<int> g_bytes;

// Does the full handshake through inp and outp: read the byte, pulse bit 7 of port 0x61, end the
// interrupt. Leaving out the last step would hold back all later bytes.
void Keeping_Handler()
{
    g_bytes.push_back(inp(0x60));
    uint8_t v = inp(0x61);
    outp(0x61, (uint8_t)(v | 0x80));
    outp(0x61, v);
    outp(0x20, 0x20);
}

// Queues a made-up key event as SDL would deliver it. A nonzero repeat marks auto-repeat, and mod
// carries modifiers such as Alt without a key event of their own.
void Push_Key(SDL_Scancode s, bool down, int repeat = 0, uint16_t mod = 0)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = (uint8_t)repeat;
    e.key.keysym.scancode = s;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Host events reach the int 9 handler as set-1 bytes; the keys the host keeps for itself
// (Alt+Enter) and key repeats never do, and closing the window presses Escape.
TEST_F(HostTest, HostEventsReachTheKeyboardInterrupt)
{
    ASSERT_TRUE(SDL_WasInit(SDL_INIT_EVENTS));
    Interrupts_Startup();
    Kbc_Startup();
    Pc_Set_Vector(9, Keeping_Handler);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_bytes.clear();
    std::string dir = Test_Temp_Dir();
    setenv("ENGINE_SHOT_DIR", dir.c_str(), 1);

    Push_Key(SDL_SCANCODE_A, true);
    Push_Key(SDL_SCANCODE_A, true, 1);
    Push_Key(SDL_SCANCODE_A, false);
    Push_Key(SDL_SCANCODE_F12, true);
    Push_Key(SDL_SCANCODE_F12, false);
    Push_Key(SDL_SCANCODE_RETURN, true, 0, KMOD_LALT);
    Push_Key(SDL_SCANCODE_RETURN, false, 0, KMOD_LALT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Host_Pump_Events();

    // F12 reaches the program too (its release waits a frame or two, so the frame's keyboard
    // sees the press), and the shot is of the next frame shown: the frame whose keyboard, and
    // whose record, holds the press.
    EXPECT_EQ(g_bytes, (std::vector<int>{0x1E, 0x9E, 0x58, 0x01}));
    EXPECT_FALSE(std::filesystem::exists(dir + "/screen00000.png"));
    Host_Present();
    unsetenv("ENGINE_SHOT_DIR");
    EXPECT_TRUE(std::filesystem::exists(dir + "/screen00000.png")) << "F12 writes a screenshot";

    // Numbers go on after the highest in the folder; names of another form do not count.
    for (const char* name : {"screen00007.png", "screen99.png", "screen00123.txt"})
        fclose(fopen((dir + "/" + name).c_str(), "wb"));
    setenv("ENGINE_SHOT_DIR", dir.c_str(), 1);
    Push_Key(SDL_SCANCODE_F12, true);
    Push_Key(SDL_SCANCODE_F12, false);
    Host_Pump_Events();
    Host_Present();
    unsetenv("ENGINE_SHOT_DIR");
    EXPECT_TRUE(std::filesystem::exists(dir + "/screen00008.png"));

    // The Escape of a close is let go after a few frames, so a frame's snapshot sees it held;
    // so is F12.
    for (int i = 0; i < 3; i++)
        Host_Present();
    EXPECT_EQ(g_bytes.back(), 0x81);
    EXPECT_EQ(std::count(g_bytes.begin(), g_bytes.end(), 0xD8), 1);
    Kbc_Shutdown();
    Interrupts_Shutdown();
}

} // namespace
