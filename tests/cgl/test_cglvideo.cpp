// The hardware driver's start-up, screen, clears, flips and palette conversions.
#include <stdexcept>

#include "cgl/cgl_fixture.h"
#include "drivers/cgl/cglpolyr.h"
#include "platform/pc/pcsys.h"
#include "services/safe.h"

namespace {

// Carries an exit status up the stack as an exception, so that a fatal error unwinds into
// Exit_Status and the test program itself lives on.
struct ExitStop
{
    int status;
};
// The exit hook must not come back to its caller; throwing satisfies [[noreturn]] without ending
// the process.
[[noreturn]] void Throw_Exit(int status) { throw ExitStop{status}; }

int g_devicesDown = 0;
void Count_Devices_Down() { g_devicesDown++; }

// The texel keeps the top five bits of each component, red highest, with bit 15 set for an opaque
// one. Entry 9 works out as 0xF8 >> 3 = 31, 0x07 >> 3 = 0 and 0x0F >> 3 = 1, so 0x8000 + (31 <<
// 10) + 1 = 0xFC01: low bits are dropped, not rounded. The board colour beside it keeps all eight
// bits.
TEST_F(CglDriver, PaletteEntriesBecomeBoardColoursAndTexels)
{
    struct Case
    {
        int entry;
        ubyte r, g, b;
        dword texel;
    };
    // Entry 0 is the transparent texel: the same white without bit 15.
    const Case cases[] = {{255, 255, 255, 255, 0xFFFF},
                          {0, 255, 255, 255, 0x7FFF},
                          {1, 0, 0, 0, 0x8000},
                          {9, 0xF8, 0x07, 0x0F, 0xFC01},
                          {10, 0x08, 0xF8, 0x80, 0x87F0}};
    for (const Case& c : cases)
    {
        Palette_Set_Entry(c.entry, c.r, c.g, c.b);
        CGL_Set_Pallet(c.entry);
        EXPECT_EQ(g_5551Pallet[c.entry], c.texel) << "entry " << c.entry;
        const CGL_COLOR& k = g_CGLPallet[c.entry];
        EXPECT_EQ(k.red, c.r);
        EXPECT_EQ(k.green, c.g);
        EXPECT_EQ(k.blue, c.b);
        EXPECT_EQ(k.alpha, 0);
    }
}

// The palette's components are indexes into g_gamma here, so red 64 must come out as g_gamma[64].
// The last check makes sure that the gamma really brightens; with an identity table the two before
// it would prove nothing.
TEST_F(CglDriver, PaletteGoesThroughTheGamma)
{
    Palette_Set_Gamma(2.0f);
    Palette_Set_Entry(5, 64, 128, 0);
    Palette_Assert_Entry(5);
    EXPECT_EQ(g_CGLPallet[5].red, g_gamma[64]);
    EXPECT_EQ(g_CGLPallet[5].green, g_gamma[128]);
    EXPECT_GT(g_gamma[64], 64);
}

TEST_F(CglDriver, ResolutionsGiveTheirModesAndTheStartUpSequence)
{
    struct Case
    {
        dword w, h;
        bool ok;
        uint32_t mode;
    };
    // Modes are matched by exact size, so 320 x 240 is refused although its width is known. The
    // mode number in a refused row is not read.
    const Case cases[] = {
        {640, 480, true, 13}, {320, 200, true, 0}, {800, 600, false, 0}, {320, 240, false, 0}};
    for (const Case& c : cases)
    {
        // A mode is refused while the screen is up, so each case closes it first. The recorder is
        // emptied after that, which keeps closeScreen out of the expected sequence.
        CGL_Video_Unset_Mode();
        g_cglRecorder.calls.clear();
        EXPECT_EQ(Video_Set_Resolution(c.w, c.h, 1), c.ok) << c.w << "x" << c.h;
        if (!c.ok)
        {
            EXPECT_EQ(g_cglRecorder.Names(), "");
            EXPECT_FALSE(g_validScreen);
            continue;
        }
        // With two buffers, the clear, swap, clear order blanks both of them; one clear alone
        // would leave old contents to appear at the first flip.
        EXPECT_EQ(g_cglRecorder.Names(), "initScreen setDitherMode setLogicalOpsMode setConstant "
                                         "clearScreen swapBuffer clearScreen");
        const CglCall* init = g_cglRecorder.Named("initScreen")[0];
        EXPECT_EQ(init->screen.reference, 0u);
        EXPECT_EQ(init->screen.mode, c.mode);
        EXPECT_EQ(init->screen.colourFormat, 1u);
        EXPECT_EQ(init->screen.buffers, 2u);
        EXPECT_EQ(init->screen.option, 0u);
        EXPECT_EQ(init->screen.bufferSize, 0u);
        EXPECT_EQ(g_cglRecorder.Named("setDitherMode")[0]->args[0], 1);
        EXPECT_EQ(g_cglRecorder.Named("setLogicalOpsMode")[0]->args[0], 7);
        const CGL_COLOR k = g_cglRecorder.Named("setConstant")[0]->colour;
        EXPECT_EQ(k.red | k.green | k.blue | k.alpha, 0);
        EXPECT_TRUE(g_validScreen);
    }
}

TEST_F(CglDriver, ASecondModeWhileTheScreenIsUpIsRefused)
{
    EXPECT_FALSE(CGL_Video_Set_Resolution(640, 480, 0));
    EXPECT_TRUE(g_cglRecorder.calls.empty());
}

// The rectangle's width and height fields carry the inclusive right column and bottom row, not
// sizes: the view {0, 50, 639, 349} is sent as 639 and 349, not 640 and 300. A clear of the whole
// buffer takes no rectangle and goes through clearScreen.
TEST_F(CglDriver, ClearsUseThePaletteColourAndTheViewCorners)
{
    struct Case
    {
        Rect r;
    };
    const Case cases[] = {{{0, 0, 639, 479}}, {{0, 50, 639, 349}}, {{3, 4, 5, 6}}};
    for (const Case& c : cases)
    {
        g_cglRecorder.calls.clear();
        Rect r = c.r;
        CGL_Video_Clear_Rect(200, &r);
        ASSERT_EQ(g_cglRecorder.Names(), "setConstant clearBuffer");
        const CglCall* clear = g_cglRecorder.Named("clearBuffer")[0];
        EXPECT_EQ(clear->args[0], 0x10);
        EXPECT_EQ(clear->rect.x, r.x0);
        EXPECT_EQ(clear->rect.y, r.y0);
        EXPECT_EQ(clear->rect.width, r.x1);
        EXPECT_EQ(clear->rect.height, r.y1);
        EXPECT_EQ(g_cglRecorder.Named("setConstant")[0]->colour.red, g_CGLPallet[200].red);
    }
    g_cglRecorder.calls.clear();
    CGL_Video_Clear_Buffer(9);
    EXPECT_EQ(g_cglRecorder.Names(), "setConstant clearScreen");
    EXPECT_EQ(g_cglRecorder.calls[0].colour.blue, g_CGLPallet[9].blue);
}

// Rendering a polygon only queues it, so the clear has to send the queue before its own calls.
// Otherwise the polygon would reach the board later and be drawn over the area just cleared.
TEST_F(CglDriver, AViewClearComesAfterWhatWasQueuedBeforeIt)
{
    TestPoly p(0, Triangle());
    CGL_Poly2_Render(&p.poly);
    Rect r = {0, 50, 639, 349};
    CGL_Video_Clear_Rect(1, &r);
    EXPECT_EQ(g_cglRecorder.Names(), "sendStream setConstant clearBuffer");
}

// The flip is what sends a short queue, and it must do so before the swap for the polygon to
// appear in this frame. The indexes then return to 0, so the second flip finds nothing queued and
// makes no sendStream call.
TEST_F(CglDriver, AFlipSendsTheRestSwapsAndEmptiesTheStream)
{
    TestPoly p(0, Triangle());
    CGL_Poly2_Render(&p.poly);
    EXPECT_TRUE(g_cglRecorder.calls.empty());
    Video_Page_Flip();
    EXPECT_EQ(g_cglRecorder.Names(), "sendStream swapBuffer");
    EXPECT_EQ(CurentRFix, 0);
    EXPECT_EQ(FreeVertex, 0);
    EXPECT_EQ(g_CurentRFixType, (int)RFIX_NONE);
    g_cglRecorder.calls.clear();
    Video_Page_Flip();
    EXPECT_EQ(g_cglRecorder.Names(), "swapBuffer");
}

TEST_F(CglDriver, ShutdownClosesTheScreenOnce)
{
    CGL_Video_Unset_Mode();
    CGL_Video_Unset_Mode();
    EXPECT_EQ(g_cglRecorder.Names(), "closeScreen");
    EXPECT_FALSE(g_validScreen);
}

// A board that cannot be used ends the program with status 1, the devices shut down first.
class CglFailure : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The recorder is global, so a fresh one also drops a failCall that an earlier test set.
        g_cglRecorder = CglRecorder();
        g_devicesDown = 0;
        saved = g_safeDevicesShutdown;
        g_safeDevicesShutdown = Count_Devices_Down;
        Pc_Set_Exit_Hook(Throw_Exit);
        RenderQ_Startup();
    }
    // The hooks, library name and table source are process-wide; left in place they would reach
    // the tests that run afterwards.
    void TearDown() override
    {
        Pc_Set_Exit_Hook(nullptr);
        g_safeDevicesShutdown = saved;
        Cgl_Set_Table_Source(nullptr);
        Cgl_Set_Library_Name(nullptr);
        cglUnload();
        RenderQ_Shutdown();
    }
    // Runs f and returns the status it tried to exit with, or -1 if it came back normally; out
    // receives what it printed. The capture is collected after the catch, so it ends on both
    // paths. A plain function pointer is enough because the lambda passed in captures nothing.
    int Exit_Status(void (*f)(), std::string* out)
    {
        testing::internal::CaptureStdout();
        int status = -1;
        try
        {
            f();
        }
        catch (const ExitStop& e)
        {
            status = e.status;
        }
        *out = testing::internal::GetCapturedStdout();
        return status;
    }
    void (*saved)() = nullptr;
};

TEST_F(CglFailure, AMissingLibraryIsReportedAndEndsWithStatus1)
{
    Cgl_Set_Library_Name("libcgl-not-here.so");
    std::string out;
    EXPECT_EQ(Exit_Status(CGL_Startup, &out), 1);
    EXPECT_EQ(out, "\nError #1 loading CGL modules.\n");
    EXPECT_EQ(g_devicesDown, 1);
}

TEST_F(CglFailure, AScreenThatCannotBeMadeEndsWithStatus1)
{
    Cgl_Set_Table_Source(Cgl_Record_Table);
    // Start-up runs outside Exit_Status and before the failure is armed, so only the mode change
    // can end in an exit.
    CGL_Startup();
    g_cglRecorder.failCall = "initScreen";
    g_cglRecorder.failStatus = CGL_NO_DEVICE;
    std::string out;
    EXPECT_EQ(Exit_Status([] { Video_Set_Resolution(640, 480, 1); }, &out), 1);
    EXPECT_EQ(g_devicesDown, 1);
    EXPECT_FALSE(g_validScreen);
    // The throw left the driver started, so it is shut down here, before TearDown unloads the
    // library.
    CGL_Shutdown();
}

} // namespace
