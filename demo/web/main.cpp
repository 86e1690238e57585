// The demonstration's entry in a browser page. The page names the run as the one argument:
// "live" (the default) flies by the keys and mouse, "play" replays the bundled fly-through on
// the manual clock (every frame the same as the native program's "-p" replay), "timedemo"
// replays it as fast as the page can and prints how fast. The browser drives the frames: one
// pass of the map test's loop a callback, since a page that never returns shows nothing.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo.h"
#include "maptest.h"

namespace {

bool g_timedemo = false;
double g_start = 0;

// The timedemo runs frames for this long before the page gets control back: a callback a
// frame would cost more than a frame of the sample world takes.
constexpr double TIMEDEMO_SLICE_MS = 10;

void Step()
{
    double now = emscripten_get_now();
    if (g_start == 0)
        g_start = now;
    int status;
    do
        status = Map_Test_Step();
    while (status < 0 && g_timedemo && emscripten_get_now() - now < TIMEDEMO_SLICE_MS);
    if (status < 0)
        return;
    emscripten_cancel_main_loop();
    if (g_timedemo)
    {
        double seconds = (emscripten_get_now() - g_start) / 1000;
        printf("timedemo: frames=%u seconds=%.3f fps=%.1f\n", g_demoFrames, seconds,
               seconds > 0 ? g_demoFrames / seconds : 0.0);
    }
    Map_Test_Stop();
    exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "live";
    bool play = !strcmp(mode, "play");
    g_timedemo = !strcmp(mode, "timedemo");
    if (!play && !g_timedemo && strcmp(mode, "live") != 0)
    {
        fprintf(stderr, "demo3d: unknown run \"%s\" (live, play or timedemo)\n", mode);
        return 2;
    }
    // A replay sees one tick a frame, as the native replays do, so its frames are theirs.
    if (play || g_timedemo)
        setenv("ENGINE_MANUAL_CLOCK", "1", 1);
    if (g_timedemo)
        setenv("ENGINE_UNPACED", "1", 1);
    char name[] = "demo3d", replay[] = "-p";
    char* args[] = {name, replay, nullptr};
    int status = Demo_Begin(play || g_timedemo ? 2 : 1, args);
    if (status >= 0)
        return status;
    if (!Map_Test_Start())
        return 1;
    // Frames at the display's rate, or for the timedemo back to back, the page getting
    // control between any two of them.
    emscripten_set_main_loop(Step, 0, 0);
    if (g_timedemo)
        emscripten_set_main_loop_timing(EM_TIMING_SETIMMEDIATE, 0);
    emscripten_exit_with_live_runtime();
    return 0;
}
