// Span fillers on quads 401 rows tall and 4, 16, 64 or 601 columns wide in a 640 x 480 frame,
// and a whole 16 x 16 square with its edge scan.
//   bench_fillers                        time per pixel of every filler at every width
//                                        (Google Benchmark)
//   bench_fillers --names                the filler names
//   bench_fillers --count NAME [N] [W]   draws the quad W columns wide (601) with filler NAME
//                                        N times (for callgrind) and prints the pixels drawn
//                                        and the rows
//   bench_fillers --square NAME [N]      draws the 16 x 16 square N times through
//                                        Square_Render (for callgrind) and prints the pixels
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
constexpr dword X0 = 20, Y0 = 40, Y1 = 440;
constexpr dword LONG_SPAN = 601;
constexpr int SPANS[] = {4, 16, 64, (int)LONG_SPAN};
constexpr dword SQUARE = 16;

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

// A quad from (x0, y0) to (x1, y1) inclusive.
void Make_Quad(ubyte flags, dword x0, dword y0, dword x1, dword y1)
{
    // Texture runs twice across the page in s and t, depth from 300 to 1200, shade from
    // dark to bright, so every stepper moves.
    verts[0] = {x0, y0, 300, 0, 0, 0x1000, &verts[1], 0};
    verts[1] = {x1, y0, 1200, 511 << 14, 0, 0xF000, &verts[2], 0};
    verts[2] = {x1, y1, 1200, 511 << 14, 511 << 14, 0x8000, &verts[3], 0};
    verts[3] = {x0, y1, 300, 0, 511 << 14, 0x4000, &verts[0], 0};
    poly = {};
    poly.flags = flags;
    poly.numVerts = 4;
    poly.colour = 77;
    poly.shade = 0x9000;
    poly.texturePage = page;
    poly.tiling = 0x40803F3F;
    poly.verts = verts;
}

void Make_Quad(ubyte flags, dword width) { Make_Quad(flags, X0, Y0, X0 + width - 1, Y1); }

// The rows and the pixels a row of a quad `rows` x `cols`: translucent and fog classes leave
// out the last row, and linear ones the last column.
int64_t Rows_Of(ubyte flags, int64_t rows)
{
    const char* name = Poly2_Select_Filler(flags)->name;
    return strstr(name, "_tx") || strstr(name, "_fog") ? rows - 1 : rows;
}

int64_t Columns_Of(ubyte flags, int64_t cols)
{
    const char* name = Poly2_Select_Filler(flags)->name;
    bool persp = name[0] == 'p';
    bool open = strstr(name, "_tx") || strstr(name, "_fog");
    return persp || !open ? cols : cols - 1;
}

int64_t Pixels_Of(ubyte flags, dword width)
{
    return Rows_Of(flags, Y1 - Y0 + 1) * Columns_Of(flags, width);
}

// Only this is counted for the square, edges and all.
[[gnu::noinline]] void Square_Render() { poly2_render(&poly, frame, W); }

void BM_Filler(benchmark::State& state)
{
    Setup_Once();
    ubyte flags = Poly2_Filler_Flags((int)state.range(0));
    dword width = (dword)state.range(1);
    state.SetLabel(g_spanFillers[state.range(0)].name);
    for (auto _ : state)
    {
        Make_Quad(flags, width);
        poly2_render(&poly, frame, W);
        benchmark::ClobberMemory();
    }
    // An inverted rate: seconds per pixel.
    state.counters["per_px"] = benchmark::Counter((double)Pixels_Of(flags, width),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void Filler_Args(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < POLY2_NUM_FILLERS; i++)
        for (int w : SPANS)
            b->Args({i, w});
}

BENCHMARK(BM_Filler)->Apply(Filler_Args);

// The 16 x 16 textured Gouraud square of a near wall, drawn whole: edges, set-up and spans.
void BM_Square(benchmark::State& state)
{
    Setup_Once();
    ubyte flags = POLY_TEXTURED | POLY_GOURAUD;
    state.SetLabel(Poly2_Select_Filler(flags)->name);
    for (auto _ : state)
    {
        Make_Quad(flags, 100, 100, 100 + SQUARE - 1, 100 + SQUARE - 1);
        Square_Render();
        benchmark::ClobberMemory();
    }
    state.counters["per_px"] = benchmark::Counter((double)(SQUARE * SQUARE),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

BENCHMARK(BM_Square);

int Filler_Index(const char* name)
{
    int index = 0;
    while (index < POLY2_NUM_FILLERS && strcmp(g_spanFillers[index].name, name) != 0)
        index++;
    if (index == POLY2_NUM_FILLERS)
    {
        fprintf(stderr, "no filler %s\n", name);
        exit(1);
    }
    return index;
}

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
        ubyte flags = Poly2_Filler_Flags(Filler_Index(argv[2]));
        int times = argc >= 4 ? atoi(argv[3]) : 4;
        dword width = argc >= 5 ? (dword)atoi(argv[4]) : LONG_SPAN;
        if (width < 2 || width > W - X0)
        {
            fprintf(stderr, "width %s: 2 to %d\n", argv[4], W - X0);
            return 1;
        }
        for (int i = 0; i < times; i++)
        {
            Make_Quad(flags, width);
            poly2_render(&poly, frame, W);
        }
        printf("%s %lld %lld\n", argv[2], (long long)Pixels_Of(flags, width) * times,
               (long long)Rows_Of(flags, Y1 - Y0 + 1) * times);
        return 0;
    }
    if (argc >= 3 && strcmp(argv[1], "--square") == 0)
    {
        Setup_Once();
        ubyte flags = Poly2_Filler_Flags(Filler_Index(argv[2]));
        int times = argc >= 4 ? atoi(argv[3]) : 4;
        for (int i = 0; i < times; i++)
        {
            Make_Quad(flags, 100, 100, 100 + SQUARE - 1, 100 + SQUARE - 1);
            Square_Render();
        }
        printf("%s %lld\n", argv[2],
               (long long)(Rows_Of(flags, SQUARE) * Columns_Of(flags, SQUARE) * times));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
