// Both render-queue sorts on a frame of 256 items and on a full frame of 8192.
//   bench_sort                              time per item (Google Benchmark)
//   bench_sort --count bin|depth [N] [ITEMS]   runs the sort of ITEMS items (8192) N times
//                                           (for callgrind) and prints the items sorted
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render2d/renderq.h"

namespace {

uword depths[RENDERQ_MAX_ITEMS];
ubyte tags[RENDERQ_MAX_ITEMS];
ubyte* items[RENDERQ_MAX_ITEMS];
ubyte itemSpace[RENDERQ_MAX_ITEMS];

// A frame's keys: depths spread over the whole range, tags 2 to 40 as from a map walk.
void Make_Keys()
{
    uint32_t seed = 1;
    for (int i = 0; i < RENDERQ_MAX_ITEMS; i++)
    {
        seed = seed * 1664525 + 1013904223;
        depths[i] = (uword)(seed >> 12);
        tags[i] = (ubyte)(2 + (seed >> 27) % 39);
        items[i] = itemSpace + i;
    }
}

void Load_Keys()
{
    memcpy(g_sortDepth, depths, sizeof depths);
    memcpy(g_sortTags, tags, sizeof tags);
    memcpy(g_sortItems, items, sizeof items);
}

template <void (*Sort)(dword)> void BM_Sort(benchmark::State& state)
{
    dword items = (dword)state.range(0);
    Make_Keys();
    for (auto _ : state)
    {
        state.PauseTiming();
        Load_Keys();
        state.ResumeTiming();
        Sort(items);
        benchmark::ClobberMemory();
    }
    state.counters["per_item"] = benchmark::Counter(
        items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(BM_Sort, renderq_sort_bin)->Name("renderq_sort_bin")->Arg(256)->Arg(8192);
BENCHMARK_TEMPLATE(BM_Sort, renderq_sort)->Name("renderq_sort")->Arg(256)->Arg(8192);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "--count") == 0)
    {
        int times = argc >= 4 ? atoi(argv[3]) : 4;
        dword items = argc >= 5 ? atoi(argv[4]) : RENDERQ_MAX_ITEMS;
        if (items < 1 || items > RENDERQ_MAX_ITEMS)
        {
            fprintf(stderr, "items %s: 1 to %d\n", argv[4], RENDERQ_MAX_ITEMS);
            return 1;
        }
        bool bin = strcmp(argv[2], "bin") == 0;
        Make_Keys();
        for (int i = 0; i < times; i++)
        {
            Load_Keys();
            if (bin)
                renderq_sort_bin(items);
            else
                renderq_sort(items);
        }
        printf("%s %d\n", argv[2], items * times);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
