/*
 * Failed allocations, explicit aborts and crash signals all funnel into Fatal, told apart by the
 * banner they pass. Fatal undoes what higher layers set up through the two hooks, either of which
 * may be null, then prints, closes the files and aborts. Debug and Fprint sit apart: they write
 * one formatted text to a file and return.
 */
#include "services/safe.h"

#include <cstdarg>
#include <cstdio>

#include "platform/pc/bios.h"
#include "platform/pc/dosfile.h"
#include "platform/pc/mem32.h"
#include "platform/pc/pcsys.h"

dword (*g_safeVideoSet)() = nullptr;
void (*g_safeDevicesShutdown)() = nullptr;

namespace {

const char BANNER_ENGINE[] = "----------------- Engine error --------------------------\n";
const char BANNER_USER[] = "----------------- Application error ---------------------\n";
const char BANNER_MALLOC[] = "----------------- Malloc failure ------------------------\n";
const char CLOSING[] = "---------------------------------------------------------\n";
static_assert(sizeof(BANNER_ENGINE) == 59 && sizeof(BANNER_USER) == 59 &&
              sizeof(BANNER_MALLOC) == 59 && sizeof(CLOSING) == 59);

// Set while a fatal stop runs: a second stop from inside the device shutdown goes straight
// to the end instead of shutting down again.
bool g_inFatal = false;

[[noreturn]] void Fatal(const char* banner, udword mallocSize, const char* fmt, va_list ap)
{
    char msg[SAFE_MSG_SIZE];
    // Formatted before the shutdown, while what the arguments point to is still intact; longer
    // text is cut to 143 characters plus the terminator.
    vsnprintf(msg, sizeof msg, fmt, ap);

    bool nested = g_inFatal;
    g_inFatal = true;
    if (!nested)
    {
        Safe_Mode();
        if (g_safeDevicesShutdown)
            g_safeDevicesShutdown();
    }
    printf("\n");
    printf("%s", banner);
    // Compares addresses, not text, so only the BANNER_MALLOC array itself brings up the size
    // line.
    if (banner == BANNER_MALLOC)
        printf("\nAttempting to malloc %u bytes\n\n", mallocSize);
    printf("%s", msg);
    printf("%s", CLOSING);
    Pc_Close_All_Files();
    // Cleared so that, should control leave Pc_Abort by a throw or a jump, the next stop shuts
    // down in full again.
    g_inFatal = false;
    Pc_Abort();
}

} // namespace

void Safe_Startup() {}

void Safe_Shutdown() {}

void* Safe_Malloc(udword size)
{
    void* p = Mem32_Alloc(size);
    if (!p)
        Safe_Abort("Malloc failed [size %u]\n", size);
    return p;
}

void* Safe_Msg_Malloc(udword size, const char* fmt, ...)
{
    void* p = Mem32_Alloc(size);
    if (!p)
    {
        va_list ap;
        va_start(ap, fmt);
        Fatal(BANNER_MALLOC, size, fmt, ap);
    }
    return p;
}

void Safe_Free(void* p) { Mem32_Free(p); }

void Safe_Abort(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Fatal(BANNER_ENGINE, 0, fmt, ap);
}

void Safe_User_Abort(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Fatal(BANNER_USER, 0, fmt, ap);
}

// The run-time's number for its floating-point error signal; the host's SIGFPE differs.
constexpr int SIGNAL_FLOATING_POINT = 2;

// Any number but 2 is reported as a memory fault; no else is needed because Safe_Abort does not
// return.
void Safe_Crash(int signalNumber)
{
    if (signalNumber == SIGNAL_FLOATING_POINT)
        Safe_Abort("CRASH !!! Floating-point error\n");
    Safe_Abort("CRASH !!! Illegal memory reference\n");
}

void Safe_Mode()
{
    // With no hook installed, or a zero answer, the screen is left as it is.
    if (g_safeVideoSet && g_safeVideoSet())
        Bios_Set_Mode(3);
}

// A DOS name, mapped as every other file access maps it.
static void Write_File(const char* file, const char* fmt, va_list ap)
{
    // Mode "w" replaces earlier contents, so after two Debug calls the file holds just the second
    // text; if the open fails, the text is dropped silently.
    FILE* f = Dos_Open(file, "w");
    if (!f)
        return;
    vfprintf(f, fmt, ap);
    Dos_Close(f);
}

void Debug(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Write_File("out.bug", fmt, ap);
    va_end(ap);
}

void Fprint(const char* file, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    Write_File(file, fmt, ap);
    va_end(ap);
}
