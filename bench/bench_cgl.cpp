// Frames per second of one fixed scene through the software driver and through the hardware
// driver (libcgl.so beside this program; headless through EGL on machines without a
// display), both at 640 x 480, in one run. A frame is everything up to a picture the monitor
// can show: the software frame through the palette into true colour, the hardware frame
// drawn, swapped, read back and handed to the monitor.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/cgl/cgl.h"
#include "tools/cglcompare/frames.h"

namespace {
using Clock = std::chrono::steady_clock;

template <typename F> double Rate(int frames, F frame)
{
    // The first frames load the textures and warm the caches (and the JIT of llvmpipe).
    for (int i = 0; i < 5; i++)
        frame(i);
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < frames; i++)
        frame(i);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return s > 0 ? frames / s : 0;
}
} // namespace

int main(int argc, char** argv)
{
    int frames = 200;
    for (int i = 1; i < argc; i++)
    {
        char* end;
        if (!strcmp(argv[i], "-h"))
        {
            printf("usage: bench_cgl [FRAMES]  (default 200)\n");
            return 0;
        }
        long n = strtol(argv[i], &end, 10);
        if (*end || n <= 0 || n > 100000)
        {
            fprintf(stderr, "bench_cgl: bad frame count '%s'\nusage: bench_cgl [FRAMES]\n",
                    argv[i]);
            return 2;
        }
        frames = (int)n;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "bench_cgl_scene").string();
    if (!cglcompare::Setup(dir))
    {
        fprintf(stderr, "bench_cgl: cannot write the scene under %s\n", dir.c_str());
        return 1;
    }
    // The camera circles the models, so every frame draws a different picture.
    auto yaw = [](int i) { return (dword)(i * 5 % 1024); };
    const int layers[] = {0, 3};
    double soft[2], hard[2];
    cglcompare::Software_Start();
    for (int k = 0; k < 2; k++)
    {
        cglcompare::g_wallLayers = layers[k];
        soft[k] = Rate(frames, [&](int i) { cglcompare::Software_Frame(yaw(i), 70, i); });
    }
    cglcompare::Software_Stop();
    if (!cglcompare::Hardware_Start())
    {
        fprintf(stderr, "bench_cgl: the hardware driver cannot start\n");
        return 1;
    }
    // What the library asked of OpenGL over each case's frames (the warm-up ones included).
    CGL_COUNTERS used[2] = {};
    for (int k = 0; k < 2; k++)
    {
        cglcompare::g_wallLayers = layers[k];
        CGL_COUNTERS before = {};
        cglGetCounters(nullptr, &before);
        hard[k] = Rate(frames, [&](int i) { cglcompare::Hardware_Frame(yaw(i), 70, i); });
        cglGetCounters(nullptr, &used[k]);
        used[k].frames -= before.frames;
        used[k].drawCalls -= before.drawCalls;
        used[k].programSwitches -= before.programSwitches;
        used[k].textureSwitches -= before.textureSwitches;
        used[k].blendChanges -= before.blendChanges;
        used[k].bufferUploads -= before.bufferUploads;
        used[k].textureUploads -= before.textureUploads;
        used[k].bytesUploaded -= before.bytesUploaded;
        used[k].readBacks -= before.readBacks;
    }
    cglcompare::Hardware_Stop();
    cglcompare::Teardown();
    printf("bench_cgl: part viewer scene and extras at 640x480, %d frames each\n", frames);
    printf("%-34s %10s %10s\n", "frame", "software", "hardware");
    for (int k = 0; k < 2; k++)
        printf("%-34s %10.1f %10.1f   fps\n", k ? "scene + 3 full-screen grates" : "scene", soft[k],
               hard[k]);
    printf("libcgl per hardware frame: draw calls, program / texture switches, blend changes,\n"
           "vertex / texel uploads, bytes uploaded, read-backs\n");
    for (int k = 0; k < 2; k++)
    {
        const CGL_COUNTERS& u = used[k];
        double n = u.frames ? u.frames : 1;
        printf("%-34s %5.1f %5.1f %5.1f %5.1f %5.1f %5.1f %9.0f %5.1f\n",
               k ? "scene + 3 full-screen grates" : "scene", u.drawCalls / n, u.programSwitches / n,
               u.textureSwitches / n, u.blendChanges / n, u.bufferUploads / n, u.textureUploads / n,
               (double)u.bytesUploaded / n, u.readBacks / n);
    }
    return 0;
}
