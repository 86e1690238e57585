// The whole frame of the demonstration, phase by phase: the bundled fly-through is played from
// its record file on the manual clock, headless and unpaced, in the software mode asked for,
// and at each chosen frame the scene as it then stands is drawn again REPEAT times, phase by
// phase, as View_Render and the flip draw it:
//   map      the map walk, with the walls it puts in the queue
//   groups   the group tree: lights, transforms and the parts it puts in the queue
//   sort     renderq_sort_bin
//   fill     the view's clearing and RenderQ_Render: edge scan and span fillers
//   overlay  the text over the view (queued, sorted, drawn)
//   present  the flip: the emulated card's stores and scan-out, the host picture
// Each phase's time is the median over the repeats. Run under callgrind (bench/frame.sh does),
// each phase of the first repeat is dumped on its own, named "fFRAME PHASE", so that its
// instructions can be read from the dump; the queue building inside map and groups is the
// inclusive cost of Poly_Clip_To_RenderQ there.
//   bench_frame [-size=WxH] [-frames=A,B,...] [-repeat=N] [-data=DIR]
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo.h"
#include "devices/playback.h"
#include "devices/video.h"
#include "drivers/native/bands.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/groups.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "maptest.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render3d/math3d.h"

namespace {

const char* const USAGE =
    "usage: bench_frame [-size=WxH] [-frames=A,B,...] [-repeat=N] [-data=DIR]\n"
    "  Plays the bundled fly-through (DIR/record.rec on DIR/sample.res; DIR defaults to the\n"
    "  folder above this program) headless in the mode WxH (320x200, 640x480, 800x600,\n"
    "  1024x768 or 1280x1024; default 320x200) and at each frame A, B, ... (default\n"
    "  150,400,650,900) draws the scene again N times (default 20, even) phase by phase.\n"
    "  Prints one line a frame: the median microseconds of map, groups, sort, fill, overlay,\n"
    "  present and the whole frame. Under callgrind each phase of the first repeat is dumped\n"
    "  as \"fFRAME PHASE\" (bench/frame.sh reads them).\n";

enum Phase
{
    MAP,
    GROUPS,
    SORT,
    FILL,
    OVERLAY,
    PRESENT,
    PHASES
};
const char* const PHASE_NAMES[PHASES] = {"map", "groups", "sort", "fill", "overlay", "present"};

int Refuse(const char* what)
{
    fprintf(stderr, "bench_frame: bad argument %s\n%s", what, USAGE);
    return 2;
}

using Clock = std::chrono::steady_clock;

// One drawing of the frame as View_Render and the flip do it, each phase timed and, under
// callgrind, dumped by itself when `dump` names the frame.
void Draw(View* view, double us[PHASES], const char* dump)
{
    Scene* scene = view->scene;
    Group* camGroup = view->camera->camGroup;
    static Group* const noTree = Group_Make(0);
    auto phase = [&](Phase p, auto&& work) {
        char name[64];
        if (dump)
        {
            snprintf(name, sizeof name, "%s %s", dump, PHASE_NAMES[p]);
            CALLGRIND_ZERO_STATS;
        }
        Clock::time_point t0 = Clock::now();
        work();
        us[p] = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (dump)
            CALLGRIND_DUMP_STATS_AT(name);
    };
    if (!View_Enable(view))
        return;
    phase(MAP, [&] {
        RenderQ_Reset();
        // The walk alone: the tree is drawn in the next phase, as Scene_Render would next.
        Group* tree = scene->tree;
        scene->tree = noTree;
        Scene_Render(scene, camGroup, &view->clip);
        scene->tree = tree;
    });
    phase(GROUPS, [&] {
        Map* map = scene->map;
        scene->map = nullptr;
        Scene_Render(scene, camGroup, &view->clip);
        scene->map = map;
        if (view->function)
            view->function(view);
    });
    phase(SORT, [&] { renderq_sort_bin(g_rqCount); });
    // Queueing draws nothing, so the view's clearing may wait for the fill, where it belongs.
    phase(FILL, [&] {
        if ((view->flags & VIEW_CLEAR) && g_viewRectClear)
            g_viewRectClear(view->col, &view->clip.bounds);
        g_selectedPoly = nullptr;
        g_selectedGroup = nullptr;
        g_selectX = Shl32(Add32(view->rect.x0, view->xSelect), UNIT_SHIFT);
        g_selectY = Add32(view->rect.y0, view->ySelect);
        RenderQ_Render();
    });
    phase(OVERLAY, [&] { View_Render_Overlay(view); });
    phase(PRESENT, [&] {
        if (g_videoPageFlip)
            g_videoPageFlip();
    });
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int width = 320, height = 200, repeat = 20;
    std::vector<int> frames = {150, 400, 650, 900};
    std::filesystem::path data = std::filesystem::absolute(argv[0]).parent_path().parent_path();
    for (int i = 1; i < argc; i++)
    {
        const char* a = argv[i];
        if (!strcmp(a, "-h") || !strcmp(a, "--help"))
        {
            fputs(USAGE, stdout);
            return 0;
        }
        char end = 0;
        if (!strncmp(a, "-size=", 6))
        {
            if (sscanf(a + 6, "%dx%d%c", &width, &height, &end) != 2)
                return Refuse(a);
        }
        else if (!strncmp(a, "-repeat=", 8))
        {
            if (sscanf(a + 8, "%d%c", &repeat, &end) != 1 || repeat < 2 || repeat % 2)
                return Refuse(a);
        }
        else if (!strncmp(a, "-frames=", 8))
        {
            frames.clear();
            for (const char* p = a + 8; *p;)
            {
                char* next = nullptr;
                long f = strtol(p, &next, 10);
                if (next == p || f < 1 || (*next && *next != ','))
                    return Refuse(a);
                frames.push_back((int)f);
                p = *next ? next + 1 : next;
            }
            if (frames.empty())
                return Refuse(a);
            std::sort(frames.begin(), frames.end());
        }
        else if (!strncmp(a, "-data=", 6) && a[6])
            data = std::filesystem::absolute(a + 6);
        else
            return Refuse(a);
    }
    bool known = false;
    for (const DemoMode& m : DEMO_MODES)
        known = known || (m.width == width && m.height == height);
    if (!known)
        return Refuse("-size (320x200, 640x480, 800x600, 1024x768 or 1280x1024)");
    if (!std::filesystem::exists(data / "record.rec") ||
        !std::filesystem::exists(data / "sample.res"))
    {
        fprintf(stderr, "bench_frame: no record.rec and sample.res in %s\n%s", data.c_str(), USAGE);
        return 2;
    }

    // A folder of its own holding the mode's engine.set beside links to the world.
    std::error_code ec;
    std::filesystem::path work =
        std::filesystem::temp_directory_path() / ("bench_frame_" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    for (const char* f : {"sample.res", "sample.box", "world", "record.rec"})
        if (std::filesystem::exists(data / f))
            std::filesystem::create_symlink(data / f, work / f, ec);
    std::filesystem::current_path(work);
    if (FILE* set = fopen("engine.set", "w"))
    {
        // One drawing thread: callgrind counts only the engine's own thread, and the goals
        // are for one core.
        fprintf(set, "demoWidth=%d demoHeight=%d -renderThreads 1\n", width, height);
        fclose(set);
    }
    // And the harness's own hold on it, whatever becomes of the setting on the way.
    g_renderThreadsForced = 1;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ENGINE_MANUAL_CLOCK", "1", 1);
    setenv("ENGINE_UNPACED", "1", 1);

    Engine_Startup();
    int status = 0;
    if (!startup())
    {
        Demo_Say_Failure();
        status = 1;
    }
    else
    {
        MapTest t;
        MapTest_Build(&t);
        if (!Playback_Start("record.rec"))
            status = 1;
        printf("bench_frame: %dx%d, %d repeats; median microseconds\n", width, height, repeat);
        printf(
            "| frame | map | groups | sort | fill | overlay | present | whole | whole / fill |\n");
        printf("|---|---|---|---|---|---|---|---|---|\n");
        size_t next = 0;
        for (int f = 1; status == 0 && next < frames.size() && g_playbackFn; f++)
        {
            Demo_Frame();
            MapTest_Frame(&t);
            if (f != frames[next])
                continue;
            next++;
            std::vector<double> times[PHASES + 1];
            char dump[16];
            snprintf(dump, sizeof dump, "f%d", f);
            for (int r = 0; r < repeat; r++)
            {
                double us[PHASES] = {};
                Draw(g_view, us, r == 0 ? dump : nullptr);
                double whole = 0;
                for (int p = 0; p < PHASES; p++)
                {
                    times[p].push_back(us[p]);
                    whole += us[p];
                }
                times[PHASES].push_back(whole);
            }
            printf("| %d |", f);
            for (int p = 0; p <= PHASES; p++)
                printf(" %.1f |", Median(times[p]));
            printf(" %.2f |\n", Median(times[PHASES]) / std::max(Median(times[FILL]), 0.001));
            fflush(stdout);
        }
        if (next < frames.size())
            printf("bench_frame: the fly-through ended before frame %d\n", frames[next]);
    }
    Engine_Shutdown();
    std::filesystem::current_path(data);
    std::filesystem::remove_all(work, ec);
    return status;
}
