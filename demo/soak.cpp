#include "soak.h"

#include <cstdio>
#include <cstdlib>

#include "demo.h"
#include "devices/playback.h"
#include "platform/pc/mem32.h"
#include "services/resource.h"

namespace {

// An unset variable and one that does not start with a number both give 0, which turns the feature
// off.
udword Env_Count(const char* name)
{
    const char* v = getenv(name);
    return v ? (udword)strtoul(v, nullptr, 10) : 0;
}

// The process's resident KiB as /proc/self/status says, 0 where there is no such file.
unsigned long Resident_KiB()
{
    FILE* fp = fopen("/proc/self/status", "r");
    if (!fp)
        return 0;
    char line[128];
    unsigned long kib = 0;
    // The literal prefix makes sscanf return 1 on the matching line alone, so kib stays 0 if none
    // matches.
    while (fgets(line, sizeof line, fp))
        if (sscanf(line, "VmRSS: %lu", &kib) == 1)
            break;
    fclose(fp);
    return kib;
}

} // namespace

bool Demo_Soak_Frame()
{
    static const udword loopFrames = Env_Count("ENGINE_PLAYBACK_LOOP");
    static const udword memEvery = Env_Count("ENGINE_MEM_EVERY");
    if (memEvery && g_demoFrames % memEvery == 0)
    {
        printf("demo3d: frame %u: engine memory %u bytes in %u blocks, resident %lu KiB, "
               "resource budget left %d bytes\n",
               g_demoFrames, Mem32_Used_Bytes(), Mem32_Live_Blocks(), Resident_KiB(), g_resFreeMem);
        fflush(stdout);
    }
    // A pass ends when the record has played out.
    return !g_playbackFn && g_demoFrames < loopFrames;
}

const char* Demo_Soak_File()
{
    // The file the -p option plays.
    return g_demoOptions.file ? g_demoOptions.file : RECORD_FILE;
}
