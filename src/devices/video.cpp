#include "devices/video.h"

#include <atomic>
#include <cstring>

#include "devices/timer.h"
#include "platform/pc/host.h"
#include "services/args.h"
#include "services/callback.h"
#include "services/safe.h"

bool (*g_videoSetResolution)(dword xRes, dword yRes, udword option) = nullptr;
void (*g_videoPageFlip)() = nullptr;
void (*g_videoUnsetMode)() = nullptr;
void (*g_videoClearBuffer)(ubyte colour) = nullptr;
void (*g_viewRectClear)(ubyte colour, Rect* rect) = nullptr;

dword g_videoWidth = 0;
dword g_videoHeight = 0;
udword g_videoFrameCount = 0;
dword g_frameTime = 0;
dword g_lastCheckedTime = 0;
CallBack* g_videoVSyncCallBack = nullptr;

namespace {
dword Video_Is_Set() { return g_videoWidth != 0 || g_videoHeight != 0; }

// The monitor's own settings: "-shotDir" names a directory that receives a screenshot of
// every "-shotEvery"th shown frame, "-unpaced" shows frames as fast as they are drawn. The
// directory keeps its letter case, so its key is matched exactly.
void Video_Read_Settings()
{
    char dir[ARGS_TEXT_SIZE] = "";
    dword every = 1;
    dword unpaced = 0;
    Args_Get_Settings("-shotDir%S -shotEvery%d -unpaced%b", dir, &every, &unpaced);
    // An unquoted text runs to the end of the settings: the name ends with its line.
    dir[strcspn(dir, "\r\n")] = 0;
    for (size_t n = strlen(dir); n > 0 && (dir[n - 1] == ' ' || dir[n - 1] == '\t'); n--)
        dir[n - 1] = 0;
    if (dir[0])
        Host_Set_Shots(dir, every);
    if (unpaced)
        Host_Set_Paced(false);
}
} // namespace

void Video_Startup()
{
    g_videoWidth = 0;
    g_videoHeight = 0;
    g_videoFrameCount = 0;
    // The timer's start-up, which follows, zeroes the clock this counts from.
    g_lastCheckedTime = 0;
    g_videoVSyncCallBack = nullptr;
    // A fatal stop returns to text mode only when a mode is set.
    g_safeVideoSet = Video_Is_Set;
    Video_Read_Settings();
}

void Video_Shutdown()
{
    if (g_videoUnsetMode)
        g_videoUnsetMode();
    g_videoWidth = 0;
    g_videoHeight = 0;
    g_videoFrameCount = 0;
    CallBack_Retire_List(g_videoVSyncCallBack);
    g_videoVSyncCallBack = nullptr;
}

bool Video_Set_Resolution(udword xRes, udword yRes, udword option)
{
    if (g_videoUnsetMode)
        g_videoUnsetMode();
    if (!g_videoSetResolution)
        return false;
    Host_Set_Mode_Setting(true);
    bool ok = g_videoSetResolution((dword)xRes, (dword)yRes, option);
    Host_Set_Mode_Setting(false);
    g_videoWidth = ok ? (dword)xRes : 0;
    g_videoHeight = ok ? (dword)yRes : 0;
    return ok;
}

void Video_Unset_Mode()
{
    if (g_videoUnsetMode)
        g_videoUnsetMode();
}

void Video_Clear_Buffer(ubyte colour)
{
    if (g_videoClearBuffer)
        g_videoClearBuffer(colour);
}

void Video_Page_Flip()
{
    // The timer thread reads the count to measure the frame rate.
    udword count =
        std::atomic_ref<udword>(g_videoFrameCount).fetch_add(1, std::memory_order_relaxed) + 1;
    if (count % 32 == 0)
    {
        dword now = Timer_Time_Now();
        g_frameTime = Sub32(now, g_lastCheckedTime);
        g_lastCheckedTime = now;
    }
    if (g_videoPageFlip)
        g_videoPageFlip();
    CallBack_Call(g_videoVSyncCallBack);
}

void Video_VSync_CallBack(void (*func)(void*))
{
    CallBack_Add(func, nullptr, &g_videoVSyncCallBack);
}

void Video_VSync_CallBack_Cancel(void (*func)(void*))
{
    CallBack_Cancel(func, &g_videoVSyncCallBack);
}
