#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pc/pcsys.h"
#include "support/fatal.h"
#include "platform/types.h"

// The software driver's thread count for harnesses, in the programs that link the driver.
extern dword g_renderThreadsForced [[gnu::weak]];
extern udword g_bandWorkPerThread [[gnu::weak]];

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // No test opens a window or an audio device of the machine's unless its environment names
    // a driver (ctest's test properties cannot carry two variables through test discovery).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // A fatal stop outside Fatal_Text must fail the test, not end the whole program.
    Pc_Set_Abort_Hook(Throw_Fatal_Stop);
    // The image tests run again with the queue drawn in bands on 1, 2, 3 and 8 threads, every
    // frame in bands however little it draws.
    if (const char* threads = getenv("TEST_RENDER_THREADS"); threads && &g_renderThreadsForced)
    {
        g_renderThreadsForced = atoi(threads);
        if (&g_bandWorkPerThread)
            g_bandWorkPerThread = 1;
    }
    return RUN_ALL_TESTS();
}
