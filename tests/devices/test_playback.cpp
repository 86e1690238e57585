/*
 * Records input to files, plays the files back and checks that each frame's queries give the same
 * answers. The active mode shows in the list of vsync callbacks: recording takes Keyboard_Swap and
 * Mouse_Update off it and puts Record_Function on, and a stop or the end of a plain playback
 * brings the live handlers back. Flip() runs that list, so one flip writes or reads one record. A
 * record has 45 bytes: 32 of key bits, one for the last key, then x, y and buttons as 32-bit
 * values, low byte first.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/playback.h"
#include "input_fixture.h"
#include "services/callback.h"
#include "support/fatal.h"

namespace {

// Scan codes, which also index the key bits, 32 to a word: 0x1E is bit 30 of word 0, and 0x2C, or
// 44, is bit 12 of word 1.
constexpr ubyte KEY_A = 0x1E, KEY_Z = 0x2C;

// What a frame's queries see, to compare a run with its replay.
struct Seen
{
    bool aDown;
    dword aPressed, zPressed;
    dword x, y, dx, dy;
    udword buttons;
    // The defaulted comparison covers every member, so one EXPECT_EQ checks a whole frame and a
    // member added later is compared without further work.
    bool operator==(const Seen&) const = default;
};

class PlaybackTest : public InputFileTest
{
  protected:
    // A fresh run of the devices, as a second start of the program.
    static void Restart()
    {
        Devices_Shutdown();
        Devices_Startup();
    }
    // The flip has to come first, since it moves the input into the state that the queries read.
    // The values are listed in the order of Seen's members, which the braces rely on.
    static Seen Frame()
    {
        Flip();
        return {Key_Down(KEY_A) != 0,
                Key_Pressed(KEY_A),
                Key_Pressed(KEY_Z),
                g_mouseX,
                g_mouseY,
                g_mouseDx,
                g_mouseDy,
                g_mouseButtons};
    }
    // Tells whether a page flip would call this handler, and so which mode has hold of the input.
    static bool Listed(CallBackFunc f) { return CallBack_Find(f, g_videoVSyncCallBack); }
    static long Size(const char* f) { return (long)std::filesystem::file_size(f); }

    // A scripted live run of eight frames: presses, a held key, motion and a button.
    static std::vector<Seen> Live_Run()
    {
        std::vector<Seen> seen;
        // A is down in frames 1 to 2 and again in 5, Z in 2 to 3. The motion runs from -7, 5 to
        // 14, -2, a different delta in each frame with both signs on both axes. From the centre it
        // ends at 188, 112 and touches no bound, so clamping hides no difference.
        for (int f = 0; f < 8; f++)
        {
            if (f == 1 || f == 5)
                Key(SDL_SCANCODE_A, 1);
            if (f == 3 || f == 6)
                Key(SDL_SCANCODE_A, 0);
            if (f == 2)
                Key(SDL_SCANCODE_Z, 1);
            if (f == 4)
                Key(SDL_SCANCODE_Z, 0);
            MouseDrv_Host_Motion(f * 3 - 7, 5 - f);
            MouseDrv_Host_Buttons(f == 4 ? 1 : 0);
            Host_Pump_Events();
            seen.push_back(Frame());
        }
        return seen;
    }
};

TEST_F(PlaybackTest, RecordingWrites45BytesPerFrame)
{
    // The size is read while the recording still runs, so each record must reach the file at its
    // flip. The last pass expects 315 bytes and not 360, so Record_Start empties a file that is
    // already there.
    for (int n : {0, 1, 7})
    {
        ASSERT_TRUE(Record_Start("r.rec"));
        EXPECT_FALSE(Listed(Keyboard_Swap));
        EXPECT_FALSE(Listed(Mouse_Update));
        for (int f = 0; f < n; f++)
            Flip();
        EXPECT_EQ(Size("r.rec"), 45L * n) << n << " frames";
        Record_Stop();
        EXPECT_TRUE(Listed(Keyboard_Swap));
        EXPECT_TRUE(Listed(Mouse_Update));
        EXPECT_FALSE(Listed(Record_Function));
    }
}

TEST_F(PlaybackTest, ARecordHoldsTheFramesKeysAndMouseAtItsOffsets)
{
    ASSERT_TRUE(Record_Start("r.rec"));
    Key(SDL_SCANCODE_A, 1);
    MouseDrv_Host_Motion(-9, 4);
    MouseDrv_Host_Buttons(2);
    Host_Pump_Events();
    Flip();
    std::ifstream in("r.rec", std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(b.size(), 45u);
    EXPECT_EQ(b[3], 0x40) << "A (0x1E) is bit 30 of word 0";
    EXPECT_EQ(b[32], KEY_A) << "the last byte";
    // Puts the value together byte by byte, as offsets 33, 37 and 41 are not aligned. The record
    // holds the position and not the motion: 160 - 9 = 151 and 100 + 4 = 104.
    auto le = [&](int o) {
        return (dword)(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24);
    };
    EXPECT_EQ(le(33), 151);
    EXPECT_EQ(le(37), 104);
    EXPECT_EQ(le(41), 2);
}

// A run replayed gives every query the same answer in the same frame, the frame after the
// last record keeps it, and the live devices then take over.
TEST_F(PlaybackTest, PlayedBackFramesMatchTheRunThenInputIsLive)
{
    ASSERT_TRUE(Record_Start("r.rec"));
    std::vector<Seen> live = Live_Run();
    Key(SDL_SCANCODE_A, 0);
    Host_Pump_Events();
    Restart();

    ASSERT_TRUE(Playback_Start("r.rec"));
    EXPECT_EQ(g_playbackFn, Playback_Function);
    for (size_t f = 0; f < live.size(); f++)
    {
        // Live input during plain playback is dropped.
        Key(SDL_SCANCODE_Z, f % 2 == 0);
        MouseDrv_Host_Motion(40, 40);
        Host_Pump_Events();
        EXPECT_EQ(Frame(), live[f]) << "frame " << f;
    }
    Key(SDL_SCANCODE_Z, 0);
    // All eight records are used, so this flip meets the end of the file. The keys and the
    // position stay, the delta falls to 0, and the handler closes the file and leaves the list.
    Seen end = Frame();
    EXPECT_EQ(end.aDown, live.back().aDown) << "the end frame keeps the last record";
    EXPECT_EQ(end.x, live.back().x);
    EXPECT_EQ(end.y, live.back().y);
    EXPECT_EQ(end.dx, 0);
    EXPECT_EQ(g_playbackFn, nullptr);
    EXPECT_FALSE(Listed(Playback_Function));
    EXPECT_EQ(g_fp, nullptr);

    Key(SDL_SCANCODE_A, 1);
    MouseDrv_Host_Motion(5, -3);
    Host_Pump_Events();
    // Only the 5, -3 may count here. If the 40, 40 motions fed in during playback were merely held
    // back, they would all arrive in this frame.
    Seen next = Frame();
    EXPECT_TRUE(next.aDown) << "live keyboard";
    EXPECT_EQ(next.x, live.back().x + 5) << "the live mouse goes on from the recorded place";
    EXPECT_EQ(next.y, live.back().y - 3);
}

TEST_F(PlaybackTest, ATruncatedLastRecordIsTheEndOfTheFile)
{
    ASSERT_TRUE(Record_Start("r.rec"));
    std::vector<Seen> live = Live_Run();
    Restart();
    {
        // A cut-off ninth record whose first bytes would set every key.
        std::ofstream out("r.rec", std::ios::binary | std::ios::app);
        out << std::string(40, '\xff');
    }
    ASSERT_TRUE(Playback_Start("r.rec"));
    for (size_t f = 0; f < live.size(); f++)
        EXPECT_EQ(Frame(), live[f]) << "frame " << f;
    // This flip gets 40 of 45 bytes, which counts as the end of the file. Those bytes cover all
    // the key words, so a handler that applied them before checking the length would leave
    // g_keyVec[1] with every bit set.
    Frame();
    EXPECT_EQ(g_keyVec[1], 0u) << "the partial record is not applied";
    EXPECT_EQ(Key_Down(KEY_A) != 0, live.back().aDown);
    EXPECT_EQ(g_mouseX, live.back().x);
    EXPECT_EQ(g_playbackFn, nullptr);
}

TEST_F(PlaybackTest, EscapeDuringPlaybackEndsTheRunOnlyAfterTheFile)
{
    ASSERT_TRUE(Record_Start("r.rec"));
    for (int f = 0; f < 5; f++)
        Flip();
    Restart();
    ASSERT_TRUE(Playback_Start("r.rec"));
    Key(SDL_SCANCODE_ESCAPE, 1);
    Key(SDL_SCANCODE_ESCAPE, 0); // released again: the playback handler keeps the bit
    int frames = 0;
    // The limit keeps the test from hanging should Escape never come through; while records are
    // played the live key must stay unseen.
    while (!Key_Down(KEY_ESCAPE) && frames < 20)
    {
        Flip();
        frames++;
    }
    EXPECT_EQ(frames, 7) << "5 records, the end frame, then the live Escape";
}

void Count_Abort();
int g_aborts = 0;
void Count_Abort() { g_aborts++; }

TEST_F(PlaybackTest, AbortKeyOnlyWhileAppending)
{
    struct Case
    {
        const char* how;
        bool append;
        int aborts;
    };
    for (const Case& c : {Case{"Record_Start", false, 0}, Case{"Record_Append", true, 1}})
    {
        Restart();
        g_aborts = 0;
        Keyboard_Set_Abort(KEY_F10, Count_Abort);
        // Append_Start finds no a.rec here and records from the first flip, so both cases are
        // recording when F10 comes and differ only in the append mode.
        ASSERT_TRUE(c.append ? Append_Start("a.rec") : Record_Start("r.rec")) << c.how;
        Key(SDL_SCANCODE_F10, 1);
        Key(SDL_SCANCODE_F10, 0);
        // Checked before any flip: the abort comes with the key event itself and does not wait for
        // a frame.
        EXPECT_EQ(g_aborts, c.aborts) << c.how;
        Flip();
        EXPECT_EQ(Size(c.append ? "a.rec" : "r.rec"), 45) << c.how;
        // Removes the handler, so an F10 in a later test does not reach this counter.
        Keyboard_Set_Abort(0, nullptr);
    }
}

TEST_F(PlaybackTest, AppendStartRecordsAMissingFileAtOnceAndContinuesAnExistingOne)
{
    ASSERT_TRUE(Append_Start("a.rec"));
    EXPECT_TRUE(Listed(Record_Function));
    EXPECT_EQ(g_playbackFn, nullptr);
    std::vector<Seen> first = Live_Run();
    EXPECT_EQ(Size("a.rec"), 45L * 8);
    Restart();

    ASSERT_TRUE(Append_Start("a.rec"));
    EXPECT_EQ(g_playbackFn, Playback_Function);
    std::vector<Seen> second;
    for (size_t f = 0; f < first.size(); f++)
        EXPECT_EQ(Frame(), first[f]) << "frame " << f;
    // This flip finds no ninth record and goes over from playback to recording in the same frame.
    // The frame is written too, which brings the file to 8 + 1 + 3 = 12 records; were it left out,
    // a replay would run one frame ahead from here on.
    second.push_back(Frame()); // the end frame
    EXPECT_TRUE(Listed(Record_Function));
    for (int f = 0; f < 3; f++)
    {
        // Z is down only in the middle frame, so the appended part has both a press and a release
        // to replay.
        Key(SDL_SCANCODE_Z, f == 1);
        Host_Pump_Events();
        second.push_back(Frame());
    }
    EXPECT_EQ(Size("a.rec"), 45L * 12) << "every shown frame, the end frame included";
    Restart();

    // The whole appended run replays frame for frame.
    ASSERT_TRUE(Playback_Start("a.rec"));
    for (size_t f = 0; f < first.size(); f++)
        EXPECT_EQ(Frame(), first[f]) << "frame " << f;
    for (size_t f = 0; f < second.size(); f++)
        EXPECT_EQ(Frame(), second[f]) << "appended frame " << f;
}

// Found by fuzzing: the append mode outlived its session and turned a later plain playback
// into recording at its end.
TEST_F(PlaybackTest, APlainPlaybackAfterAnAppendSessionGoesLiveAtItsEnd)
{
    ASSERT_TRUE(Append_Start("a.rec"));
    Flip();
    Flip();
    Record_Stop();
    ASSERT_TRUE(Playback_Start("a.rec"));
    // Two flips play the two records and the third meets the end, where the mode decides between
    // live input and recording.
    for (int f = 0; f < 3; f++)
        Flip();
    EXPECT_EQ(g_playbackFn, nullptr);
    EXPECT_TRUE(Listed(Keyboard_Swap));
    EXPECT_FALSE(Listed(Record_Function));
    // Records are written on a flip, so it takes one more to show that the file no longer grows.
    Flip();
    EXPECT_EQ(Size("a.rec"), 2 * 45) << "nothing appended";
}

TEST_F(PlaybackTest, CombineAddsLiveKeysToTheRecordedOnes)
{
    ASSERT_TRUE(Record_Start("r.rec"));
    Key(SDL_SCANCODE_A, 1);
    Flip();
    Flip();
    Key(SDL_SCANCODE_A, 0);
    Restart();
    ASSERT_TRUE(Playback_Combine_Start("r.rec"));
    // Both records hold A and only the live keyboard holds Z, so the two can be down together only
    // if the sources are merged.
    Key(SDL_SCANCODE_Z, 1);
    Flip();
    EXPECT_NE(Key_Down(KEY_A), 0);
    EXPECT_NE(Key_Down(KEY_Z), 0);
    Playback_Stop();
    EXPECT_EQ(g_fp, nullptr);
    EXPECT_TRUE(Listed(Keyboard_Swap));
    EXPECT_FALSE(Listed(Playback_Combine_Function));
    // A was down in the recording alone and goes with it, while Z is still held on the live
    // keyboard.
    Flip();
    EXPECT_EQ(Key_Down(KEY_A), 0);
    EXPECT_NE(Key_Down(KEY_Z), 0);
}

TEST_F(PlaybackTest, StartsThatCannotOpenChangeNothing)
{
    // Exactly PLAYBACK_NAME_SIZE characters, so a buffer of that size has no room left for the
    // ending zero.
    const std::string tooLong(PLAYBACK_NAME_SIZE, 'n');
    struct Case
    {
        const char* what;
        bool (*start)(const char*);
        std::string file;
    };
    const Case cases[] = {
        {"play a missing file", Playback_Start, "missing.rec"},
        {"combine a missing file", Playback_Combine_Start, "missing.rec"},
        {"record into a missing directory", Record_Start, "no/such/dir.rec"},
        {"record a name too long", Record_Start, tooLong},
        {"play a name too long", Playback_Start, tooLong},
        {"append a name too long", Append_Start, tooLong},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.start(c.file.c_str())) << c.what;
        EXPECT_TRUE(Listed(Keyboard_Swap)) << c.what;
        EXPECT_TRUE(Listed(Mouse_Update)) << c.what;
        EXPECT_EQ(g_appendMode, 0) << c.what;
        // A failed start must leave the flip's normal path working. The release and second flip
        // below let the next case begin with A up.
        Key(SDL_SCANCODE_A, 1);
        Flip();
        EXPECT_NE(Key_Down(KEY_A), 0) << c.what << ": the input stays live";
        Key(SDL_SCANCODE_A, 0);
        Flip();
    }
    // A name that does not fit has to be refused and not cut short and opened; a file under the
    // first 100 characters would give that away.
    EXPECT_FALSE(std::filesystem::exists(tooLong.substr(0, 100)));
}

} // namespace
