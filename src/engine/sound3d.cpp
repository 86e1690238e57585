// Positional sound. Channels are touched only from the main loop; the library mixes copies of
// the samples on its own thread. Products of coordinates, volumes and priorities are formed
// at 64 bits so far sources and large priorities give the values the 32-bit formulas give
// where those fit, and saturate where they would not.
#include "engine/sound3d.h"

#include "devices/timer.h"
#include "engine/groups.h"
#include "services/resource.h"
#include "services/safe.h"

Sound* g_soundChannels = nullptr;
dword g_soundNumChannels = 8;
bool g_soundEnabled = false;
HDIGDRIVER g_soundDriver = nullptr;
// Borrowed, not copied: the transform must outlive its use here. While it is null no positional
// sound starts, and running ones keep their last settings.
Transform* g_soundMicToWorld = nullptr;
dword g_soundFadeConst = 1024;
dword g_soundPanConst = 4;
dword g_soundDopplerConst = 8;

// Two halves of the stream: one can be refilled while the other plays.
ubyte* g_soundBuf[2] = {nullptr, nullptr};
dword g_sampleBufSize = 0;
// The channel reserved for the stream, or null. Sound_Find_Channel passes over it, so priority
// cannot take it away.
Sound* g_bufChannel = nullptr;
FILE* g_soundFP = nullptr;
// The same file as g_soundFP, kept for rewinding. It stays the caller's and is not closed here.
FILE* g_soundStartFP = nullptr;
long g_soundStartPos = 0;
dword g_soundFileSize = 0;
dword g_soundFileLeft = 0;
bool g_soundLoopFlag = false;
dword g_bufSize = 0;

namespace {

constexpr dword STREAM_RATE = 22050;
constexpr dword STREAM_PRIORITY = 255;
constexpr dword PLAIN_RATE = 11025;
constexpr dword PLAIN_PRIORITY = 127;
constexpr dword FULL_VOLUME = 127;
constexpr dword PAN_CENTRE = 64;
constexpr dword SHUTDOWN_TICKS = 20;

dword Saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (dword)v);
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The listener-relative position: x to the listener's right, z along its view.
struct Relative
{
    int64_t x, y, z;
    Scalar dist;
};

// Approx_Length at 64 bits: the longest component and a quarter of the other two.
Scalar Approx_Length64(int64_t x, int64_t y, int64_t z)
{
    int64_t a = Abs64(x), b = Abs64(y), c = Abs64(z), t;
    if (a < b)
    {
        t = a;
        a = b;
        b = t;
    }
    if (a < c)
    {
        t = a;
        a = c;
        c = t;
    }
    // For (30, 40, 0) this gives 40 + 30 / 4 = 47, where the true length is 50.
    return Saturate(a + (b + c) / 4);
}

Relative Listener_Relative(const Group* g)
{
    // Callers must have made sure that a listener is set.
    const Transform& m = *g_soundMicToWorld;
    int64_t d[3] = {(int64_t)g->toWorld.t.x - m.t.x, (int64_t)g->toWorld.t.y - m.t.y,
                    (int64_t)g->toWorld.t.z - m.t.z};
    int64_t q[3];
    // Each axis is the dot product of the offset with one row of the listener's matrix, which
    // takes a world offset into the listener's own axes.
    for (int i = 0; i < 3; i++)
        q[i] = (d[0] * m.m[3 * i] + d[1] * m.m[3 * i + 1] + d[2] * m.m[3 * i + 2]) >> UNIT_SHIFT;
    return Relative{q[0], q[1], q[2], Approx_Length64(q[0], q[1], q[2])};
}

dword Pan_Pos64(int64_t x, int64_t z)
{
    // A zero z would divide by zero, so it counts as 1. The absolute value makes a source behind
    // the listener pan to the same side as one in front. With a pan constant of 4, x = 50 and z =
    // 100 give a ratio of 128 and a position of 128 / 4 + 64 = 96.
    int64_t ratio = z == 0 ? 256 * x : (256 * x) / Abs64(z);
    return Saturate(ratio / g_soundPanConst + 64);
}

// A positional sound is known by its group; the stream and plain samples have none and rely on
// busy.
bool Occupied(const Sound* s) { return s->srcGroup || s->busy; }

// Ends the channel's sample and frees the channel: the group stops sounding, the sample's
// resource is unlocked and the callback runs once.
void Release(Sound* s)
{
    AIL_end_sample(s->ailHandle);
    if (s->srcGroup)
        s->srcGroup->flags &= ~GROUP_SOUNDING;
    s->srcGroup = nullptr;
    s->busy = false;
    // The stream has no resource and leaves this at 0, so there is nothing to unlock.
    if (s->soundResource > 0)
        Resource_Unlock(s->soundResource);
    s->soundResource = 0;
    s->sample = nullptr;
    if (s == g_bufChannel)
        g_bufChannel = nullptr;
    // The callback is copied out and cleared before it runs, so it cannot run twice for one sound
    // and it finds the channel already free.
    CallBackFunc fn = s->callBackFn;
    void* data = s->callBackData;
    s->callBackFn = nullptr;
    s->callBackData = nullptr;
    if (fn)
        fn(data);
}

// Fetches, locks and measures the sample of resource r on the channel.
void Take_Sample(Sound* s, Resource r)
{
    // The number is kept on the channel because Release needs it to undo the lock taken below.
    s->soundResource = r;
    s->sample = static_cast<ubyte*>(Resource_Get(r, RES_UNTYPED, "Untyped"));
    Resource_Lock(r);
    s->length = g_resData[r].size;
}

// Starts the stream's file over from where its data began.
void Stream_Rewind()
{
    g_soundFP = g_soundStartFP;
    fseek(g_soundFP, g_soundStartPos, SEEK_SET);
    g_soundFileLeft = g_soundFileSize;
}

void Stream_Update()
{
    Sound* s = g_bufChannel;
    // Rewinding comes before the refill, so a looping stream goes on with the start of its data in
    // the same call. A looping stream of size 0 loads nothing and holds its channel until it is
    // stopped.
    if (g_soundFileLeft <= 0 && g_soundLoopFlag)
        Stream_Rewind();
    // The result is the index of the half that wants data, or -1 when neither does. At most one
    // half is filled per call.
    dword ready = AIL_sample_buffer_ready(s->ailHandle);
    if (ready != -1 && g_soundFileLeft > 0)
    {
        // With buffers of 16384 bytes, a file of 40000 is read as 16384, 16384 and 7232.
        dword chunk = g_soundFileLeft < g_sampleBufSize ? g_soundFileLeft : g_sampleBufSize;
        size_t got = fread(g_soundBuf[ready], 1, chunk, g_soundFP);
        g_bufSize = (dword)got;
        if (got > 0)
            AIL_load_sample_buffer(s->ailHandle, ready, g_soundBuf[ready], g_bufSize);
        // A file shorter than it was said to be ends where its data does.
        g_soundFileLeft = (dword)got < chunk ? 0 : g_soundFileLeft - chunk;
    }
    // Without a loop the stream ends once everything read has been played.
    if (g_soundFileLeft <= 0 && !g_soundLoopFlag && AIL_sample_status(s->ailHandle) != SMP_PLAYING)
        Release(s);
}

} // namespace

void Sound_Startup()
{
    // The table is made before the driver is tried, so Sound_Shutdown has the same things to free
    // whether or not sound came up.
    g_soundChannels = static_cast<Sound*>(Safe_Malloc(sizeof(Sound) * g_soundNumChannels));
    for (dword i = 0; i < g_soundNumChannels; i++)
        g_soundChannels[i] = Sound{};
    g_soundEnabled = false;
    g_soundDriver = nullptr;
    g_soundMicToWorld = nullptr;
    g_bufChannel = nullptr;
    g_soundBuf[0] = g_soundBuf[1] = nullptr;

    // 8, 9 and 7 are kept by the library but change nothing in its mix.
    AIL_set_preference(8, 0);
    AIL_set_preference(9, 1);
    AIL_set_preference(7, 0);
    AIL_set_preference(AIL_PREF_HANDLES, g_soundNumChannels);
    AIL_set_preference(AIL_PREF_MASTER_VOLUME, 100);
    AIL_set_preference(AIL_PREF_DEFAULT_VOLUME, 100);
    AIL_set_preference(AIL_PREF_DEFAULT_RATE, 11025);
    AIL_set_preference(AIL_PREF_SERVICE_RATE, 100);
    // Without a driver g_soundEnabled stays false, and the functions that start, stop or update
    // sounds return at once.
    if (AIL_install_DIG_INI(&g_soundDriver) != 0)
        return;

    for (dword i = 0; i < g_soundNumChannels; i++)
        g_soundChannels[i].ailHandle = AIL_allocate_sample_handle(g_soundDriver);
    g_soundEnabled = true;
    g_soundFadeConst = 1024;
    g_soundPanConst = 4;
    g_soundDopplerConst = 8;
    g_sampleBufSize = AIL_minimum_sample_buffer_size(g_soundDriver, STREAM_RATE, 1);
    // At least 16384 bytes, which is 8192 samples of 16 bits or about 0.37 seconds at the stream's
    // rate. Refills come from the main loop, so this is the slack it has between updates.
    if (g_sampleBufSize < 16384)
        g_sampleBufSize = 16384;
    g_soundBuf[0] = static_cast<ubyte*>(Safe_Malloc(g_sampleBufSize));
    g_soundBuf[1] = static_cast<ubyte*>(Safe_Malloc(g_sampleBufSize));
}

void Sound_Shutdown()
{
    if (g_soundEnabled)
    {
        bool ended = false;
        for (dword i = 0; i < g_soundNumChannels; i++)
        {
            if (Occupied(&g_soundChannels[i]))
            {
                // Callbacks still run here, so what they use must outlive the shutdown.
                Release(&g_soundChannels[i]);
                ended = true;
            }
        }
        // Lets the ended samples fade out of the mix.
        if (ended)
            Timer_Wait(SHUTDOWN_TICKS);
        // No handle may be left to read the channels or the buffers freed below.
        for (dword i = 0; i < g_soundNumChannels; i++)
        {
            AIL_end_sample(g_soundChannels[i].ailHandle);
            AIL_release_sample_handle(g_soundChannels[i].ailHandle);
        }
        g_soundEnabled = false;
    }
    Safe_Free(g_soundChannels);
    Safe_Free(g_soundBuf[0]);
    Safe_Free(g_soundBuf[1]);
    g_soundChannels = nullptr;
    g_soundBuf[0] = g_soundBuf[1] = nullptr;
    g_bufChannel = nullptr;
    g_soundMicToWorld = nullptr;
}

void Sound_Set_Listener(Transform* toWorld) { g_soundMicToWorld = toWorld; }

dword Sound_Volume(dword volume, dword dist)
{
    // At no distance the sound is at full volume, whatever the source's own volume, and the
    // division is avoided.
    if (dist == 0)
        return 127;
    // With a fade constant of 1024, volume 100 gives 50 at distance 2048; at distance 512 it would
    // give 200 and is capped at 127.
    int64_t v = (int64_t)g_soundFadeConst * volume / dist;
    return v < 127 ? (dword)v : 127;
}

dword Sound_Priority(dword volume, dword dist, dword priority)
{
    if (dist == 0)
        return 0;
    // This comes to 16 * volume * priority / dist: volume 50, priority 10 and distance 100 give
    // 80. Sound_Start and Sound_Update pass a volume already faded by distance, so distance counts
    // twice.
    return Saturate((int64_t)1024 * volume * priority / ((int64_t)64 * dist));
}

dword Sound_Doppler_Pitch(dword dist, dword pitch)
{
    // A positive dist raises the pitch: 100 with a constant of 8 adds 200, so 11025 becomes 11225.
    // The result is held between 5000 and 44000.
    int64_t p = (int64_t)pitch + (int64_t)16 * dist / g_soundDopplerConst;
    return p < 5000 ? 5000 : (p > 44000 ? 44000 : (dword)p);
}

dword Sound_Pan_Pos(Vec* vec) { return Pan_Pos64(vec->x, vec->z); }

dword Sound_Find_Channel(dword priority)
{
    // Stays -1 when no channel can be had. A channel returned may still be occupied, so the caller
    // has to release it before use.
    dword lowest = -1;
    for (dword i = (dword)g_soundNumChannels - 1; i >= 0; i--)
    {
        Sound* s = &g_soundChannels[i];
        if (s == g_bufChannel)
            continue;
        if (!Occupied(s))
            return i;
        // Only a strictly lower priority gives way, and among equals the first one met, the
        // highest index, is kept. With channels at 50, 20 and 20, a request of 30 gets channel 2.
        if (s->priority < priority &&
            (lowest == -1 || s->priority < g_soundChannels[lowest].priority))
            lowest = i;
    }
    return lowest;
}

void Sound_Play(Sound* s)
{
    HSAMPLE h = s->ailHandle;
    // Initialising resets the handle, so the format and all settings must follow it and the start
    // must come last.
    AIL_init_sample(h);
    AIL_set_sample_type(h, AIL_FORMAT_8BIT_MONO, 0);
    AIL_set_sample_address(h, s->sample, s->length);
    AIL_set_sample_playback_rate(h, s->pitch);
    AIL_set_sample_pan(h, s->panPos);
    AIL_set_sample_volume(h, s->volume);
    AIL_set_sample_loop_count(h, s->loop);
    AIL_start_sample(h);
}

bool Sound_Start(Group* g, dword loop, CallBackFunc callBack, void* data)
{
    // A number outside the table is refused before anything is fetched.
    if (!g || !g_soundEnabled || g->sound <= 0 || !g_soundMicToWorld || g->sound >= g_numResources)
        return false;
    Relative q = Listener_Relative(g);
    dword volume = Sound_Volume(g->volume, q.dist);
    dword priority = Sound_Priority(volume, q.dist, g->priority);
    dword channel = Sound_Find_Channel(priority);
    // Nothing has been changed yet, so a refused sound leaves the group and the running channels
    // as they were.
    if (channel == -1)
        return false;
    Sound* s = &g_soundChannels[channel];
    if (Occupied(s))
        Release(s);
    // The channel keeps a plain pointer that Sound_Update reads later, so the group must be
    // stopped before it is freed.
    s->srcGroup = g;
    g->flags |= GROUP_SOUNDING;
    Take_Sample(s, g->sound);
    s->loop = loop;
    s->volume = volume;
    s->pitch = g->pitch;
    s->panPos = Pan_Pos64(q.x, q.z);
    s->priority = priority;
    s->lastDist = q.dist;
    s->callBackFn = callBack;
    s->callBackData = data;
    Sound_Play(s);
    return true;
}

void Sound_Stop(Group* g)
{
    if (!g_soundEnabled || !g)
        return;
    // The search goes on past a match, since repeated starts can give one group several channels.
    for (dword i = (dword)g_soundNumChannels - 1; i >= 0; i--)
    {
        if (g_soundChannels[i].srcGroup == g)
            Release(&g_soundChannels[i]);
    }
}

void Sound_Update(Sound* s)
{
    // The caller must have checked both the channel's group and the listener, as neither is tested
    // here.
    const Group* g = s->srcGroup;
    Relative q = Listener_Relative(g);
    s->volume = Sound_Volume(g->volume, q.dist);
    s->pitch = g->pitch;
    s->panPos = Pan_Pos64(q.x, q.z);
    // Refreshed along with the volume, so a source that has moved away becomes easier to displace.
    s->priority = Sound_Priority(s->volume, q.dist, g->priority);
    s->lastDist = q.dist;
    AIL_set_sample_playback_rate(s->ailHandle, s->pitch);
    AIL_set_sample_pan(s->ailHandle, s->panPos);
    AIL_set_sample_volume(s->ailHandle, s->volume);
}

void Sound_Update_All()
{
    if (!g_soundEnabled)
        return;
    for (dword i = 0; i < g_soundNumChannels; i++)
    {
        Sound* s = &g_soundChannels[i];
        // The stream is left to Stream_Update: it is not playing before its first buffer arrives,
        // which must not be taken for its end.
        if (s == g_bufChannel || !Occupied(s))
            continue;
        switch (AIL_sample_status(s->ailHandle))
        {
        case SMP_PLAYING:
            // A plain sample has no position to follow.
            if (s->srcGroup && g_soundMicToWorld)
                Sound_Update(s);
            break;
        // Finished sounds are noticed here, so their callbacks run in the main loop at the next
        // update and not at the moment the sample ends.
        case SMP_DONE:
            Release(s);
            break;
        // A channel in use must have a handle in use; anything else means the bookkeeping is
        // broken.
        case SMP_FREE:
            Safe_Abort("Sound_Update_All : Channel %d in use returned SMP_FREE\n", i);
        default:
            break;
        }
    }
    if (g_bufChannel)
        Stream_Update();
}

void Sound_Retire(Sound* s)
{
    // Acts on positional sounds alone, since the stream and plain samples have no group.
    if (s && s->srcGroup)
        Release(s);
}

bool Sound_Start_Buffered(FILE* fp, dword fileSize, bool loopFlag)
{
    if (!g_soundEnabled || !fp || fileSize < 0)
        return false;
    // There is one stream at a time. The old one is ended first, which also frees its channel for
    // the search below.
    Sound_Stop_Buffered();
    // Positional priorities can exceed 255, so the stream is refused when every channel carries a
    // sound at or above that.
    dword channel = Sound_Find_Channel(STREAM_PRIORITY);
    if (channel == -1)
        return false;
    Sound* s = &g_soundChannels[channel];
    if (Occupied(s))
        Release(s);
    g_bufChannel = s;
    s->busy = true;
    s->priority = STREAM_PRIORITY;
    s->pitch = STREAM_RATE;
    // Music plays as it was recorded, whatever a positional sound left on the channel.
    s->volume = FULL_VOLUME;
    s->panPos = PAN_CENTRE;
    HSAMPLE h = s->ailHandle;
    AIL_init_sample(h);
    AIL_set_sample_type(h, AIL_FORMAT_16BIT_MONO, AIL_PCM_SIGNED);
    AIL_set_sample_playback_rate(h, STREAM_RATE);
    AIL_set_sample_pan(h, s->panPos);
    AIL_set_sample_volume(h, s->volume);
    // Nothing is read yet: the first buffer is filled by the next Sound_Update_All, and the file
    // must stay open for as long as the stream runs.
    g_soundFileSize = g_soundFileLeft = fileSize;
    g_soundFP = g_soundStartFP = fp;
    // The data starts where the caller left the file, so a header already read is not played,
    // either now or after a rewind.
    g_soundStartPos = ftell(fp);
    if (g_soundStartPos < 0)
        g_soundStartPos = 0;
    g_bufSize = g_sampleBufSize;
    g_soundLoopFlag = loopFlag;
    return true;
}

bool Sound_Stop_Buffered()
{
    if (!g_soundEnabled || !g_bufChannel)
        return false;
    Release(g_bufChannel);
    return true;
}

bool Sound_Play_8Bit_11kHz_Mono(const char* filename, dword loop)
{
    if (!g_soundEnabled || !filename || !*filename)
        return false;
    dword channel = Sound_Find_Channel(PLAIN_PRIORITY);
    if (channel == -1)
        return false;
    Sound* s = &g_soundChannels[channel];
    if (Occupied(s))
        Release(s);
    s->volume = FULL_VOLUME;
    s->priority = PLAIN_PRIORITY;
    s->loop = loop;
    // Without a group Sound_Update_All leaves volume, pitch and pan as they are set here.
    s->srcGroup = nullptr;
    // Busy until it ends, so no sound takes the channel as a free one meanwhile.
    s->busy = true;
    s->pitch = PLAIN_RATE;
    s->panPos = PAN_CENTRE;
    s->lastDist = 0;
    Take_Sample(s, Resource_Add(filename));
    Sound_Play(s);
    return true;
}

void Sound_Stop_8Bit_11kHz_Mono(Sound* s)
{
    // The stream is refused because it ends through Sound_Stop_Buffered. A positional sound on the
    // channel would be ended too.
    if (!g_soundEnabled || !s || s == g_bufChannel || !Occupied(s))
        return;
    Release(s);
}
