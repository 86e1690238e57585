/*
 * Turns short text scripts into playback records with recscript::Compile, saves them with
 * recscript::Write and checks the outcome at both ends. The first test takes the whole path: text
 * to records, records to a file, the file to Playback_Start, then one Flip per record with the
 * keyboard and mouse state read after it. The others stop earlier, at key names, at refused script
 * lines and at targets that can't be written. The last compiles the bundled demonstration script
 * and searches its records directly, without playing them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/input_fixture.h"
#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/playback.h"
#include "script.h"
#include "support/fatal.h"

namespace {

constexpr ubyte KEY_W = 0x11, KEY_Z = 0x2C, KEY_CAPS = 0x3A;

// Adds nothing to the input fixture; it only gives these tests a suite name of their own.
class RecScriptTest : public InputFileTest
{
};

// A script written, compiled and played back drives the frames it says, with the camera's
// re-centring of the mouse after each frame.
TEST_F(RecScriptTest, AScriptPlaysBackFrameForFrame)
{
    // Nine frames come out: hold 3, press 1, mouse 2, click 1, wait 1, press 1. The down and up
    // lines take no frame themselves; they change what the following frames hold, so CapsLock is
    // down only during the click.
    const char* script = "# a short flight\n"
                         "hold W 3      # forward\n"
                         "press z\n"
                         "\n"
                         "mouse 12 -3 2\n"
                         "down CapsLock\n"
                         "click left\n"
                         "up capslock\n"
                         "wait 1\n"
                         "press Escape\n";
    std::vector<PlaybackRecord> frames;
    std::string error;
    ASSERT_TRUE(recscript::Compile(script, &frames, &error)) << error;
    ASSERT_TRUE(recscript::Write("fly.rec", frames));
    // A record takes 45 bytes and nothing else is stored, so nine frames make 405 bytes.
    EXPECT_EQ(std::filesystem::file_size("fly.rec"), 45u * 9);
    EXPECT_FALSE(std::filesystem::exists("fly.rec.tmp"));

    struct Expect
    {
        bool w;
        // Expected to be 1 only in the frame of the press and 0 again in the next.
        dword zPressed;
        // Signed motion for one frame. A mouse line repeats its whole motion in each of its
        // frames, so 12 -3 appears twice rather than being shared out.
        dword dx, dy;
        udword buttons;
        bool caps, escape;
    };
    const Expect expect[] = {
        {true, 0, 0, 0, 0, false, false},    {true, 0, 0, 0, 0, false, false},
        {true, 0, 0, 0, 0, false, false},    {false, 1, 0, 0, 0, false, false},
        {false, 0, 12, -3, 0, false, false}, {false, 0, 12, -3, 0, false, false},
        {false, 0, 0, 0, 1, true, false},    {false, 0, 0, 0, 0, false, false},
        {false, 0, 0, 0, 0, false, true},
    };
    ASSERT_TRUE(Playback_Start("fly.rec"));
    int f = 0;
    for (const Expect& e : expect)
    {
        // Flip brings in the next record, so it has to come before the state is read.
        Flip();
        EXPECT_EQ(Key_Down(KEY_W) != 0, e.w) << "frame " << f;
        EXPECT_EQ(Key_Pressed(KEY_Z), e.zPressed) << "frame " << f;
        EXPECT_EQ(g_mouseDx, e.dx) << "frame " << f;
        EXPECT_EQ(g_mouseDy, e.dy) << "frame " << f;
        EXPECT_EQ(g_mouseButtons, e.buttons) << "frame " << f;
        EXPECT_EQ(Key_Down(KEY_CAPS) != 0, e.caps) << "frame " << f;
        EXPECT_EQ(Key_Down(KEY_ESCAPE) != 0, e.escape) << "frame " << f;
        Mouse_Set_Pos(160, 100);
        f++;
    }
}

TEST_F(RecScriptTest, KeyNames)
{
    struct Case
    {
        const char* name;
        int code;
    };
    // Names match in either case, and a key may have two names: kp0 and Insert both give 0x52. A
    // hex code is accepted as well, but 0x80 is refused, as are unknown and empty names, with -1.
    const Case cases[] = {{"W", 0x11},      {"q", 0x10},   {"m", 0x32},     {"A", 0x1E},
                          {"1", 0x02},      {"0", 0x0B},   {"F1", 0x3B},    {"f10", 0x44},
                          {"F12", 0x58},    {"Tab", 0x0F}, {"kp0", 0x52},   {"Insert", 0x52},
                          {"PageUp", 0x49}, {"=", 0x0D},   {"minus", 0x0C}, {"0x2f", 0x2F},
                          {"F13", -1},      {"0x80", -1},  {"shift", -1},   {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(recscript::Key_Code(c.name), c.code) << c.name;
}

TEST_F(RecScriptTest, BadLinesAreRefusedWithTheirNumber)
{
    struct Case
    {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"wait 2\nfly 3\n", "2: unknown command \"fly\""},
        {"# c\n\nhold Q\n", "3: hold takes a key and a frame count: hold KEY N"},
        {"press Shiftt\n", "1: unknown key \"Shiftt\""},
        {"wait 0\n", "1: bad frame count \"0\""},
        {"wait 3x\n", "1: bad frame count \"3x\""},
        {"wait 99999999999999999999\n", "1: bad frame count \"99999999999999999999\""},
        {"mouse 65 0 1\n", "1: mouse motion out of -64..64"},
        {"mouse 1 1\n", "1: mouse takes a motion and a frame count: mouse DX DY N"},
        {"click top\n", "1: unknown button \"top\" (left, right or middle)"},
        {"wait 600000\nwait 600000\n", "2: more than 1000000 frames"},
    };
    for (const Case& c : cases)
    {
        std::vector<PlaybackRecord> frames;
        std::string error;
        EXPECT_FALSE(recscript::Compile(c.script, &frames, &error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

TEST_F(RecScriptTest, AFailedWriteLeavesNothing)
{
    std::vector<PlaybackRecord> frames(3);
    std::string why;
    EXPECT_FALSE(recscript::Write("no/such/dir/out.rec", frames, &why));
    EXPECT_EQ(why, "cannot write no/such/dir/out.rec (No such file or directory)");
    // Missing parent folders are not created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists("no"));
    // A pipe or a folder where the record should go is left as it is.
    ASSERT_EQ(mkfifo("pipe.rec", 0600), 0);
    std::filesystem::create_directory("dir.rec");
    for (const char* target : {"pipe.rec", "dir.rec"})
    {
        EXPECT_FALSE(recscript::Write(target, frames, &why)) << target;
        EXPECT_NE(why.find("not a regular file: it is not replaced"), std::string::npos) << why;
        EXPECT_FALSE(std::filesystem::is_regular_file(target));
        // The refusal must not leave a temporary beside the target either.
        EXPECT_FALSE(std::filesystem::exists(std::string(target) + ".tmp"));
    }
}

} // namespace

namespace {

// The bundled fly-through compiles, shows what the demonstration offers and ends the run.
TEST(BundledFlyThrough, CompilesUsesTheScenesKeysAndEndsWithEscape)
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/../demo/flythrough.txt");
    ASSERT_TRUE(in) << "demo/flythrough.txt";
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<PlaybackRecord> frames;
    std::string error;
    ASSERT_TRUE(recscript::Compile(text, &frames, &error)) << error;
    ASSERT_FALSE(frames.empty());
    auto down = [](const PlaybackRecord& r, int code) {
        // One bit per key in 32-bit words: code 0x2C (44) is word 1, bit 12.
        return (r.keyVec[code >> 5] >> (code & 31)) & 1;
    };
    EXPECT_TRUE(down(frames.back(), KEY_ESCAPE)) << "the last frame ends the run";
    // An Escape before the last frame would end the run early. Writing f + 1 on the left avoids
    // subtracting from an unsigned size.
    for (size_t f = 0; f + 1 < frames.size(); f++)
        ASSERT_FALSE(down(frames[f], KEY_ESCAPE)) << "frame " << f;
    // H and V (the figures), S (the lamp), Z (the walk), M and the depth keys.
    for (int code : {0x23, 0x2F, 0x1F, 0x2C, 0x32, 0x0D, 0x0C})
    {
        // One frame with the key down is enough, wherever it falls in the script.
        bool seen = false;
        for (const PlaybackRecord& r : frames)
            seen = seen || down(r, code);
        EXPECT_TRUE(seen) << "key 0x" << std::hex << code;
    }
    EXPECT_LT(frames.size(), 3000u) << "a fly-through of under a minute headless";
}

} // namespace
