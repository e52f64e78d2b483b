// Cost of one malloc/free pair of the memory module with many allocations alive. Best fit
// walks every free list and the record list is searched linearly, so the figure grows with
// the number of live allocations; it is here to be watched, not held to a target.
#include <benchmark/benchmark.h>

#include <vector>

#include "hl_error.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

// The heap with `count` live allocations of mixed sizes, every other one of twice as many
// freed again so that the free lists have holes to search as well. Built once per count:
// Google Benchmark calls the function several times while it settles the iteration count.
void build_heap(int64_t count) {
    static int64_t built = -1;
    static std::vector<void *> live;
    if (built == count)
        return;
    if (built >= 0) {
        for (void *p : live)
            if (p)
                hl_mem_free(p);
        hl_mem_shutdown();
    }
    HL_MODULE_CONFIG config{0};
    hl_error_init(&config);
    hl_list_init(&config);
    static HL_MEM_CONFIG mem{0, 0x2000000}; // the game's 32 MiB first chunk
    hl_mem_init(&mem);
    live.clear();
    for (int64_t i = 0; i < 2 * count; i++)
        live.push_back(hl_mem_malloc(static_cast<int32_t>(16 + (i * 37) % 512)));
    for (int64_t i = 0; i < 2 * count; i += 2) {
        hl_mem_free(live[static_cast<size_t>(i)]);
        live[static_cast<size_t>(i)] = nullptr;
    }
    built = count;
}

void BM_MallocFreePair(benchmark::State &state) {
    const int64_t count = state.range(0);
    build_heap(count);
    int32_t size = 24;
    for (auto _ : state) {
        void *p = hl_mem_malloc(size);
        benchmark::DoNotOptimize(p);
        hl_mem_free(p);
        size = size == 24 ? 200 : 24;
    }
    state.SetLabel(std::to_string(count) + " live");
}

BENCHMARK(BM_MallocFreePair)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
