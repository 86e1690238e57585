/*
 * Checks the digital driver from its settings text to the samples it mixes. Most tests have the
 * driver write a WAV while the manual clock is advanced by hand, then uninstall it and compare
 * single frames with numbers worked out beforehand. That makes the order fixed: settings file,
 * install, start samples, advance, uninstall, read the file. The last three tests use the device
 * output instead, where mixing goes on in real time, so they wait or loop against a deadline and
 * check the status of handles rather than sound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ail/ail.h"
#include "platform/ail/digini.h"
#include "platform/ail/digital.h"
#include "services/temp_cwd.h"

namespace {

TEST(DigIni, ReadsEachKeyInAnyCase)
{
    const char text[] = "; output of the mixer\n"
                        "  output = wav \r\n"
                        "# where\n"
                        "File=rec/out.wav\n"
                        "\n"
                        "RATE =44100\n"
                        "buffer= 512\n";
    DigIni ini;
    char error[128] = "";
    ASSERT_TRUE(Dig_Ini_Parse(text, strlen(text), &ini, error, sizeof error)) << error;
    EXPECT_EQ(ini.output, DIG_OUTPUT_WAV);
    EXPECT_STREQ(ini.file, "rec/out.wav");
    EXPECT_EQ(ini.rate, 44100);
    EXPECT_EQ(ini.buffer, 512);
}

TEST(DigIni, RefusesALineItCannotTakeAndKeepsTheDefaults)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // The line number in each message counts from 1 and includes blank lines. The long RATE does
    // not fit in 32 bits and must be refused, not wrapped into range; 22050x checks that digits
    // followed by other text are no number.
    const Case cases[] = {
        {"OUTPUT = SPEAKER\n", "line 1: OUTPUT must be DEVICE, WAV or NONE"},
        {"\nRATE = 7999\n", "line 2: RATE must be a number from 8000 to 96000"},
        {"RATE = 96001", "line 1: RATE must be a number from 8000 to 96000"},
        {"RATE = 22050x", "line 1: RATE must be a number from 8000 to 96000"},
        {"RATE = 99999999999999", "line 1: RATE must be a number from 8000 to 96000"},
        {"BUFFER = 1000", "line 1: BUFFER must be a power of two from 256 to 8192"},
        {"BUFFER = 16384", "line 1: BUFFER must be a power of two from 256 to 8192"},
        {"FILE =", "line 1: FILE needs a name of 1 to 255 characters"},
        {"OUTPUT = WAV\nVOLUME = 3", "line 2: unknown key (OUTPUT, FILE, RATE or BUFFER)"},
        {"OUTPUT WAV", "line 1: not a KEY = VALUE line"},
    };
    for (const Case& c : cases)
    {
        DigIni ini;
        char error[128] = "";
        EXPECT_FALSE(Dig_Ini_Parse(c.text, strlen(c.text), &ini, error, sizeof error)) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
        // Holds even for the case whose first line, OUTPUT = WAV, is good: an error on a later
        // line leaves the settings as they were.
        EXPECT_EQ(ini.output, DIG_OUTPUT_DEVICE) << c.text;
        EXPECT_EQ(ini.rate, 22050) << c.text;
    }
    // The explicit length of 13 keeps the bytes after the embedded NUL, which a plain C string
    // would cut off. The parser has to go by the length it is given and refuse the value.
    std::string nul("OUTPUT = W\0V\n", 13);
    DigIni ini;
    char error[128];
    EXPECT_FALSE(Dig_Ini_Parse(nul.data(), nul.size(), &ini, error, sizeof error));
}

struct Wav
{
    dword rate = 0;
    std::vector<int16_t> samples; // left, right, left, ...
    size_t Frames() const { return samples.size() / 2; }
    int16_t L(size_t f) const { return samples[2 * f]; }
    int16_t R(size_t f) const { return samples[2 * f + 1]; }
};

udword Get32(const std::string& s, size_t at)
{
    // WAV numbers are little-endian, so the highest byte, at + 3, goes in first: 44 AC 00 00 gives
    // 0xAC44, or 44100.
    udword v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | (ubyte)s[at + i];
    return v;
}

// Reads back a WAV the driver wrote, checking it is 16-bit stereo PCM with its sizes right.
Wav Read_Wav(const std::string& text)
{
    Wav w;
    EXPECT_GE(text.size(), 44u);
    // EXPECT does not stop the function, and gtest's ASSERT cannot be used in one that returns a
    // value, so a short text has to leave here before the reads below run past its end.
    if (text.size() < 44)
        return w;
    EXPECT_EQ(text.substr(0, 4), "RIFF");
    EXPECT_EQ(Get32(text, 4), text.size() - 8);
    EXPECT_EQ(text.substr(8, 8), "WAVEfmt ");
    // Two 16-bit fields in one read: format 1 (PCM) in the low half, 2 channels in the high half.
    EXPECT_EQ(Get32(text, 20), 0x00020001u);
    // Again two fields: 4 bytes per frame in the low half, 16 bits per sample in the high half.
    EXPECT_EQ(Get32(text, 32), 0x00100004u);
    EXPECT_EQ(text.substr(36, 4), "data");
    EXPECT_EQ(Get32(text, 40), text.size() - 44);
    w.rate = Get32(text, 24);
    w.samples.resize((text.size() - 44) / 2);
    memcpy(w.samples.data(), text.data() + 44, w.samples.size() * 2);
    return w;
}

// The library on the manual clock with its digital driver writing "out.wav" at 22050 Hz, so
// every tick mixes exactly 220 or 221 frames.
class DigWav : public TempCwd
{
  protected:
    void SetUp() override
    {
        TempCwd::SetUp();
        AIL_set_manual_clock(1);
        AIL_startup_reg();
        Write("DIG.INI", "OUTPUT = WAV\nFILE = out.wav\nRATE = 22050\n");
    }
    void TearDown() override
    {
        // Shutdown finishes a WAV still being written, so it comes before the base class cleans
        // up.
        AIL_shutdown();
        AIL_set_manual_clock(0);
        TempCwd::TearDown();
    }
    // gtest allows ASSERT only in functions returning void, so the driver comes back through the
    // member. May be called again once Finish has uninstalled the last one.
    void Install()
    {
        ASSERT_EQ(AIL_install_DIG_INI(&driver), 0);
        ASSERT_NE(driver, nullptr);
    }
    // A handle playing `data` as 8-bit unsigned mono.
    HSAMPLE Play8(const std::vector<ubyte>& data, dword rate, dword volume, dword pan, dword loops)
    {
        HSAMPLE h = AIL_allocate_sample_handle(driver);
        EXPECT_NE(h, nullptr);
        AIL_init_sample(h);
        AIL_set_sample_type(h, AIL_FORMAT_8BIT_MONO, 0);
        AIL_set_sample_address(h, data.data(), (udword)data.size());
        AIL_set_sample_playback_rate(h, rate);
        AIL_set_sample_pan(h, pan);
        AIL_set_sample_volume(h, volume);
        AIL_set_sample_loop_count(h, loops);
        AIL_start_sample(h);
        return h;
    }
    // Uninstalling completes out.wav, so the file is read only after it. No temporary file may be
    // left beside it.
    Wav Finish()
    {
        AIL_uninstall_DIG_driver(driver);
        EXPECT_FALSE(std::filesystem::exists("out.wav.tmp"));
        return Read_Wav(Read("out.wav"));
    }
    HDIGDRIVER driver = nullptr;
};

TEST_F(DigWav, LevelsAndBalanceFollowVolumeAndPan)
{
    // 0xC0 is +64 of 128 unsigned: 16384 in 16 bits, scaled by volume, the side's pan factor
    // and the master volume 100, each of 127.
    struct Case
    {
        dword volume, pan;
        int left, right;
    };
    // Full volume in the middle gives 16384 * 100 / 127 = 12900, the fraction dropped. Pan 96
    // leaves the left side a factor of 62 of 127, so 16384 * 62 * 100 / 127^2 = 6298; pan 32
    // leaves the right side 63, so 6399. The last two cases go out of range and must act as the
    // nearest limit: 500 and 900 as 127, -5 as 0.
    const Case cases[] = {
        {127, 64, 12900, 12900}, {127, 0, 12900, 0},     {127, 127, 0, 12900},
        {127, 96, 6298, 12900},  {127, 32, 12900, 6399}, {64, 64, 6501, 6501},
        {0, 64, 0, 0},           {500, 900, 0, 12900},   {-5, 64, 0, 0},
    };
    for (const Case& c : cases)
    {
        Install();
        // One second of data, well beyond the ten ticks mixed, so the level is constant from the
        // first frame to the last.
        std::vector<ubyte> dc(11025, 0xC0);
        HSAMPLE h = Play8(dc, 11025, c.volume, c.pan, 1);
        EXPECT_EQ(AIL_sample_status(h), SMP_PLAYING);
        AIL_advance(10);
        Wav w = Finish();
        EXPECT_EQ(w.rate, 22050);
        ASSERT_EQ(w.Frames(), 2205u);
        for (size_t f : {size_t(0), size_t(1000), size_t(2204)})
        {
            EXPECT_EQ(w.L(f), c.left) << "volume " << c.volume << " pan " << c.pan;
            EXPECT_EQ(w.R(f), c.right) << "volume " << c.volume << " pan " << c.pan;
        }
    }
}

// Rising zero crossings of the left channel over the frames.
int Cycles(const Wav& w)
{
    // A cycle counts where a negative frame is followed by one at zero or above, so a wave that
    // starts at zero does not have its first cycle counted.
    int n = 0;
    for (size_t f = 1; f < w.Frames(); f++)
        n += w.L(f - 1) < 0 && w.L(f) >= 0;
    return n;
}

TEST_F(DigWav, ResamplesAnyRateToTheOutputRate)
{
    // One second of a 500 Hz tone at 11025 Hz; played at other rates its pitch moves with it.
    std::vector<ubyte> tone(11025);
    // The second holds exactly 500 whole cycles, so the end joins the beginning without a jump and
    // looping adds no false crossings. The swing of 100 around 128 stays within a byte.
    for (size_t i = 0; i < tone.size(); i++)
        tone[i] = (ubyte)(128 + std::lround(100 * std::sin(2 * M_PI * 500 * i / 11025.0)));
    struct Case
    {
        dword rate;
        int cycles; // over one second of output
    };
    // At 22050 Hz the data lasts half a second and plays twice, giving 1000 cycles; at 5512 Hz
    // only about half of it is reached, giving 250.
    const Case cases[] = {{11025, 500}, {22050, 1000}, {5512, 250}, {44100, 2000}};
    for (const Case& c : cases)
    {
        Install();
        Play8(tone, c.rate, 127, 64, 0);
        AIL_advance(100);
        Wav w = Finish();
        ASSERT_EQ(w.Frames(), 22050u);
        // Above 11025 Hz the data ends before the second does and loops.
        EXPECT_NEAR(Cycles(w), c.cycles, 2) << c.rate << " Hz";
    }
}

TEST_F(DigWav, LoopCountPlaysTheDataThatOftenAndZeroForever)
{
    Install();
    // 110 bytes at 11025 Hz are 220 frames at 22050 Hz.
    std::vector<ubyte> dc(110, 0xC0);
    // One handle is panned fully left and the other fully right, so one file shows each of them on
    // a channel of its own.
    HSAMPLE thrice = Play8(dc, 11025, 127, 0, 3);
    HSAMPLE forever = Play8(dc, 11025, 127, 127, 0);
    AIL_advance(20);
    EXPECT_EQ(AIL_sample_status(thrice), SMP_DONE);
    EXPECT_EQ(AIL_sample_status(forever), SMP_PLAYING);
    AIL_end_sample(forever);
    EXPECT_EQ(AIL_sample_status(forever), SMP_DONE);
    Wav w = Finish();
    ASSERT_EQ(w.Frames(), 4410u);
    // Three passes of 220 frames fill frames 0 to 659, so 660 is the first silent one on the left.
    EXPECT_EQ(w.L(659), 12900);
    EXPECT_EQ(w.L(660), 0);
    EXPECT_EQ(w.R(4409), 12900);
}

TEST_F(DigWav, ManyLoudHandlesClipInsteadOfWrapping)
{
    AIL_set_preference(AIL_PREF_MASTER_VOLUME, 127);
    Install();
    // 0xFF becomes 127 * 256 = 32512 and 0x00 becomes -32768. Four of each on one side sum to
    // 130048 and -131072, far outside 16 bits.
    std::vector<ubyte> high(2000, 0xFF), low(2000, 0x00);
    for (int i = 0; i < 4; i++)
        Play8(high, 11025, 127, 0, 1);
    for (int i = 0; i < 4; i++)
        Play8(low, 11025, 127, 127, 1);
    AIL_advance(1);
    Wav w = Finish();
    // The expected levels in the other tests are worked out with a master volume of 100, so it is
    // put back.
    AIL_set_preference(AIL_PREF_MASTER_VOLUME, 100);
    ASSERT_GT(w.Frames(), 0u);
    EXPECT_EQ(w.L(100), 32767);
    EXPECT_EQ(w.R(100), -32768);
}

TEST_F(DigWav, ChangesWhilePlayingTakeEffectAtTheNextMix)
{
    Install();
    std::vector<ubyte> dc(11025, 0xC0);
    HSAMPLE h = Play8(dc, 11025, 127, 64, 1);
    AIL_advance(1);
    AIL_set_sample_pan(h, 0);
    EXPECT_EQ(AIL_sample_pan(h), 0);
    AIL_advance(1);
    AIL_set_sample_volume(h, 0);
    AIL_advance(1);
    Wav w = Finish();
    // A tick is 220.5 frames and only whole ones are written, so the three mixes end after 220,
    // 441 and 661 frames. The frames checked lie on either side of those borders.
    ASSERT_EQ(w.Frames(), 661u);
    EXPECT_EQ(w.R(219), 12900);
    EXPECT_EQ(w.R(221), 0);
    EXPECT_EQ(w.L(221), 12900);
    EXPECT_EQ(w.L(442), 0);
}

TEST_F(DigWav, DataIsCopiedSoTheCallerMayReuseItAtOnce)
{
    Install();
    std::vector<ubyte> dc(11025, 0xC0);
    Play8(dc, 11025, 127, 64, 1);
    // 0x80 is silence in 8-bit unsigned data, so a mix that still read this buffer would not reach
    // 12900.
    std::fill(dc.begin(), dc.end(), 0x80);
    dc.clear();
    dc.shrink_to_fit();
    AIL_advance(1);
    Wav w = Finish();
    EXPECT_EQ(w.L(100), 12900);
}

TEST_F(DigWav, StreamPlaysItsTwoBuffersInTurnAndRunsDry)
{
    Install();
    HSAMPLE h = AIL_allocate_sample_handle(driver);
    AIL_init_sample(h);
    AIL_set_sample_type(h, AIL_FORMAT_16BIT_MONO, AIL_PCM_SIGNED);
    AIL_set_sample_playback_rate(h, 22050);
    AIL_set_sample_pan(h, 64);
    AIL_set_sample_volume(h, 127);
    EXPECT_GE(AIL_minimum_sample_buffer_size(driver, 22050, 1), 4 * 221);
    // Two chunks of 441 samples (two ticks each): +1000, then -2000, then +3000.
    auto chunk = [](int16_t v) { return std::vector<int16_t>(441, v); };
    std::vector<int16_t> a = chunk(1000), b = chunk(-2000), c = chunk(3000);
    EXPECT_EQ(AIL_sample_status(h), SMP_DONE);
    ASSERT_EQ(AIL_sample_buffer_ready(h), 0);
    // Loading a buffer is enough to set the handle playing; AIL_start_sample is not called for a
    // stream.
    AIL_load_sample_buffer(h, 0, a.data(), 882);
    EXPECT_EQ(AIL_sample_status(h), SMP_PLAYING);
    ASSERT_EQ(AIL_sample_buffer_ready(h), 1);
    AIL_load_sample_buffer(h, 1, b.data(), 882);
    EXPECT_EQ(AIL_sample_buffer_ready(h), -1);
    AIL_advance(2);
    // Two ticks are 441 frames, exactly the first chunk, so buffer 0 is free again while buffer 1
    // plays.
    ASSERT_EQ(AIL_sample_buffer_ready(h), 0);
    AIL_load_sample_buffer(h, 0, c.data(), 882);
    // Five ticks in all make 1102 frames, which is inside the third chunk (882 to 1322). Two more
    // reach 1543, past its end, so the stream has run dry.
    AIL_advance(3);
    EXPECT_EQ(AIL_sample_status(h), SMP_PLAYING);
    AIL_advance(2);
    EXPECT_EQ(AIL_sample_status(h), SMP_DONE);
    // The buffers keep their turn after running dry: 0, 1 and 0 were played, so 1 is next.
    EXPECT_EQ(AIL_sample_buffer_ready(h), 1);
    Wav w = Finish();
    ASSERT_EQ(w.Frames(), 1543u);
    // 1000 * 127 * 127 * 100 / 127^3 = 787.4
    EXPECT_EQ(w.L(0), 787);
    EXPECT_EQ(w.L(440), 787);
    // -1574.8 is cut towards zero, not rounded down to -1575.
    EXPECT_EQ(w.L(441), -1574);
    EXPECT_EQ(w.R(881), -1574);
    EXPECT_EQ(w.L(882), 2362);
    EXPECT_EQ(w.L(1322), 2362);
    EXPECT_EQ(w.L(1323), 0);
}

TEST_F(DigWav, ShutdownEndsEveryHandleAndFinishesTheFile)
{
    Install();
    std::vector<ubyte> dc(11025, 0xC0);
    HSAMPLE h = Play8(dc, 11025, 127, 64, 0);
    AIL_advance(3);
    AIL_shutdown();
    // The handle and driver can still be asked about after shutdown: the handle reports itself
    // free and the driver gives out no more.
    EXPECT_EQ(AIL_sample_status(h), SMP_FREE);
    EXPECT_EQ(AIL_allocate_sample_handle(driver), nullptr);
    Wav w = Read_Wav(Read("out.wav"));
    EXPECT_EQ(w.Frames(), 661u);
    EXPECT_FALSE(std::filesystem::exists("out.wav.tmp"));
}

TEST_F(DigWav, HandlesRunOutAtThePreferredCountAndComeBack)
{
    dword old = AIL_set_preference(AIL_PREF_HANDLES, 3);
    Install();
    HSAMPLE h[3];
    for (HSAMPLE& s : h)
    {
        s = AIL_allocate_sample_handle(driver);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(AIL_sample_status(s), SMP_DONE);
    }
    EXPECT_EQ(AIL_allocate_sample_handle(driver), nullptr);
    AIL_release_sample_handle(h[1]);
    EXPECT_EQ(AIL_sample_status(h[1]), SMP_FREE);
    EXPECT_EQ(AIL_allocate_sample_handle(driver), h[1]);
    // Setting a preference returns the value it replaces, so this puts the old count back and
    // checks that 3 was in force. An index past the last preference gives -1.
    EXPECT_EQ(AIL_set_preference(AIL_PREF_HANDLES, old), 3);
    EXPECT_EQ(AIL_set_preference(AIL_NUM_PREFS, 1), -1);
}

TEST_F(DigWav, InstallFailsWhenNoOutputCanWork)
{
    struct Case
    {
        const char* ini;
    };
    const Case cases[] = {
        {"OUTPUT = NONE\n"}, {"OUTPUT = CARD\n"}, {"OUTPUT = WAV\nFILE = no/such/dir/out.wav\n"}};
    for (const Case& c : cases)
    {
        Write("DIG.INI", c.ini);
        EXPECT_NE(AIL_install_DIG_INI(&driver), 0) << c.ini;
        EXPECT_EQ(driver, nullptr) << c.ini;
    }
    // The settings written next are good, so this failure can come only from the library being
    // down.
    AIL_shutdown();
    Write("DIG.INI", "OUTPUT = WAV\n");
    EXPECT_NE(AIL_install_DIG_INI(&driver), 0) << "library not started";
}

TEST_F(DigWav, EnvironmentChoosesTheWavOutputWhateverTheFileSays)
{
    std::filesystem::remove("DIG.INI");
    // The rate read back below shows that the lower-case file name was found and its other
    // settings kept, although the environment overrides its output.
    Write("dig.ini", "output = none\nrate = 11025\n");
    setenv("ENGINE_AUDIO_WAV", "env.wav", 1);
    dword result = AIL_install_DIG_INI(&driver);
    // Cleared before the assertion, which would leave the test at once and let the variable reach
    // later tests.
    unsetenv("ENGINE_AUDIO_WAV");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(AIL_digital_rate(driver), 11025);
    AIL_advance(2);
    AIL_uninstall_DIG_driver(driver);
    Wav w = Read_Wav(Read("env.wav"));
    EXPECT_EQ(w.rate, 11025);
    // Two ticks at 11025 Hz are 220.5 frames, of which 220 are written.
    EXPECT_EQ(w.Frames(), 220u);
}

// SDL's dummy driver (as the tests run) stands in for a device: the mix goes on in real time.
TEST_F(TempCwd, DeviceOutputPlaysAShortSampleToItsEnd)
{
    AIL_startup_reg();
    HDIGDRIVER driver;
    // No DIG.INI is written in this test, so the default output, the device, is used.
    ASSERT_EQ(AIL_install_DIG_INI(&driver), 0);
    EXPECT_GT(AIL_digital_rate(driver), 0);
    HSAMPLE h = AIL_allocate_sample_handle(driver);
    std::vector<ubyte> blip(551, 0xC0);
    AIL_init_sample(h);
    AIL_set_sample_address(h, blip.data(), (udword)blip.size());
    AIL_start_sample(h);
    // The deadline keeps a mixer that makes no progress from hanging the test; the status check
    // after the loop then fails.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (AIL_sample_status(h) == SMP_PLAYING && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(AIL_sample_status(h), SMP_DONE);
    AIL_shutdown();
    EXPECT_EQ(AIL_sample_status(h), SMP_FREE);
}

// The device's mixer runs on its own thread while the caller swaps data in and frees what it
// gave at once; under the sanitizers a mix that read the caller's memory would be caught.
TEST_F(TempCwd, DataSwappedWhileTheDeviceMixesIsNeverReadAfterItsCall)
{
    AIL_startup_reg();
    HDIGDRIVER driver;
    ASSERT_EQ(AIL_install_DIG_INI(&driver), 0);
    HSAMPLE plain = AIL_allocate_sample_handle(driver);
    HSAMPLE stream = AIL_allocate_sample_handle(driver);
    AIL_init_sample(stream);
    AIL_set_sample_type(stream, AIL_FORMAT_16BIT_MONO, AIL_PCM_SIGNED);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int swaps = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        // The size runs from 64 to 575 bytes and changes with each pass, so the handles keep
        // getting blocks of a new length, odd ones included, even on the 16-bit stream.
        std::vector<ubyte>* data = new std::vector<ubyte>(64 + swaps % 512, (ubyte)swaps);
        AIL_set_sample_address(plain, data->data(), (udword)data->size());
        AIL_set_sample_loop_count(plain, 0);
        AIL_start_sample(plain);
        dword ready = AIL_sample_buffer_ready(stream);
        // -1 means both stream buffers are still waiting to be played, so this pass leaves the
        // stream alone.
        if (ready != -1)
            AIL_load_sample_buffer(stream, ready, data->data(), (udword)data->size());
        AIL_set_sample_pan(plain, swaps % 128);
        delete data;
        swaps++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Shows that the loop really ran alongside the mixer: 100 passes in 300 ms leave 3 ms for
    // each.
    EXPECT_GT(swaps, 100);
    EXPECT_EQ(AIL_sample_status(plain), SMP_PLAYING);
    AIL_shutdown();
}

// With no driver SDL can start (as with no sound server), the dummy driver stands in.
TEST_F(TempCwd, DeviceOutputFallsBackToTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AIL_startup_reg();
    HDIGDRIVER driver;
    dword result = AIL_install_DIG_INI(&driver);
    // Put back before the assertion can leave the test, so that later tests do not start with a
    // driver name that does not exist.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(result, 0);
    EXPECT_GT(AIL_digital_rate(driver), 0);
    EXPECT_NE(AIL_allocate_sample_handle(driver), nullptr);
    AIL_shutdown();
}

} // namespace
