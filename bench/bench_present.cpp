// Presenting finished frames in every mode of the software driver, headless: the flip (the
// chained delta compare and stores, the X-mode plane copy, the VESA bank copy) and the host's
// scan-out and conversion to its picture together. Every pixel changes from one frame to the
// next, so every word is compared, stored and converted. Beside each, a memcpy of a host
// picture of the same size, the yardstick the present is measured against.
//   bench_present                    time per pixel of each mode (Google Benchmark)
//   bench_present --names            the mode names
//   bench_present --count MODE [N]   presents N frames in MODE (for callgrind) and prints the
//                                    pixels presented
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "devices/palette.h"
#include "devices/video.h"
#include "drivers/native/nvideo.h"
#include "platform/pc/host.h"

namespace {

struct Mode
{
    const char* name;
    udword x, y, option;
};
constexpr Mode MODES[] = {
    {"chained", 320, 200, 1}, {"xmode", 320, 200, 2},     {"vesa640", 640, 480, 0},
    {"vesa800", 800, 600, 0}, {"vesa1024", 1024, 768, 0}, {"vesa1280", 1280, 1024, 0},
};
constexpr int NUM_MODES = sizeof MODES / sizeof MODES[0];

void Start(const Mode& m)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Host_Set_Paced(false);
    static bool started = false;
    if (!started)
    {
        Video_Startup();
        Palette_Startup();
        Native_Video_Startup();
        started = true;
    }
    if (!Video_Set_Resolution(m.x, m.y, m.option))
    {
        fprintf(stderr, "bench_present: cannot set %s\n", m.name);
        exit(1);
    }
    for (int i = 0; i < 256; i++)
        Palette_Set_Entry(i, (ubyte)i, (ubyte)(i * 5), (ubyte)(255 - i));
    Palette_Assert();
}

// Frame `n`: a pattern every byte of which differs from frame n - 1's.
void Draw(udword n)
{
    size_t size = (size_t)g_videoRowBytes * g_videoHeight;
    for (size_t i = 0; i < size; i++)
        g_videoBuffer[i] = (ubyte)(i * 7 + (i >> 9) + n * 101);
}

// Only this is counted under callgrind.
[[gnu::noinline]] void Present_Frame() { Video_Page_Flip(); }

void BM_Present(benchmark::State& state)
{
    const Mode& m = MODES[state.range(0)];
    state.SetLabel(m.name);
    Start(m);
    udword n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Draw(n++);
        state.ResumeTiming();
        Present_Frame();
    }
    state.counters["per_px"] =
        benchmark::Counter((double)m.x * m.y, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

BENCHMARK(BM_Present)->DenseRange(0, NUM_MODES - 1);

// The yardstick of the present: a copy of the host's picture of the same size (four bytes a
// pixel), warm in the caches as the frame just drawn is.
void BM_Copy_Picture(benchmark::State& state)
{
    const Mode& m = MODES[state.range(0)];
    state.SetLabel(m.name);
    std::vector<uint32_t> from((size_t)m.x * m.y), to((size_t)m.x * m.y);
    for (size_t i = 0; i < from.size(); i++)
        from[i] = (uint32_t)(i * 2654435761u);
    memcpy(to.data(), from.data(), from.size() * 4);
    for (auto _ : state)
    {
        memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_px"] =
        benchmark::Counter((double)m.x * m.y, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

BENCHMARK(BM_Copy_Picture)->DenseRange(0, NUM_MODES - 1);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--names") == 0)
    {
        for (const Mode& m : MODES)
            printf("%s\n", m.name);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--count") == 0)
    {
        int index = 0;
        while (index < NUM_MODES && strcmp(MODES[index].name, argv[2]) != 0)
            index++;
        if (index == NUM_MODES)
        {
            fprintf(stderr, "no mode %s\n", argv[2]);
            return 1;
        }
        const Mode& m = MODES[index];
        int times = argc >= 4 ? atoi(argv[3]) : 4;
        Start(m);
        // The first present sizes the host's picture; it is not counted.
        Draw(0);
        Video_Page_Flip();
        for (int i = 1; i <= times; i++)
        {
            Draw((udword)i);
            Present_Frame();
        }
        printf("%s %lld\n", m.name, (long long)m.x * m.y * times);
        Video_Shutdown();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
