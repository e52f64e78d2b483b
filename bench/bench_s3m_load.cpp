// Loading S3M songs: the program's loader (header conversion, sample copies, every pattern
// re-encoded into event streams) beside libopenmpt's loading of the same images. A load holds
// the sound mutex while the music refill waits, so it should cost no more than libopenmpt's.
// Both sides run round by round, interleaved, on every gl-117-data song, and the median ratio
// is printed (target <= 1.0).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "doz_alloc.h"
#include "doz_song.h"

namespace {

std::vector<std::vector<uint8_t>> load_songs() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/usr/share/games/gl-117/music", ec)) {
        if (e.path().extension() == ".s3m") {
            names.push_back(e.path().string());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> out;
    for (const std::string &n : names) {
        std::vector<uint8_t> v;
        if (FILE *f = std::fopen(n.c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                v.push_back((uint8_t)c);
            }
            std::fclose(f);
            out.push_back(v);
        }
    }
    return out;
}

const std::vector<std::vector<uint8_t>> &songs() {
    static const std::vector<std::vector<uint8_t>> s = load_songs();
    return s;
}

void ours_all() {
    for (const auto &img : songs()) {
        ALLOC_GROUP *g = alloc_group_new();
        DOZ_SONG *s = s3m_load_memory(img.data(), img.size(), 2, g);
        benchmark::DoNotOptimize(s);
        doz_song_free_in(s, g, 1);
        alloc_group_delete(g);
    }
}

void libopenmpt_all() {
    for (const auto &img : songs()) {
        openmpt_module *m = openmpt_module_create_from_memory2(
            img.data(), img.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(m);
        openmpt_module_destroy(m);
    }
}

void BM_s3m_load_memory(benchmark::State &state) {
    for (auto _ : state) {
        ours_all();
    }
}
void BM_libopenmpt_load(benchmark::State &state) {
    for (auto _ : state) {
        libopenmpt_all();
    }
}
BENCHMARK(BM_s3m_load_memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libopenmpt_load)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// This thread's processor time: on a shared machine the wall clock counts others' time too.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

template <class F> double ms(F f) {
    const double t0 = thread_ms();
    f();
    return thread_ms() - t0;
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (songs().empty()) {
        std::printf("gl-117-data is not installed: no songs to load\n");
        return 0;
    }
    std::vector<double> t_ours, t_mpt;
    for (int round = 0; round < 21; ++round) {
        t_ours.push_back(ms(ours_all));
        t_mpt.push_back(ms(libopenmpt_all));
    }
    const double o = median(t_ours), l = median(t_mpt);
    std::printf("%zu songs, interleaved medians: s3m_load_memory %.3f ms, libopenmpt %.3f ms; "
                "ours / libopenmpt %.2f (target <= 1.00)\n",
                songs().size(), o, l, o / l);
#ifndef NDEBUG
    std::printf("(unoptimised build: the ratio means something in a Release build only)\n");
#endif
    benchmark::Shutdown();
    return 0;
}
