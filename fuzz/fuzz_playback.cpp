// Fuzzes the record file of input playback: any bytes are played frame by frame until the
// file ends, whole records only; the input is then live again with the file closed, or, when
// appending, recorded on to its end.
#include "devices/devices.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "fuzz/fuzz_harness.h"
#include "platform/ail/ail.h"
#include "services/callback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started)
    {
        Fuzz_Init();
        AIL_set_manual_clock(1);
        Devices_Startup();
        started = true;
    }
    const char* path = Fuzz_Path("fuzz.rec");
    Fuzz_Write(path, data, size);
    bool append = size > 0 && (data[0] & 1);
    if (!(append ? Append_Start(path) : Playback_Start(path)))
        __builtin_trap();
    size_t records = size / sizeof(PlaybackRecord);
    for (size_t f = 0; f < records; f++)
    {
        Video_Page_Flip();
        if (!g_playbackFn)
            __builtin_trap();
    }
    Video_Page_Flip();
    // Live again, or, appending, recording on: the flip list holds one of the two.
    CallBackFunc taker = append ? Record_Function : Keyboard_Swap;
    if (g_playbackFn || (!append && g_fp) || !CallBack_Find(taker, g_videoVSyncCallBack) ||
        CallBack_Find(Playback_Function, g_videoVSyncCallBack))
        __builtin_trap();
    if (append)
        Record_Stop();
    return 0;
}
