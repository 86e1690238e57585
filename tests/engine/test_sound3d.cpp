#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices/timer.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/sound3d.h"
#include "platform/ail/ail.h"
#include "services/resource.h"
#include "services/services.h"
#include "services/temp_cwd.h"
#include "support/fatal.h"

namespace {

TEST(SoundFormula, VolumeFadesWithDistance)
{
    struct Case
    {
        dword volume, dist, expect;
    };
    const Case cases[] = {
        {127, 1024, 127},  {127, 2048, 63}, {127, 0, 127},         {64, 1024, 64},
        {127, 4096, 31},   {0, 100, 0},     {1 << 22, 1 << 30, 4}, // 1024 * 2^22 passes 32 bits
        {127, INT_MAX, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sound_Volume(c.volume, c.dist), c.expect) << c.volume << " at " << c.dist;
}

TEST(SoundFormula, PriorityFromVolumeDistanceAndTheGroupsPriority)
{
    struct Case
    {
        dword volume, dist, priority, expect;
    };
    const Case cases[] = {
        {127, 1024, 256, 508},
        {127, 0, 256, 0},
        {64, 1024, 12, 12},
        // 1024 * 127 * 2^20 passes 32 bits; at 64 bits it divides to the exact value.
        {127, 1024, 1 << 20, 2080768},
        {127, 1, INT_MAX, INT_MAX},
        {127, 1 << 26, 1 << 20, 31}, // 64 * 2^26 passes 32 bits too
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sound_Priority(c.volume, c.dist, c.priority), c.expect)
            << c.volume << ", " << c.dist << ", " << c.priority;
}

TEST(SoundFormula, PanFromTheSidewaysAndForwardOffsets)
{
    struct Case
    {
        Vec q;
        dword expect;
    };
    const Case cases[] = {
        {{0, 0, 100}, 64},
        {{100, 0, 100}, 128},
        {{-100, 0, 100}, 0},
        {{50, 0, -100}, 96},
        {{10, 0, 0}, 704},
        {{-3, 50, 7}, 37},
        {{1 << 24, 0, 1 << 24}, 128}, // 256 * 2^24 passes 32 bits
        {{1 << 30, 0, 1}, INT_MAX},
        {{-(1 << 30), 0, 1}, INT_MIN},
    };
    for (const Case& c : cases)
    {
        Vec q = c.q;
        EXPECT_EQ(Sound_Pan_Pos(&q), c.expect) << q.x << ", " << q.z;
    }
}

TEST(SoundFormula, DopplerRaisesThePitchWithinItsLimits)
{
    struct Case
    {
        dword dist, pitch, expect;
    };
    const Case cases[] = {
        {100, 11025, 11225},  {100, 43900, 44000},     {0, 1000, 5000},
        {-100, 11025, 10825}, {1 << 28, 11025, 44000}, // 16 * 2^28 passes 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sound_Doppler_Pitch(c.dist, c.pitch), c.expect) << c.dist << ", " << c.pitch;
}

std::string Le16(int v) { return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF)}; }

// The services, the timer on the manual clock and the sound module writing what it plays to
// "out.wav" at 22050 Hz (220 or 221 frames a tick). Groups are plain records: the module reads
// only their sound fields, flags and world transform. The listener stands at the origin
// looking along z, x to its right.
class SoundTest : public TempCwd
{
  protected:
    void SetUp() override
    {
        TempCwd::SetUp();
        Write("DIG.INI", Dig_Ini());
        AIL_set_manual_clock(1);
        Services_Startup();
        Timer_Startup();
        Sound_Startup();
        listener = Transform{{UNIT_ONE, 0, 0, 0, UNIT_ONE, 0, 0, 0, UNIT_ONE}, {0, 0, 0}};
        Sound_Set_Listener(&listener);
        // 8-bit unsigned DC at +64: 16384 in 16 bits, 12900 at full volume in the mix.
        Write("dc.raw", std::string(22050, (char)0xC0));
        dc = Resource_Add("dc.raw");
    }
    void TearDown() override
    {
        Sound_Shutdown();
        Timer_Shutdown();
        Services_Shutdown();
        AIL_set_manual_clock(0);
        TempCwd::TearDown();
    }
    virtual std::string Dig_Ini() { return "OUTPUT = WAV\nFILE = out.wav\nRATE = 22050\n"; }

    Group Source(Scalar x, Scalar z, word volume, word priority, Resource sound)
    {
        Group g{};
        g.toWorld = listener;
        g.toWorld.t = Vec{x, 0, z};
        g.sound = sound;
        g.pitch = 11025;
        g.volume = volume;
        g.priority = priority;
        return g;
    }
    static dword Channel_Of(const Group* g)
    {
        for (dword i = 0; i < g_soundNumChannels; i++)
            if (g_soundChannels[i].srcGroup == g)
                return i;
        return -1;
    }
    // Left and right of one frame of the finished recording.
    std::pair<int, int> Frame(const std::string& wav, size_t f)
    {
        size_t at = 44 + 4 * f;
        if (wav.size() < at + 4)
            return {INT_MIN, INT_MIN};
        int16_t lr[2];
        memcpy(lr, wav.data() + at, 4);
        return {lr[0], lr[1]};
    }
    std::string Recording()
    {
        Sound_Shutdown();
        Timer_Shutdown();
        return Read("out.wav");
    }

    Transform listener;
    Resource dc = 0;
};

int g_released = 0;
std::vector<void*> g_releasedData;
void Count_Release(void* data)
{
    g_released++;
    g_releasedData.push_back(data);
}

TEST_F(SoundTest, StartupInstallsTheDriverWithAHandlePerChannel)
{
    ASSERT_TRUE(g_soundEnabled);
    ASSERT_EQ(g_soundNumChannels, 8);
    for (dword i = 0; i < g_soundNumChannels; i++)
    {
        EXPECT_EQ(g_soundChannels[i].srcGroup, nullptr);
        EXPECT_EQ(AIL_sample_status(g_soundChannels[i].ailHandle), SMP_DONE) << i;
    }
    EXPECT_GE(g_sampleBufSize, 16384);
    EXPECT_EQ(AIL_preference(AIL_PREF_HANDLES), 8);
    EXPECT_EQ(AIL_preference(AIL_PREF_DEFAULT_RATE), 11025);
}

TEST_F(SoundTest, StartPlaysTheGroupsSampleWithItsVolumeAndPan)
{
    // q = (100, 0, 100): distance 125, volume 1024 * 10 / 125 = 81, pan 128 (127 in the
    // library): all of it on the right.
    Group g = Source(100, 100, 10, 256, dc);
    ASSERT_TRUE(Sound_Start(&g, 1, nullptr, nullptr));
    dword ch = Channel_Of(&g);
    ASSERT_EQ(ch, 7);
    const Sound& s = g_soundChannels[ch];
    EXPECT_TRUE(g.flags & GROUP_SOUNDING);
    EXPECT_EQ(s.volume, 81);
    EXPECT_EQ(s.panPos, 128);
    EXPECT_EQ(s.lastDist, 125);
    EXPECT_EQ(s.priority, 1024 * 81 * 256 / (64 * 125));
    EXPECT_EQ(s.length, 22050);
    EXPECT_EQ(g_resData[dc].lock, 1);
    EXPECT_EQ(AIL_sample_pan(s.ailHandle), 127);
    EXPECT_EQ(AIL_sample_volume(s.ailHandle), 81);
    EXPECT_EQ(AIL_sample_status(s.ailHandle), SMP_PLAYING);
    AIL_advance(2);
    std::string wav = Recording();
    // 16384 * 81 * 127 * 100 / 127^3
    EXPECT_EQ(Frame(wav, 300), std::make_pair(0, 8228));
}

TEST_F(SoundTest, UpdateFollowsTheGroupAndTheListenerAndReleasesAFinishedSound)
{
    Group g = Source(0, 1024, 127, 256, dc);
    ASSERT_TRUE(Sound_Start(&g, 1, Count_Release, &g));
    const Sound& s = g_soundChannels[Channel_Of(&g)];
    EXPECT_EQ(s.volume, 127);
    EXPECT_EQ(s.priority, 508);
    EXPECT_EQ(s.panPos, 64);
    // The group moves to the left and away; then the listener turns half round, so the same
    // place lies to its right.
    g.toWorld.t = Vec{-2048, 0, 2048};
    Sound_Update_All();
    EXPECT_EQ(s.lastDist, 2560);
    EXPECT_EQ(s.volume, 50);
    EXPECT_EQ(s.panPos, 0);
    EXPECT_EQ(AIL_sample_volume(s.ailHandle), 50);
    EXPECT_EQ(AIL_sample_pan(s.ailHandle), 0);
    listener.m[0] = -UNIT_ONE;
    listener.m[8] = -UNIT_ONE;
    Sound_Update_All();
    EXPECT_EQ(s.panPos, 128);
    EXPECT_EQ(AIL_sample_pan(s.ailHandle), 127);
    g_released = 0;
    g.pitch = 22050;
    Sound_Update_All();
    EXPECT_EQ(AIL_sample_playback_rate(s.ailHandle), 22050);
    // Two seconds of data at twice its rate are over in one.
    AIL_advance(100);
    Sound_Update_All();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(s.srcGroup, nullptr);
    EXPECT_FALSE(g.flags & GROUP_SOUNDING);
    EXPECT_EQ(g_resData[dc].lock, 0);
    Sound_Update_All();
    EXPECT_EQ(g_released, 1);
}

TEST_F(SoundTest, AFarSourceKeepsItsDirection)
{
    // d times the matrix is 2^44 here: at 32 bits it would wrap to 0 and sound centred.
    Group g = Source(1 << 30, 1 << 30, 127, 256, dc);
    ASSERT_TRUE(Sound_Start(&g, 1, nullptr, nullptr));
    const Sound& s = g_soundChannels[Channel_Of(&g)];
    EXPECT_EQ(s.lastDist, (1 << 30) + (1 << 28));
    EXPECT_EQ(s.panPos, 128);
    EXPECT_EQ(s.volume, 0);
    // A listener far out on the other side: the difference itself passes 32 bits.
    listener.t = Vec{-(1 << 30) - 1000, 0, 0};
    g.toWorld.t = Vec{1 << 30, 0, 0};
    Sound_Update_All();
    EXPECT_EQ(s.lastDist, INT_MAX);
    EXPECT_EQ(s.panPos, INT_MAX);
}

TEST_F(SoundTest, FullChannelsGoToAHigherPriorityOnly)
{
    // At distance 1024 a group of volume 64 plays at volume 64 with its own priority.
    struct Case
    {
        std::vector<word> busy; // priorities of channels 7 down to 0
        word priority;
        dword taken; // -1: refused
    };
    const Case cases[] = {
        {{10, 11, 12, 13, 14, 15, 16, 17}, 12, 7},
        {{10, 11, 12, 13, 14, 15, 16, 17}, 10, -1},
        {{17, 16, 15, 14, 13, 12, 11, 10}, 11, 0},
        {{15, 12, 12, 15, 15, 15, 15, 15}, 13, 6}, // equal lowest: the higher channel
        {{10, 11, 12, 13, 14, 15, 16}, 5, 0},      // a free channel goes to anyone
    };
    for (const Case& c : cases)
    {
        std::vector<Group> groups;
        groups.reserve(9);
        for (word p : c.busy)
        {
            groups.push_back(Source(0, 1024, 64, p, dc));
            ASSERT_TRUE(Sound_Start(&groups.back(), 0, Count_Release, &groups.back()));
        }
        for (size_t i = 0; i < c.busy.size(); i++)
            ASSERT_EQ(g_soundChannels[7 - i].priority, c.busy[i]);
        g_released = 0;
        g_releasedData.clear();
        groups.push_back(Source(0, 1024, 64, c.priority, dc));
        Group* fresh = &groups.back();
        EXPECT_EQ(Sound_Start(fresh, 0, nullptr, nullptr), c.taken != -1) << c.priority;
        EXPECT_EQ(Channel_Of(fresh), c.taken) << c.priority;
        if (c.taken != -1 && 7 - c.taken < (dword)c.busy.size())
        {
            Group* old = &groups[7 - c.taken];
            EXPECT_EQ(g_released, 1);
            EXPECT_EQ(g_releasedData, std::vector<void*>{old});
            EXPECT_FALSE(old->flags & GROUP_SOUNDING);
        }
        else
            EXPECT_EQ(g_released, 0);
        for (Group& g : groups)
            Sound_Stop(&g);
        EXPECT_EQ(g_resData[dc].lock, 0);
    }
}

TEST_F(SoundTest, StoppingAGroupReleasesEveryChannelItPlaysOn)
{
    Group g = Source(0, 1024, 127, 256, dc);
    Group other = Source(0, 1024, 127, 256, dc);
    int a = 1, b = 2, c = 3;
    ASSERT_TRUE(Sound_Start(&g, 1, Count_Release, &a));
    ASSERT_TRUE(Sound_Start(&other, 1, Count_Release, &c));
    ASSERT_TRUE(Sound_Start(&g, 1, Count_Release, &b));
    g_released = 0;
    g_releasedData.clear();
    Sound_Stop(&g);
    EXPECT_EQ(g_released, 2);
    // From the last channel to the first: the later start took the lower channel.
    EXPECT_EQ(g_releasedData, (std::vector<void*>{&a, &b}));
    EXPECT_FALSE(g.flags & GROUP_SOUNDING);
    EXPECT_TRUE(other.flags & GROUP_SOUNDING);
    EXPECT_EQ(Channel_Of(&g), -1);
    EXPECT_EQ(g_resData[dc].lock, 1);
    EXPECT_EQ(AIL_sample_status(g_soundChannels[7].ailHandle), SMP_DONE);
    EXPECT_EQ(AIL_sample_status(g_soundChannels[6].ailHandle), SMP_PLAYING);
}

TEST_F(SoundTest, StartRefusesWhatCannotPlay)
{
    Group g = Source(0, 1024, 127, 256, dc);
    Resource beyond = g_numResources;
    struct Case
    {
        const char* what;
        Resource sound;
    };
    const Case cases[] = {
        {"no sound", 0}, {"negative", -1}, {"beyond the table", beyond}, {"far beyond", 1000000}};
    for (const Case& c : cases)
    {
        g.sound = c.sound;
        EXPECT_FALSE(Sound_Start(&g, 1, nullptr, nullptr)) << c.what;
        EXPECT_FALSE(g.flags & GROUP_SOUNDING) << c.what;
    }
    EXPECT_FALSE(Sound_Start(nullptr, 1, nullptr, nullptr));
    g.sound = dc;
    Sound_Set_Listener(nullptr);
    EXPECT_FALSE(Sound_Start(&g, 1, nullptr, nullptr)) << "no listener";
    EXPECT_EQ(g_resData[dc].lock, 0);
}

TEST_F(SoundTest, AChannelTheLibraryCallsFreeIsFatal)
{
    Group g = Source(0, 1024, 127, 256, dc);
    ASSERT_TRUE(Sound_Start(&g, 0, nullptr, nullptr));
    AIL_release_sample_handle(g_soundChannels[7].ailHandle);
    EXPECT_EQ(Fatal_Text([] { Sound_Update_All(); }),
              Engine_Error_Text("Sound_Update_All : Channel 7 in use returned SMP_FREE\n"));
}

TEST_F(SoundTest, PlainSampleHoldsItsChannelUntilItEndsAndUnlocksItsResource)
{
    // 2205 bytes at 11025 Hz: a fifth of a second.
    Write("click.raw", std::string(2205, (char)0xC0));
    ASSERT_TRUE(Sound_Play_8Bit_11kHz_Mono("click.raw", 1));
    Resource click = Resource_Find("click.raw");
    ASSERT_GT(click, 0);
    const Sound& plain = g_soundChannels[7];
    EXPECT_EQ(plain.soundResource, click);
    EXPECT_EQ(plain.length, 2205);
    EXPECT_EQ(plain.volume, 127);
    EXPECT_EQ(plain.panPos, 64);
    EXPECT_EQ(AIL_sample_playback_rate(plain.ailHandle), 11025);
    EXPECT_EQ(g_resData[click].lock, 1);
    // Seven sounds of priority 150 fill the rest; one of 100, below them and below the plain
    // sample's 127, finds nothing.
    std::vector<Group> others(7, Source(0, 1024, 64, 150, dc));
    for (Group& g : others)
        ASSERT_TRUE(Sound_Start(&g, 0, nullptr, nullptr));
    Group quiet = Source(0, 1024, 64, 100, dc);
    EXPECT_FALSE(Sound_Start(&quiet, 0, nullptr, nullptr));
    EXPECT_EQ(plain.soundResource, click);
    // It ends by itself: the next update frees the channel and the resource.
    AIL_advance(21);
    Sound_Update_All();
    EXPECT_FALSE(plain.busy);
    EXPECT_EQ(g_resData[click].lock, 0);
    EXPECT_TRUE(Sound_Start(&quiet, 0, nullptr, nullptr));
    EXPECT_EQ(Channel_Of(&quiet), 7);
    // Played again, a louder sound takes it over and the resource is unlocked all the same.
    Sound_Stop(&quiet);
    ASSERT_TRUE(Sound_Play_8Bit_11kHz_Mono("click.raw", 0));
    EXPECT_EQ(Resource_Find("click.raw"), click);
    EXPECT_EQ(g_resData[click].lock, 1);
    Group loud = Source(0, 1024, 64, 200, dc);
    ASSERT_TRUE(Sound_Start(&loud, 0, nullptr, nullptr));
    EXPECT_EQ(Channel_Of(&loud), 7);
    EXPECT_EQ(g_resData[click].lock, 0);
    // Stopping a plain sample releases it at once.
    Sound_Stop(&loud);
    ASSERT_TRUE(Sound_Play_8Bit_11kHz_Mono("click.raw", 0));
    Sound_Stop_8Bit_11kHz_Mono(&g_soundChannels[7]);
    EXPECT_EQ(g_resData[click].lock, 0);
    EXPECT_EQ(AIL_sample_status(g_soundChannels[7].ailHandle), SMP_DONE);
    for (Group& g : others)
        Sound_Stop(&g);
}

TEST_F(SoundTest, ShutdownEndsEveryHandleBeforeItFreesTheChannels)
{
    Group g = Source(0, 1024, 127, 256, dc);
    ASSERT_TRUE(Sound_Start(&g, 0, Count_Release, nullptr));
    Write("music.raw", std::string(40000, '\x10'));
    FILE* fp = fopen("music.raw", "rb");
    ASSERT_TRUE(Sound_Start_Buffered(fp, 40000, true));
    Sound_Update_All();
    std::vector<HSAMPLE> handles;
    for (dword i = 0; i < g_soundNumChannels; i++)
        handles.push_back(g_soundChannels[i].ailHandle);
    g_released = 0;
    Sound_Shutdown();
    fclose(fp);
    EXPECT_EQ(g_released, 1);
    EXPECT_FALSE(g.flags & GROUP_SOUNDING);
    EXPECT_EQ(g_resData[dc].lock, 0);
    EXPECT_EQ(g_soundChannels, nullptr);
    EXPECT_EQ(g_bufChannel, nullptr);
    // The driver is still installed, and no handle is left to read what went.
    for (HSAMPLE h : handles)
        EXPECT_EQ(AIL_sample_status(h), SMP_FREE);
}

// A stream file: a header the stream skips, then chunks of 16-bit DC at the given levels.
class StreamTest : public SoundTest
{
  protected:
    FILE* Stream_File(const std::vector<std::pair<int, int>>& runs) // level, samples
    {
        std::string data = "HEADER..";
        for (auto [level, n] : runs)
            for (int i = 0; i < n; i++)
                data += Le16(level);
        Write("music.raw", data);
        FILE* fp = fopen("music.raw", "rb");
        fseek(fp, 8, SEEK_SET);
        fileSize = (dword)data.size() - 8;
        return fp;
    }
    // One frame: the stream takes a chunk, then a tenth of a second passes.
    void Frames(int n)
    {
        for (int i = 0; i < n; i++)
        {
            Sound_Update_All();
            AIL_advance(10);
        }
    }
    dword fileSize = 0;
};

TEST_F(StreamTest, PlaysTheFileInChunksAndEnds)
{
    ASSERT_EQ(g_sampleBufSize, 16384);
    // 8192 samples a chunk: two whole chunks and a short last one.
    FILE* fp = Stream_File({{1000, 8192}, {-2000, 8192}, {3000, 100}});
    ASSERT_TRUE(Sound_Start_Buffered(fp, fileSize, false));
    Sound* s = g_bufChannel;
    ASSERT_EQ(s, &g_soundChannels[7]);
    EXPECT_TRUE(s->busy);
    Sound_Update_All();
    EXPECT_EQ(g_bufSize, 16384);
    EXPECT_EQ(g_soundFileLeft, 16584);
    EXPECT_EQ(AIL_sample_status(s->ailHandle), SMP_PLAYING);
    Frames(1);
    EXPECT_EQ(g_soundFileLeft, 200);
    // The last chunk goes in once the first buffer has played, 8192 frames later.
    Frames(3);
    EXPECT_EQ(g_soundFileLeft, 200);
    Frames(1);
    EXPECT_EQ(g_bufSize, 200);
    EXPECT_EQ(g_soundFileLeft, 0);
    // A group sound of any priority finds the stream's channel taken.
    Group g = Source(0, 1024, 127, 30000, dc);
    ASSERT_TRUE(Sound_Start(&g, 0, nullptr, nullptr));
    EXPECT_EQ(Channel_Of(&g), 6);
    Sound_Stop(&g);
    Frames(10);
    EXPECT_EQ(g_bufChannel, nullptr);
    EXPECT_FALSE(s->busy);
    EXPECT_FALSE(Sound_Stop_Buffered());
    fclose(fp);
    std::string wav = Recording();
    // 22050 Hz plays one to one: 787, -1574 and 2362 are the levels at volume 127.
    EXPECT_EQ(Frame(wav, 0), std::make_pair(787, 787));
    EXPECT_EQ(Frame(wav, 8191), std::make_pair(787, 787));
    EXPECT_EQ(Frame(wav, 8192), std::make_pair(-1574, -1574));
    EXPECT_EQ(Frame(wav, 16383), std::make_pair(-1574, -1574));
    EXPECT_EQ(Frame(wav, 16384), std::make_pair(2362, 2362));
    EXPECT_EQ(Frame(wav, 16483), std::make_pair(2362, 2362));
    EXPECT_EQ(Frame(wav, 16484), std::make_pair(0, 0));
}

TEST_F(StreamTest, ALoopingStreamStartsOverFromItsFirstData)
{
    FILE* fp = Stream_File({{1000, 3000}, {-2000, 3000}});
    ASSERT_TRUE(Sound_Start_Buffered(fp, fileSize, true));
    Frames(12);
    EXPECT_NE(g_bufChannel, nullptr);
    EXPECT_TRUE(Sound_Stop_Buffered());
    EXPECT_EQ(g_bufChannel, nullptr);
    EXPECT_FALSE(Sound_Stop_Buffered());
    fclose(fp);
    std::string wav = Recording();
    // 6000 samples a pass, one chunk each: the second pass begins with the first level again.
    EXPECT_EQ(Frame(wav, 5999).first, -1574);
    EXPECT_EQ(Frame(wav, 6000).first, 787);
    EXPECT_EQ(Frame(wav, 9000).first, -1574);
    EXPECT_EQ(Frame(wav, 12000).first, 787);
}

TEST_F(StreamTest, ASecondStreamReplacesTheFirst)
{
    FILE* a = Stream_File({{1000, 3000}});
    ASSERT_TRUE(Sound_Start_Buffered(a, fileSize, true));
    Sound* first = g_bufChannel;
    FILE* b = fopen("music.raw", "rb");
    ASSERT_TRUE(Sound_Start_Buffered(b, fileSize, false));
    EXPECT_EQ(g_bufChannel, first);
    EXPECT_EQ(g_soundStartFP, b);
    int busy = 0;
    for (dword i = 0; i < g_soundNumChannels; i++)
        busy += g_soundChannels[i].busy;
    EXPECT_EQ(busy, 1);
    fclose(a);
    Sound_Stop_Buffered();
    fclose(b);
}

class SilentTest : public SoundTest
{
  protected:
    std::string Dig_Ini() override { return "OUTPUT = NONE\n"; }
};

TEST_F(SilentTest, NoDriverMakesEveryOperationASilentNoOp)
{
    EXPECT_FALSE(g_soundEnabled);
    Group g = Source(0, 1024, 127, 256, dc);
    EXPECT_FALSE(Sound_Start(&g, 1, nullptr, nullptr));
    EXPECT_FALSE(g.flags & GROUP_SOUNDING);
    EXPECT_FALSE(Sound_Play_8Bit_11kHz_Mono("dc.raw", 1));
    FILE* fp = fopen("dc.raw", "rb");
    EXPECT_FALSE(Sound_Start_Buffered(fp, 100, false));
    fclose(fp);
    EXPECT_FALSE(Sound_Stop_Buffered());
    Sound_Update_All();
    Sound_Stop(&g);
    Sound_Stop_8Bit_11kHz_Mono(&g_soundChannels[0]);
    EXPECT_EQ(g_resData[dc].lock, 0);
}

// The whole engine chain with a stream and a sound playing at shutdown: under the sanitizers
// nothing freed may be read by the mixer afterwards, and the recording is finished.
TEST_F(TempCwd, EngineShutdownWithAStreamPlaying)
{
    Write("DIG.INI", "OUTPUT = WAV\nFILE = chain.wav\n");
    Write("music.raw", std::string(100000, '\x10'));
    Write("dc.raw", std::string(50000, (char)0xC0));
    AIL_set_manual_clock(1);
    Engine_Startup();
    ASSERT_TRUE(g_soundEnabled);
    FILE* fp = fopen("music.raw", "rb");
    ASSERT_TRUE(Sound_Start_Buffered(fp, 100000, true));
    Transform mic{{UNIT_ONE, 0, 0, 0, UNIT_ONE, 0, 0, 0, UNIT_ONE}, {0, 0, 0}};
    Sound_Set_Listener(&mic);
    Group* g = Group_Make(0);
    g->sound = Resource_Add("dc.raw");
    g->toWorld = mic;
    ASSERT_TRUE(Sound_Start(g, 0, nullptr, nullptr));
    for (int i = 0; i < 5; i++)
    {
        Sound_Update_All();
        AIL_advance(5);
    }
    Engine_Shutdown();
    EXPECT_EQ(g_soundChannels, nullptr);
    EXPECT_EQ(g_soundBuf[0], nullptr);
    EXPECT_FALSE(g_soundEnabled);
    fclose(fp);
    AIL_set_manual_clock(0);
    std::string wav = Read("chain.wav");
    // 25 ticks of play and 20 of fading out at 22050 Hz.
    EXPECT_EQ(wav.size(), 44u + 4 * (45 * 22050 / 100));
}

} // namespace
