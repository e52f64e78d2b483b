// Cost of one malloc/free pair of the memory module with many allocations alive, beside the C
// library's malloc/free under the same pattern. The two heaps are built side by side and timed
// round by round, interleaved; the medians and their ratios are printed at the end.
// Targets: a pair at 10,000 live allocations at most 2x the pair at 1,000, and at most 50x the
// C library's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hl_error.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

// `count` live allocations of mixed sizes, every other one of twice as many freed again so
// that the free lists have holes to search as well; the same pattern for both heaps.
struct Heaps {
    int64_t count = -1;
    std::vector<void *> ours, libc;
};

Heaps &heaps() {
    static Heaps h;
    return h;
}

void build(int64_t count) {
    Heaps &h = heaps();
    if (h.count == count)
        return;
    if (h.count >= 0) {
        for (void *p : h.ours)
            if (p)
                hl_mem_free(p);
        for (void *p : h.libc)
            free(p);
        hl_mem_shutdown();
    }
    static HL_MODULE_CONFIG config{0};
    hl_error_init(&config);
    hl_list_init(&config);
    static HL_MEM_CONFIG mem{0, 0x2000000}; // the game's 32 MiB first chunk
    hl_mem_init(&mem);
    h.ours.clear();
    h.libc.clear();
    for (int64_t i = 0; i < 2 * count; i++) {
        auto size = static_cast<int32_t>(16 + (i * 37) % 512);
        h.ours.push_back(hl_mem_malloc(size));
        h.libc.push_back(malloc(static_cast<size_t>(size)));
    }
    for (int64_t i = 0; i < 2 * count; i += 2) {
        auto k = static_cast<size_t>(i);
        hl_mem_free(h.ours[k]);
        h.ours[k] = nullptr;
        free(h.libc[k]);
        h.libc[k] = nullptr;
    }
    h.count = count;
}

inline void pair_ours(int32_t &size) {
    void *p = hl_mem_malloc(size);
    benchmark::DoNotOptimize(p);
    hl_mem_free(p);
    size = size == 24 ? 200 : 24;
}

inline void pair_libc(int32_t &size) {
    void *p = malloc(static_cast<size_t>(size));
    benchmark::DoNotOptimize(p);
    free(p);
    size = size == 24 ? 200 : 24;
}

void BM_MallocFreePair(benchmark::State &state) {
    build(state.range(0));
    int32_t size = 24;
    for (auto _ : state)
        pair_ours(size);
    state.SetLabel(std::to_string(state.range(0)) + " live");
}
BENCHMARK(BM_MallocFreePair)->Arg(1000)->Arg(10000);

void BM_LibcMallocFreePair(benchmark::State &state) {
    build(state.range(0));
    int32_t size = 24;
    for (auto _ : state)
        pair_libc(size);
    state.SetLabel(std::to_string(state.range(0)) + " live");
}
BENCHMARK(BM_LibcMallocFreePair)->Arg(1000)->Arg(10000);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double ns_per_pair(F f, int pairs) {
    int32_t size = 24;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; i++)
        f(size);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / pairs;
}

// Rounds of both heaps, interleaved; medians of the per-pair times.
void compare(int64_t count, double *ours, double *libc) {
    build(count);
    std::vector<double> a, b;
    for (int round = 0; round < 31; round++) {
        a.push_back(ns_per_pair(pair_ours, 2000));
        b.push_back(ns_per_pair(pair_libc, 2000));
    }
    *ours = median(a);
    *libc = median(b);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double ours1k, libc1k, ours10k, libc10k;
    compare(1000, &ours1k, &libc1k);
    compare(10000, &ours10k, &libc10k);
    printf("interleaved medians, one malloc/free pair:\n");
    printf("  1,000 live:  hl_mem %.1f ns, C library %.1f ns, ratio %.2f (target: at most 50)\n",
           ours1k, libc1k, ours1k / libc1k);
    printf("  10,000 live: hl_mem %.1f ns, C library %.1f ns, ratio %.2f (target: at most 50)\n",
           ours10k, libc10k, ours10k / libc10k);
    printf("  hl_mem at 10,000 live / at 1,000 live: %.2f (target: at most 2)\n", ours10k / ours1k);
    return 0;
}
