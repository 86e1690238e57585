/*
 * Ends the process by abort or by exit: each path flushes the console, lets an installed hook
 * throw instead, then runs the registered release functions before the process ends.
 */
#include "platform/pc/pcsys.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
PcAbortHook g_abortHook = nullptr;
PcExitHook g_exitHook = nullptr;
PcCloseFilesFunc g_closeFiles = nullptr;
constexpr int MAX_RELEASE = 16;
PcReleaseFunc g_release[MAX_RELEASE];
int g_numRelease = 0;
} // namespace

void Pc_Set_Abort_Hook(PcAbortHook hook) { g_abortHook = hook; }

void Pc_Add_Release(PcReleaseFunc func)
{
    // Registering a function again keeps its first place in the release order, so it runs once per
    // release.
    for (int i = 0; i < g_numRelease; i++)
        if (g_release[i] == func)
            return;
    if (g_numRelease < MAX_RELEASE)
        g_release[g_numRelease++] = func;
}

void Pc_Release_Host()
{
    // Newest first, as the services came up in the other order.
    for (int i = g_numRelease - 1; i >= 0; i--)
        g_release[i]();
}

void Pc_Set_Close_Files(PcCloseFilesFunc func) { g_closeFiles = func; }

void Pc_Close_All_Files()
{
    if (g_closeFiles)
        g_closeFiles();
    fflush(stdout);
    fflush(stderr);
}

void Pc_Abort()
{
    fflush(stdout);
    // A hook that throws leaves here, before the message and the release.
    if (g_abortHook)
    {
        g_abortHook();
    }
    fputs("ABNORMAL TERMINATION\n", stdout);
    fflush(stdout);
    Pc_Release_Host();
    // Skips atexit handlers and static destructors and flushes no stdio buffers, hence the flush
    // above.
    _exit(255);
}

void Pc_Set_Exit_Hook(PcExitHook hook) { g_exitHook = hook; }

void Pc_Exit(int status)
{
    fflush(stdout);
    if (g_exitHook)
        g_exitHook(status);
    Pc_Release_Host();
    fflush(stdout);
    fflush(stderr);
    exit(status);
}
