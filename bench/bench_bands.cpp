// The sorted queue of a 1280 x 1024 frame drawn in bands on 1, 2, 4 and 8 threads (and the
// machine's cores): best and median milliseconds a frame and the speed-up over one thread.
//   bench_bands [-rounds N] [-polys N]   N rounds (40) of one frame per thread count, the
//                                        counts taking turns so a change in the machine's
//                                        load falls on all of them; N polygons (900)
// The queue holds polygons of every filler class (most of them textured, a few covering much
// of the screen), lines and sprites; every frame draws the same queue over the same picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "devices/video.h"
#include "drivers/native/bands.h"
#include "drivers/native/linerend.h"
#include "drivers/native/nsprite.h"
#include "drivers/native/nvideo.h"
#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "drivers/native/textrend.h"
#include "platform/pc/mem32.h"
#include "platform/pc/workers.h"
#include "render2d/clip2d.h"
#include "render2d/renderq.h"
#include "render2d/text2d.h"

namespace {

// Builds one render queue from a fixed random sequence, then draws it again and again with a
// different thread count each time, timing only RenderQ_Render. The renderers, lookup tables,
// video globals and clip bounds must be ready before Build_Queue, because the polygons are added
// under those bounds. Each frame is compared byte for byte with the first one-thread frame, so a
// run also checks the banded drawing: exit status 1 reports a difference.
constexpr dword W = 1280, H = 1024;

// Polygon i takes entry i % 11. Textured Gouraud stands twice and so gets two polygons in eleven.
// Since 11 and 30 share no factor, the large pieces, one in thirty, also pass through every entry.
const udword FLAGS[] = {
    POLY_TEXTURED | POLY_GOURAUD,
    POLY_TEXTURED | POLY_PERSPECTIVE | POLY_GOURAUD,
    POLY_TEXTURED | POLY_GOURAUD,
    POLY_TEXTURED,
    POLY_TEXTURED | POLY_PERSPECTIVE,
    POLY_GOURAUD,
    POLY_FLAT,
    POLY_TEXTURED | POLY_TILED | POLY_GOURAUD,
    POLY_TEXTURED | POLY_MASKED | POLY_GOURAUD,
    POLY_TEXTURED | POLY_TRANSLUCENT | POLY_FLAT,
    POLY_FOG | POLY_GOURAUD,
};

udword seed = 2026;

// Processor time of the whole process (every thread), ms.
double Cpu_Ms()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Gives 0 to n - 1; n must be above 0. The low eight bits are dropped because in a generator of
// this kind they repeat after short cycles.
dword Rand(dword n)
{
    seed = seed * 1103515245u + 12345u;
    return (dword)((seed >> 8) % (udword)n);
}

void Usage()
{
    printf("usage: bench_bands [-rounds N] [-polys N]\n"
           "  draws the sorted queue of a 1280 x 1024 frame on 1, 2, 4 and 8 threads and the\n"
           "  machine's cores, N rounds (40, at least 1) of one frame each, with N polygons\n"
           "  (900, 1 to 1000), and prints the milliseconds a frame to standard output\n");
}

// Accepts only a whole decimal number within lo to hi and leaves *out alone otherwise. "12x" fails
// because end stops at the x, and empty text needs its own test because there end already points
// at the terminator.
bool Read_Count(const char* text, dword lo, dword hi, dword* out)
{
    char* end;
    long v = strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || v < lo || v > hi)
        return false;
    *out = (dword)v;
    return true;
}

// The sprites store the page pointer in their queue items, so the page must live until the last
// draw.
void Build_Queue(ubyte* page, dword polys)
{
    RenderQ_Reset();
    for (dword i = 0; i < polys; i++)
    {
        // Mostly wall and floor sized pieces, one in thirty reaching across much of the screen.
        dword r = i % 30 == 0 ? 200 + Rand(400) : 8 + Rand(90);
        // Centres run from -50 to 49 past the frame's size, so some pieces cross the edges and
        // need clipping.
        dword cx = Rand(W + 100) - 50, cy = Rand(H + 100) - 50;
        int n = 3 + Rand(3);
        double a0 = Rand(360) * M_PI / 180;
        Poly2_Begin(FLAGS[i % (sizeof FLAGS / sizeof FLAGS[0])], (uword)(20 + Rand(200)),
                    (uword)(Rand(256) << 8), page, 0x40803F3F, nullptr, nullptr);
        for (int k = 0; k < n; k++)
        {
            // Corners at equal angles on one circle keep the polygon convex, apart from rounding:
            // with n = 4 they lie 90 degrees apart.
            double a = a0 + k * 2 * M_PI / n;
            Poly2_Add_Vert(cx + (dword)lround(r * cos(a)), cy + (dword)lround(r * sin(a)),
                           100 + Rand(3000), Rand(256) << 14, Rand(256) << 14,
                           0x2000 + Rand(0xD000));
        }
        Poly2_End();
    }
    for (int i = 0; i < 60; i++)
    {
        // The item is filled between Alloc and Commit, with both ends inside the frame.
        Line2* l = (Line2*)RenderQ_Alloc(sizeof(Line2));
        *l = {0x100, (ubyte)Rand(256), Rand(W), Rand(H), Rand(W), Rand(H)};
        RenderQ_Commit(Rand(4000));
    }
    for (int i = 0; i < 40; i++)
    {
        // Sprites stay wholly inside the frame: x0 is at most 1199 and the width at most 75,
        // giving 1274.
        dword x0 = Rand(W - 80), y0 = Rand(H - 80);
        Sprite2* sp = (Sprite2*)RenderQ_Alloc(sizeof(Sprite2));
        *sp = {0x300,
               page,
               (word)x0,
               (word)y0,
               (word)(x0 + 16 + Rand(60)),
               (word)(y0 + 16 + Rand(60)),
               0,
               0,
               (uword)(255 << 8),
               (uword)(255 << 8)};
        RenderQ_Commit(Rand(4000));
    }
    // Sorting waits until the last item is committed; the timed draws then reuse this order.
    renderq_sort_bin(g_rqCount);
}

} // namespace

int main(int argc, char** argv)
{
    dword rounds = 40, polys = 900;
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "-h"))
        {
            Usage();
            return 0;
        }
        dword* holder = !strcmp(argv[i], "-rounds")  ? &rounds
                        : !strcmp(argv[i], "-polys") ? &polys
                                                     : nullptr;
        if (!holder || i + 1 >= argc ||
            !Read_Count(argv[i + 1], 1, holder == &polys ? 1000 : 100000, holder))
        {
            printf("bench_bands: bad argument \"%s\"\n", argv[i]);
            Usage();
            return 1;
        }
        i++;
    }

    RenderQ_Startup();
    Text2_Startup();
    Clip2_Startup();
    Native_Poly2_Startup();
    Native_Line2_Startup();
    Native_Sprite2_Startup();
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
        {
            g_shadeTable[a * 256 + b] = (ubyte)(b * a / 255);
            g_transTable[a * 256 + b] = (ubyte)((a + b) / 2);
            g_fogTable[a * 256 + b] = (ubyte)(a + b > 255 ? 255 : a + b);
            g_mcLightTable[a * 256 + b] = (ubyte)(a * b / 256);
        }
    ubyte* page = (ubyte*)Mem32_Alloc_Aligned(65536, 65536);
    for (int i = 0; i < 65536; i++)
        page[i] = (ubyte)(((i * 7) ^ (i >> 8)) | ((i & 0x0F0F) == 0 ? 0 : 1));
    std::vector<ubyte> frame(W * H), start(W * H);
    for (dword i = 0; i < W * H; i++)
        start[i] = (ubyte)(i * 13);
    g_videoWidth = W;
    g_videoHeight = H;
    g_videoBuffer = frame.data();
    g_videoRowBytes = W;
    Clip2_Reset_Bounds();
    Clip2_Set_Bounds(0, 0, W - 1, H - 1);
    Build_Queue(page, polys);
    // Every thread count as asked, on every frame: neither the frame's weight nor the pace of
    // the machine's other work cuts it down.
    g_bandWorkPerThread = 1;

    std::vector<dword> counts = {1, 2, 4, 8};
    dword cores = Workers_Cores() < WORKERS_MAX ? Workers_Cores() : WORKERS_MAX;
    if (cores > 8)
        counts.push_back(cores);
    std::vector<std::vector<double>> ms(counts.size()), cpu(counts.size());
    std::vector<ubyte> single;
    bool same = true;
    for (dword r = 0; r < rounds + 1; r++)
    {
        for (size_t c = 0; c < counts.size(); c++)
        {
            Native_Set_Render_Threads(counts[c]);
            memcpy(frame.data(), start.data(), frame.size());
            double c0 = Cpu_Ms();
            auto t0 = std::chrono::steady_clock::now();
            RenderQ_Render();
            auto t1 = std::chrono::steady_clock::now();
            // The processor time of every thread, the helpers' look for more work after the
            // frame included: they have gone to sleep by the end of the pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            double c1 = Cpu_Ms();
            // The first round warms the caches and the pool's threads.
            if (r > 0)
            {
                ms[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                cpu[c].push_back(c1 - c0);
            }
            if (c == 0 && r == 0)
                single = frame;
            else if (frame != single)
                same = false;
        }
        if (r % 10 == 0)
            fprintf(stderr, "round %d of %d\r", r, rounds);
    }
    fprintf(stderr, "\n");

    double load[3] = {0, 0, 0};
    if (FILE* f = fopen("/proc/loadavg", "r"))
    {
        if (fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        fclose(f);
    }
    printf("%dx%d, %d items (%d polygons), %d rounds, %u cores, load average %.2f %.2f %.2f\n", W,
           H, g_rqCount, polys, rounds, Workers_Cores(), load[0], load[1], load[2]);
    printf("threads  best ms  median ms  speed-up (best)  speed-up (median)  cpu ms (median)  "
           "cpu / one thread\n");
    double best1 = 0, median1 = 0, cpu1 = 0;
    for (size_t c = 0; c < counts.size(); c++)
    {
        std::vector<double>& v = ms[c];
        std::sort(v.begin(), v.end());
        std::sort(cpu[c].begin(), cpu[c].end());
        double best = v[0], median = v[v.size() / 2], cpuMedian = cpu[c][cpu[c].size() / 2];
        if (c == 0)
        {
            best1 = best;
            median1 = median;
            cpu1 = cpuMedian;
        }
        printf("%7d  %7.2f  %9.2f  %15.2f  %17.2f  %15.2f  %16.2f\n", counts[c], best, median,
               best1 / best, median1 / median, cpuMedian, cpuMedian / cpu1);
    }
    printf("frames %s the frame of one thread\n", same ? "identical to" : "DIFFER from");
    Mem32_Free(page);
    RenderQ_Shutdown();
    return same ? 0 : 1;
}
