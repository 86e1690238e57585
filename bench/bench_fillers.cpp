// Span fillers on long spans: a 601 x 401 quad in a 640 x 480 frame, once per filler.
//   bench_fillers                      time per pixel of every filler (Google Benchmark)
//   bench_fillers --names              the filler names
//   bench_fillers --count NAME [N]     draws with filler NAME N times (for callgrind) and
//                                      prints the pixels drawn
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/native/polyrend.h"
#include "drivers/native/shader.h"
#include "platform/pc/mem32.h"
#include "render2d/renderq.h"

namespace {

constexpr int W = 640, H = 480;
constexpr dword X0 = 20, Y0 = 40, X1 = 620, Y1 = 440;

ubyte* frame;
ubyte* page;
Poly2 poly;
Vert2 verts[4];

void Setup_Once()
{
    if (frame)
        return;
    frame = (ubyte*)Mem32_Alloc(W * H);
    page = (ubyte*)Mem32_Alloc_Aligned(65536, 65536);
    for (int i = 0; i < 65536; i++)
    {
        page[i] = (ubyte)((i * 7) ^ (i >> 8)) | 1; // never 0, so masked fills draw too
        int a = i >> 8, b = i & 0xFF;
        g_shadeTable[i] = (ubyte)(b * a / 255);
        g_transTable[i] = (ubyte)((a + b) / 2);
        g_fogTable[i] = (ubyte)(a + b > 255 ? 255 : a + b);
        g_mcLightTable[i] = (ubyte)(a * b / 256);
    }
    for (int i = 0; i < W * H; i++)
        frame[i] = (ubyte)(i * 13);
    Native_Poly2_Startup();
}

void Make_Quad(ubyte flags)
{
    // Texture runs twice across the page in s and t, depth from 300 to 1200, shade from
    // dark to bright, so every stepper moves.
    verts[0] = {X0, Y0, 300, 0, 0, 0x1000, &verts[1], 0};
    verts[1] = {X1, Y0, 1200, 511 << 14, 0, 0xF000, &verts[2], 0};
    verts[2] = {X1, Y1, 1200, 511 << 14, 511 << 14, 0x8000, &verts[3], 0};
    verts[3] = {X0, Y1, 300, 0, 511 << 14, 0x4000, &verts[0], 0};
    poly = {};
    poly.flags = flags;
    poly.numVerts = 4;
    poly.colour = 77;
    poly.shade = 0x9000;
    poly.texturePage = page;
    poly.tiling = 0x40803F3F;
    poly.verts = verts;
}

int64_t Pixels_Of(ubyte flags)
{
    // Translucent and fog classes leave out the last row, and linear ones the last column.
    const char* name = Poly2_Select_Filler(flags)->name;
    bool persp = name[0] == 'p';
    bool open = strstr(name, "_tx") || strstr(name, "_fog");
    int64_t rows = (Y1 - Y0) + (open ? 0 : 1);
    int64_t cols = (X1 - X0) + (persp || !open ? 1 : 0);
    return rows * cols;
}

void BM_Filler(benchmark::State& state)
{
    Setup_Once();
    ubyte flags = Poly2_Filler_Flags((int)state.range(0));
    state.SetLabel(g_spanFillers[state.range(0)].name);
    for (auto _ : state)
    {
        Make_Quad(flags);
        poly2_render(&poly, frame, W);
        benchmark::ClobberMemory();
    }
    // An inverted rate: seconds per pixel.
    state.counters["per_px"] =
        benchmark::Counter((double)Pixels_Of(flags), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK(BM_Filler)->DenseRange(0, POLY2_NUM_FILLERS - 1);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--names") == 0)
    {
        for (const SpanFillerInfo& f : g_spanFillers)
            printf("%s\n", f.name);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--count") == 0)
    {
        Setup_Once();
        int index = 0;
        while (index < POLY2_NUM_FILLERS && strcmp(g_spanFillers[index].name, argv[2]) != 0)
            index++;
        if (index == POLY2_NUM_FILLERS)
        {
            fprintf(stderr, "no filler %s\n", argv[2]);
            return 1;
        }
        int times = argc >= 4 ? atoi(argv[3]) : 4;
        ubyte flags = Poly2_Filler_Flags(index);
        for (int i = 0; i < times; i++)
        {
            Make_Quad(flags);
            poly2_render(&poly, frame, W);
        }
        printf("%s %lld\n", argv[2], (long long)Pixels_Of(flags) * times);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
