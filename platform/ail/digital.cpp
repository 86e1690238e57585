// The digital driver. Sample data is copied into the driver's own buffers on the caller's
// thread; the mixer (the SDL audio callback, or a timer of the library for a WAV output) and
// the caller share one lock, which the caller holds only to swap buffers and store values, and
// never while it allocates, copies or frees, so the mixer never waits long. In a browser page
// the device is the page's Web Audio output, which calls Web_Audio_Mix for its data.
#include "platform/ail/digital.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <SDL.h>
#include <dlfcn.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/ail/ail.h"
#include "platform/ail/digini.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/outfile.h"
#include "platform/pc/pcsys.h"

struct DigSample
{
    // The driver's own copy of the data: the caller's memory is never read after the call.
    struct Buffer
    {
        ubyte* data;
        udword size;
        bool full; // holds data not yet played
    };

    bool allocated;
    dword status;
    dword format;
    dword flags;
    dword rate;
    dword volume;
    dword pan;
    dword loopCount;
    dword loopsLeft;
    bool streamed; // fed through the two buffers rather than one address
    Buffer buffer[2];
    int playing;    // the buffer being played
    int lastLoaded; // a stream's buffer loaded last: the other one takes the next data
    uint64_t pos;   // in samples of the playing buffer, 16 fraction bits
};

struct DigDriver
{
    bool installed;
    DigOutput output;
    dword rate;
    dword frames; // frames the output takes at a time
#ifdef __EMSCRIPTEN__
    bool device;
#else
    SDL_AudioDeviceID device;
#endif
    FILE* wav;
    char wavName[DIG_INI_FILE_SIZE];
    char wavTemp[DIG_INI_FILE_SIZE + 4];
    uint64_t wavFrames; // frames written
    uint64_t ticks;     // mixing passes of a WAV output
    HTIMER timer;
    dword handles;
    dword master;
};

namespace {

constexpr dword MAX_RATE = 1048576;
constexpr int64_t FULL_GAIN = 127 * 127 * 127; // volume, pan and master each 0..127
constexpr dword MIX_CHUNK = 1024;              // frames mixed at a time

// Every record here is trivially destructible, so a shutdown at exit finds them intact
// whatever order the program's statics go in.
dword g_prefs[AIL_NUM_PREFS] = {100, 11025, 0, 100, 8, 100, 0, 0, 0, 0};
DigSample g_samples[AIL_MAX_HANDLES];
DigDriver g_driver;
std::mutex g_mixLock;
int64_t g_acc[2 * MIX_CHUNK];
int16_t g_out[2 * MIX_CHUNK];

dword Clamp(dword v, dword lo, dword hi) { return v < lo ? lo : (v > hi ? hi : v); }

dword Service_Rate() { return Clamp(g_prefs[AIL_PREF_SERVICE_RATE], 1, 1000); }

// Call under the mix lock.
DigSample* Get(HSAMPLE s)
{
    if (s < g_samples || s >= g_samples + AIL_MAX_HANDLES || !s->allocated)
        return nullptr;
    return s;
}

// Checks a handle before copying, outside the lock; the copy goes in only if it still holds.
bool Valid(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    return Get(s) != nullptr;
}

DigSample::Buffer Copy(const void* from, udword size)
{
    DigSample::Buffer b{};
    if (from && size > 0)
    {
        b.data = static_cast<ubyte*>(malloc(size));
        if (b.data)
        {
            memcpy(b.data, from, size);
            b.size = size;
        }
    }
    return b;
}

// Data taken out of a handle under the lock, freed once the lock is let go.
struct Retired
{
    ubyte* data[3] = {};
    int n = 0;
    void Take(DigSample::Buffer& b)
    {
        data[n++] = b.data;
        b = DigSample::Buffer{};
    }
    ~Retired()
    {
        for (int i = 0; i < n; i++)
            free(data[i]);
    }
};

void Fresh(DigSample* v)
{
    *v = DigSample{};
    v->allocated = true;
    v->status = SMP_DONE;
    v->rate = Clamp(g_prefs[AIL_PREF_DEFAULT_RATE], 1, MAX_RATE);
    v->volume = Clamp(g_prefs[AIL_PREF_DEFAULT_VOLUME], 0, 127);
    v->pan = 64;
    v->loopCount = 1;
    v->lastLoaded = 1;
}

udword Count(const DigSample& v, const DigSample::Buffer& b)
{
    return (v.format & 1) ? b.size / 2 : b.size;
}

// Sample i of a buffer as signed 16 bits.
int32_t Fetch(const DigSample& v, const DigSample::Buffer& b, udword i)
{
    bool isSigned = v.flags & AIL_PCM_SIGNED;
    if (v.format & 1)
    {
        int32_t raw = b.data[2 * i] | (b.data[2 * i + 1] << 8);
        return isSigned ? (int16_t)raw : raw - 32768;
    }
    return isSigned ? (int8_t)b.data[i] * 256 : (b.data[i] - 128) * 256;
}

// Left and right factors 0..127 of a pan: the centre plays both sides in full, and moving
// to one side fades the other out.
void Pan_Gains(dword pan, int64_t* left, int64_t* right)
{
    *left = pan <= 64 ? 127 : (127 - pan) * 127 / 63;
    *right = pan >= 64 ? 127 : pan * 127 / 64;
}

// The playing data ran out: a plain sample loops or finishes, a stream goes on with its
// other buffer. False when the handle stopped playing.
bool Data_End(DigSample& v)
{
    if (!v.streamed)
    {
        if (Count(v, v.buffer[0]) > 0 && (v.loopCount == 0 || --v.loopsLeft > 0))
            return true;
        v.status = SMP_DONE;
        return false;
    }
    v.buffer[v.playing].full = false;
    v.playing ^= 1;
    if (v.buffer[v.playing].full)
        return true;
    v.status = SMP_DONE;
    return false;
}

// Moves past the end of the playing data as often as the position lies beyond it, so the
// status turns at the frame the data ends. False when the handle stopped playing.
bool Settle(DigSample& v)
{
    udword n;
    while ((v.pos >> 16) >= (n = Count(v, v.buffer[v.playing])))
    {
        v.pos = n > 0 ? v.pos - ((uint64_t)n << 16) : 0;
        if (!Data_End(v))
            return false;
    }
    return true;
}

// Adds `frames` frames of one handle to the accumulator: linear interpolation between the
// samples around the position, volume, pan and the master volume as factors of 127.
void Mix_Sample(DigSample& v, int64_t* acc, dword frames, dword outRate)
{
    int64_t panL, panR;
    Pan_Gains(v.pan, &panL, &panR);
    int64_t gainL = v.volume * panL * g_driver.master;
    int64_t gainR = v.volume * panR * g_driver.master;
    uint64_t step = ((uint64_t)v.rate << 16) / outRate;
    if (!Settle(v))
        return;
    for (dword f = 0; f < frames; f++)
    {
        const DigSample::Buffer& b = v.buffer[v.playing];
        udword n = Count(v, b);
        udword i = (udword)(v.pos >> 16);
        int32_t a = Fetch(v, b, i);
        int32_t c = i + 1 < n ? Fetch(v, b, i + 1) : a;
        int32_t s = a + (int32_t)(((int64_t)(c - a) * (int64_t)(v.pos & 0xFFFF)) >> 16);
        acc[2 * f] += s * gainL;
        acc[2 * f + 1] += s * gainR;
        v.pos += step;
        if (!Settle(v))
            return;
    }
}

// Mixes every playing handle into `out`: `frames` stereo frames of 16 bits, limited to the
// 16-bit range rather than wrapped.
void Mix(int16_t* out, dword frames)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    while (frames > 0)
    {
        dword n = frames < MIX_CHUNK ? frames : MIX_CHUNK;
        memset(g_acc, 0, sizeof(int64_t) * 2 * n);
        for (DigSample& v : g_samples)
        {
            if (v.allocated && v.status == SMP_PLAYING)
                Mix_Sample(v, g_acc, n, g_driver.rate);
        }
        for (dword i = 0; i < 2 * n; i++)
        {
            int64_t s = g_acc[i] / FULL_GAIN;
            out[i] = (int16_t)(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
        }
        out += 2 * n;
        frames -= n;
    }
}

#ifndef __EMSCRIPTEN__
void SDLCALL Device_Callback(void*, Uint8* stream, int len)
{
    Mix(reinterpret_cast<int16_t*>(stream), (dword)len / 4);
}
#endif

void Put32(ubyte* p, udword v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (ubyte)(v >> (8 * i));
}

constexpr int WAV_HEADER = 44;

void Wav_Header(ubyte* h, dword rate, uint64_t frames)
{
    udword data = (udword)(frames * 4);
    memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put32(h + 20, 1 | (2 << 16)); // PCM, two channels
    Put32(h + 24, rate);
    Put32(h + 28, rate * 4);
    Put32(h + 32, 4 | (16 << 16)); // 4 bytes a frame, 16 bits a sample
    memcpy(h + 36, "data", 4);
    Put32(h + 40, data);
}

// One mixing pass of a WAV output, run by the library's timer (under its lock): the frames
// due since the start, so n passes write exactly n * rate / service rate frames.
void Wav_Tick(udword)
{
    if (!g_driver.wav)
        return;
    g_driver.ticks++;
    uint64_t due = g_driver.ticks * g_driver.rate / Service_Rate();
    while (g_driver.wavFrames < due)
    {
        uint64_t left = due - g_driver.wavFrames;
        dword n = left < MIX_CHUNK ? (dword)left : MIX_CHUNK;
        Mix(g_out, n);
        fwrite(g_out, 4, n, g_driver.wav);
        g_driver.wavFrames += n;
    }
}

// Written under a temporary name and renamed when complete, so no half file is left.
bool Open_Wav(const char* name)
{
    snprintf(g_driver.wavName, sizeof g_driver.wavName, "%s", name);
    snprintf(g_driver.wavTemp, sizeof g_driver.wavTemp, "%s", Out_Temp(name).c_str());
    std::string why;
    if (!Out_Replaceable(name, &why))
    {
        fprintf(stderr, " ** WARNING ** %s: no sound\n", why.c_str());
        return false;
    }
    g_driver.wav = fopen(g_driver.wavTemp, "wb");
    if (!g_driver.wav)
    {
        fprintf(stderr, " ** WARNING ** cannot write \"%s\": no sound\n", g_driver.wavTemp);
        return false;
    }
    ubyte header[WAV_HEADER];
    Wav_Header(header, g_driver.rate, 0);
    fwrite(header, 1, sizeof header, g_driver.wav);
    g_driver.wavFrames = 0;
    g_driver.ticks = 0;
    g_driver.timer = AIL_register_timer(Wav_Tick);
    if (g_driver.timer < 0)
    {
        fclose(g_driver.wav);
        g_driver.wav = nullptr;
        remove(g_driver.wavTemp);
        return false;
    }
    AIL_set_timer_frequency(g_driver.timer, Service_Rate());
    AIL_start_timer(g_driver.timer);
    return true;
}

void Close_Wav()
{
    // Under the library's lock no mixing pass is under way or can start.
    AIL_lock();
    if (g_driver.timer >= 0)
        AIL_release_timer_handle(g_driver.timer);
    g_driver.timer = -1;
    FILE* f = g_driver.wav;
    g_driver.wav = nullptr;
    AIL_unlock();
    if (!f)
        return;
    ubyte header[WAV_HEADER];
    Wav_Header(header, g_driver.rate, g_driver.wavFrames);
    bool ok = !ferror(f) && fseek(f, 0, SEEK_SET) == 0 && fwrite(header, 1, WAV_HEADER, f) == 44;
    int err = ok ? 0 : errno;
    ok = fclose(f) == 0 && ok;
    std::string why;
    if (Out_Commit(g_driver.wavName, ok, err, &why))
        printf("sound: wrote %s\n", g_driver.wavName);
    else
        fprintf(stderr, " ** WARNING ** %s\n", why.c_str());
}

#ifdef __EMSCRIPTEN__
// The page's side: Module.engineAudioOpen(rate) makes its output at that rate (or the nearest
// it can) and returns the rate, 0 without Web Audio; Module.engineAudioClose() ends it. The
// output starts on the first key or click, as browsers require, and mixes through
// Web_Audio_Mix from then on.
EM_JS(int, Web_Audio_Open, (int rate),
      { return Module.engineAudioOpen ? Module.engineAudioOpen(rate) : 0; });
EM_JS(void, Web_Audio_Close, (), {
    if (Module.engineAudioClose)
        Module.engineAudioClose();
});

bool Open_Device(const DigIni& ini)
{
    dword rate = Web_Audio_Open(ini.rate);
    if (rate <= 0)
    {
        fprintf(stderr, " ** WARNING ** the page has no audio output: no sound\n");
        return false;
    }
    g_driver.rate = Clamp(rate, 1, MAX_RATE);
    g_driver.frames = ini.buffer;
    g_driver.device = true;
    return true;
}

void Close_Device()
{
    if (!g_driver.device)
        return;
    Web_Audio_Close();
    g_driver.device = false;
}
#else
// With no sound card ALSA prints its own lines on the error output ("ALSA lib
// confmisc.c:855:(parse_card) cannot find card '0'", eight of them) before SDL gives up;
// the one line that helps is the program's. ALSA's error handler is silenced while SDL
// opens the device, through the same library SDL loads, and given back after.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void Alsa_Quiet(const char*, int, const char*, int, const char*, ...) {}

void Alsa_Silence(bool quiet)
{
    static void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa)
        return;
    auto set = (int (*)(AlsaErrorHandler))dlsym(alsa, "snd_lib_error_set_handler");
    if (set)
        set(quiet ? Alsa_Quiet : nullptr);
}

bool Try_Device_Quietly(const DigIni& ini);

bool Try_Device(const DigIni& ini)
{
    Alsa_Silence(true);
    bool opened = Try_Device_Quietly(ini);
    Alsa_Silence(false);
    return opened;
}

bool Try_Device_Quietly(const DigIni& ini)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = ini.rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = (Uint16)ini.buffer;
    want.callback = Device_Callback;
    g_driver.device =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (g_driver.device == 0)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    g_driver.rate = Clamp(have.freq, 1, MAX_RATE);
    g_driver.frames = have.samples > 0 ? have.samples : ini.buffer;
    return true;
}

// The host's audio device, or with no sound server SDL's dummy driver, which takes the mix
// at about the real pace and plays nothing.
bool Open_Device(const DigIni& ini)
{
    if (!Try_Device(ini))
    {
        // One line says sound is off and why; the run goes on at the same pace.
        char why[256];
        snprintf(why, sizeof why, "%s", SDL_GetError());
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        if (!Try_Device(ini))
        {
            fprintf(stderr,
                    " ** WARNING ** sound is off: no audio device (%s), nor SDL's "
                    "dummy driver (%s)\n",
                    why, SDL_GetError());
            return false;
        }
        fprintf(stderr,
                " ** WARNING ** sound is off: no audio device (%s); the program runs "
                "silently\n",
                why);
    }
    SDL_PauseAudioDevice(g_driver.device, 0);
    return true;
}

void Close_Device()
{
    if (g_driver.device == 0)
        return;
    // Waits for a running callback; after it the mixer never runs again.
    SDL_CloseAudioDevice(g_driver.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_driver.device = 0;
}
#endif

// "DIG.INI" of the current directory, in any letter case; none gives the defaults.
bool Read_Ini(DigIni* ini)
{
    Dig_Ini_Defaults(ini);
    FILE* f = Dos_Open("DIG.INI", "rb");
    if (!f)
        return true;
    static char text[DIG_INI_MAX_SIZE + 1];
    size_t len = fread(text, 1, sizeof text, f);
    Dos_Close(f);
    char error[160];
    if (!Dig_Ini_Parse(text, len, ini, error, sizeof error))
    {
        fprintf(stderr, " ** WARNING ** DIG.INI %s: no sound\n", error);
        return false;
    }
    return true;
}

} // namespace

dword AIL_set_preference(dword number, dword value)
{
    if (number < 0 || number >= (dword)AIL_NUM_PREFS)
        return -1;
    dword old = g_prefs[number];
    g_prefs[number] = value;
    return old;
}

dword AIL_preference(dword number)
{
    return number >= 0 && number < (dword)AIL_NUM_PREFS ? g_prefs[number] : -1;
}

dword AIL_install_DIG_INI(HDIGDRIVER* driver)
{
    *driver = nullptr;
    if (g_driver.installed)
    {
        *driver = &g_driver;
        return 0;
    }
    if (!AIL_started())
        return 1;
    DigIni ini;
    if (!Read_Ini(&ini))
        return 1;
    const char* wav = getenv("ENGINE_AUDIO_WAV");
    if (wav && *wav)
    {
        ini.output = DIG_OUTPUT_WAV;
        snprintf(ini.file, sizeof ini.file, "%s", wav);
    }
    if (ini.output == DIG_OUTPUT_NONE)
        return 1;
    g_driver = DigDriver{};
    g_driver.timer = -1;
    g_driver.rate = ini.rate;
    g_driver.frames = (ini.rate + Service_Rate() - 1) / Service_Rate();
    g_driver.handles = Clamp(g_prefs[AIL_PREF_HANDLES], 0, AIL_MAX_HANDLES);
    g_driver.master = Clamp(g_prefs[AIL_PREF_MASTER_VOLUME], 0, 127);
    for (DigSample& s : g_samples)
        s = DigSample{};
    bool open = ini.output == DIG_OUTPUT_WAV ? Open_Wav(ini.file) : Open_Device(ini);
    if (!open)
        return 1;
    g_driver.output = ini.output;
    g_driver.installed = true;
    Pc_Add_Release(Dig_Shutdown);
    *driver = &g_driver;
    return 0;
}

void AIL_uninstall_DIG_driver(HDIGDRIVER driver)
{
    if (driver != &g_driver || !g_driver.installed)
        return;
    // The output stops first, so no mix runs while the handles' data goes.
    Close_Device();
    Close_Wav();
    std::lock_guard<std::mutex> lock(g_mixLock);
    for (DigSample& s : g_samples)
    {
        free(s.buffer[0].data);
        free(s.buffer[1].data);
        s = DigSample{};
    }
    g_driver.installed = false;
}

void Dig_Shutdown() { AIL_uninstall_DIG_driver(&g_driver); }

#ifdef __EMSCRIPTEN__
// The page's output asks for `frames` stereo frames of 16 bits; silence without a driver.
extern "C" EMSCRIPTEN_KEEPALIVE void Web_Audio_Mix(int16_t* out, int frames)
{
    if (frames <= 0)
        return;
    if (!g_driver.installed || !g_driver.device)
        memset(out, 0, (size_t)frames * 4);
    else
        Mix(out, (dword)frames);
}
#endif

dword AIL_digital_rate(HDIGDRIVER driver)
{
    return driver == &g_driver && g_driver.installed ? g_driver.rate : 0;
}

HSAMPLE AIL_allocate_sample_handle(HDIGDRIVER driver)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (driver != &g_driver || !g_driver.installed)
        return nullptr;
    for (dword i = 0; i < g_driver.handles; i++)
    {
        if (!g_samples[i].allocated)
        {
            Fresh(&g_samples[i]);
            return &g_samples[i];
        }
    }
    return nullptr;
}

namespace {

// Lets the sample's buffers go (freed once the lock is left) and makes it a free record, or
// a fresh one still held.
void Reset_Sample(HSAMPLE s, bool held)
{
    Retired old;
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
    {
        old.Take(v->buffer[0]);
        old.Take(v->buffer[1]);
        if (held)
            Fresh(v);
        else
            *v = DigSample{};
    }
}

} // namespace

void AIL_release_sample_handle(HSAMPLE s) { Reset_Sample(s, false); }

void AIL_init_sample(HSAMPLE s) { Reset_Sample(s, true); }

void AIL_set_sample_type(HSAMPLE s, dword format, dword flags)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
    {
        v->format = format & 1;
        v->flags = flags;
    }
}

void AIL_set_sample_address(HSAMPLE s, const void* start, udword length)
{
    DigSample::Buffer data = Valid(s) ? Copy(start, length) : DigSample::Buffer{};
    Retired old;
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    if (!v)
    {
        old.Take(data);
        return;
    }
    old.Take(v->buffer[0]);
    old.Take(v->buffer[1]);
    v->buffer[0] = data;
    v->buffer[0].full = true;
    v->streamed = false;
    v->playing = 0;
    v->pos = 0;
}

void AIL_set_sample_playback_rate(HSAMPLE s, dword rate)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
        v->rate = Clamp(rate, 1, MAX_RATE);
}

void AIL_set_sample_volume(HSAMPLE s, dword volume)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
        v->volume = Clamp(volume, 0, 127);
}

void AIL_set_sample_pan(HSAMPLE s, dword pan)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
        v->pan = Clamp(pan, 0, 127);
}

void AIL_set_sample_loop_count(HSAMPLE s, dword count)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    if (DigSample* v = Get(s))
        v->loopCount = count < 0 ? 1 : count;
}

void AIL_start_sample(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    if (!v)
        return;
    v->pos = 0;
    v->loopsLeft = v->loopCount;
    bool data = v->streamed ? v->buffer[v->playing].full : Count(*v, v->buffer[0]) > 0;
    v->status = data ? SMP_PLAYING : SMP_DONE;
}

void AIL_end_sample(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    if (!v)
        return;
    v->status = SMP_DONE;
    // An ended stream drops what it had queued, so both buffers take data again.
    if (v->streamed)
    {
        v->buffer[0].full = false;
        v->buffer[1].full = false;
        v->lastLoaded = 1;
    }
}

dword AIL_sample_status(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    return v ? v->status : SMP_FREE;
}

dword AIL_sample_volume(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    return v ? v->volume : 0;
}

dword AIL_sample_pan(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    return v ? v->pan : 0;
}

dword AIL_sample_playback_rate(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    return v ? v->rate : 0;
}

dword AIL_minimum_sample_buffer_size(HDIGDRIVER driver, dword rate, dword format)
{
    if (driver != &g_driver || !g_driver.installed || rate <= 0)
        return 0;
    // Two of the output's takes, in samples of this rate, rounded up to whole 4 bytes.
    int64_t samples = ((int64_t)rate * g_driver.frames + g_driver.rate - 1) / g_driver.rate;
    int64_t bytes = 2 * samples * ((format & 1) ? 2 : 1);
    return (dword)((bytes + 3) & ~3);
}

dword AIL_sample_buffer_ready(HSAMPLE s)
{
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    if (!v)
        return -1;
    int next = v->lastLoaded ^ 1;
    return v->streamed && v->buffer[next].full ? -1 : next;
}

void AIL_load_sample_buffer(HSAMPLE s, dword index, const void* buffer, udword length)
{
    if (index != 0 && index != 1)
        return;
    DigSample::Buffer data = Valid(s) ? Copy(buffer, length) : DigSample::Buffer{};
    Retired old;
    std::lock_guard<std::mutex> lock(g_mixLock);
    DigSample* v = Get(s);
    if (!v)
    {
        old.Take(data);
        return;
    }
    if (!v->streamed)
    {
        // The first buffer turns the handle into a stream.
        old.Take(v->buffer[0]);
        old.Take(v->buffer[1]);
        v->streamed = true;
        v->status = SMP_DONE;
    }
    old.Take(v->buffer[index]);
    v->buffer[index] = data;
    v->buffer[index].full = Count(*v, data) > 0;
    v->lastLoaded = index;
    if (v->status != SMP_PLAYING && v->buffer[index].full)
    {
        v->playing = index;
        v->pos = 0;
        v->status = SMP_PLAYING;
    }
}
