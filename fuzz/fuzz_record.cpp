// Fuzzes record files: the input is a "record.rec" of any length, played back frame by frame
// as the flip list would, alone and combined with the live keyboard. Each whole record is
// applied exactly as stored; a short tail is never applied, and at the end the live devices
// take over again with the last whole record's state kept.
#include <cstdlib>

#include "devices/devices.h"
#include "devices/keyboard.h"
#include "devices/mouse.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "fuzz/fuzz_harness.h"
#include "services/callback.h"

static void Start_Devices()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Devices_Startup();
}

static void Play(const uint8_t* data, size_t size, const char* file, bool combine)
{
    if (!(combine ? Playback_Combine_Start(file) : Playback_Start(file)))
        abort();
    void (*fn)(void*) = combine ? Playback_Combine_Function : Playback_Function;
    const size_t whole = size / sizeof(PlaybackRecord);
    PlaybackRecord last{};
    for (size_t frame = 0; frame <= whole; frame++)
    {
        if (!g_fp || !CallBack_Find(fn, g_videoVSyncCallBack))
            abort();
        fn(nullptr);
        if (frame < whole)
        {
            memcpy(&last, data + frame * sizeof last, sizeof last);
            if (!g_fp || g_lastKey != last.lastKey || g_mouseX != last.mouseX ||
                g_mouseY != last.mouseY || g_mouseButtons != last.mouseButtons)
                abort();
            for (int w = 0; w < KEY_VEC_WORDS; w++)
                if (combine ? (g_keyVec[w] & last.keyVec[w]) != last.keyVec[w]
                            : g_keyVec[w] != last.keyVec[w])
                    abort();
        }
        // Every query of the frame copes with whatever bits the record set.
        for (int key = 0; key < 256; key++)
        {
            Key_Down((ubyte)key);
            Key_Pressed((ubyte)key);
        }
    }
    // The short tail (or the end) handed the input back and kept the last whole state.
    if (g_fp || g_playbackFn || CallBack_Find(fn, g_videoVSyncCallBack) ||
        !CallBack_Find(Keyboard_Swap, g_videoVSyncCallBack) ||
        !CallBack_Find(Mouse_Update, g_videoVSyncCallBack))
        abort();
    if (whole &&
        (g_mouseX != last.mouseX || g_mouseY != last.mouseY || g_mouseButtons != last.mouseButtons))
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Init(Start_Devices);
    if (size > 64 * sizeof(PlaybackRecord))
        return 0;
    static const std::string file = Fuzz_Path("record.rec");
    Fuzz_Write(file.c_str(), data, size);
    Fuzz_Guard([&] {
        Play(data, size, file.c_str(), false);
        Play(data, size, file.c_str(), true);
    });
    return 0;
}
