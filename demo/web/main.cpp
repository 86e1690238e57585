// The demonstration's entry in a browser page. The page names the run as the first argument:
// "live" (the default) flies by the keys and mouse, "play" replays the bundled fly-through on
// the manual clock (every frame the same as the native program's "-p" replay), "timedemo"
// is the native "-timedemo record.rec": the replay as fast as the page can, ending with its
// line of figures. A second argument is the mode, as -res takes it ("640x480"). The browser
// drives the frames: one pass of the map test's loop a callback (the timedemo's passes in
// slices), since a page that never returns shows nothing.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo.h"
#include "maptest.h"

namespace {

// The timedemo runs frames for this long before the page gets control back: a callback a
// frame would cost more than a frame of the sample world takes.
constexpr double TIMEDEMO_SLICE_MS = 10;

void Step()
{
    double start = emscripten_get_now();
    int status;
    do
        status = Map_Test_Step();
    while (status < 0 && g_demoOptions.timedemo &&
           emscripten_get_now() - start < TIMEDEMO_SLICE_MS);
    if (status < 0)
        return;
    emscripten_cancel_main_loop();
    Map_Test_Stop();
    Demo_End();
    exit(status);
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "live";
    bool play = !strcmp(mode, "play"), timedemo = !strcmp(mode, "timedemo");
    if (!play && !timedemo && strcmp(mode, "live") != 0)
    {
        fprintf(stderr, "demo3d: unknown run \"%s\" (live, play or timedemo)\n", mode);
        return 2;
    }
    // A replay sees one tick a frame, as the native replays do, so its frames are theirs.
    if (play)
        setenv("ENGINE_MANUAL_CLOCK", "1", 1);
    char name[] = "demo3d", replay[] = "-p", timing[] = "-timedemo", record[] = "record.rec",
         resOption[] = "-res";
    char* args[6] = {name};
    int n = 1;
    if (play)
        args[n++] = replay;
    if (timedemo)
    {
        args[n++] = timing;
        args[n++] = record;
    }
    // The mode the page asks for, as "-res WxH"; the program refuses a bad one itself.
    if (argc > 2)
    {
        args[n++] = resOption;
        args[n++] = argv[2];
    }
    int status = Demo_Begin(n, args);
    if (status >= 0)
        return status;
    if (!Map_Test_Start())
    {
        Demo_End();
        return 1;
    }
    // Frames at the display's rate, or for the timedemo back to back, the page getting
    // control between any two slices of them.
    emscripten_set_main_loop(Step, 0, 0);
    if (timedemo)
        emscripten_set_main_loop_timing(EM_TIMING_SETIMMEDIATE, 0);
    emscripten_exit_with_live_runtime();
    return 0;
}
