// Music render speed: the S3M files of the gl-117-data package at 44100 Hz, stereo, 16-bit,
// linear interpolation, rendered by the engine and by libopenmpt (filter length 2, repeat
// forever, 16-bit interleaved), the same frames each, interleaved round by round in one run.
// Prints x real time for both sides, their median ratio (target: at least 1.0, the engine as
// fast as libopenmpt) and the longest refill of the heaviest song (one 100 ms segment of the
// host's stream, rendered under the sound mutex; target under 2 ms).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <time.h>
#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_song.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of this thread: a refill's own cost, without the time the shared machine's scheduler
// takes the thread away.
double thread_ms() {
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500000 ns give 2000.5.
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

constexpr uint32_t kRate = 44100;
// 44100 / 10 = 4410 frames, which is 100 ms of sound.
constexpr uint32_t kSegmentFrames = kRate / 10; // one of the stream buffer's ten segments
// 176400 frames, or 4 s of sound, which makes exactly 40 segments; both render loops rely on this
// being a whole multiple.
constexpr uint32_t kRoundFrames = kRate * 4;    // audio per song and side in one round
constexpr int kRounds = 5;

// readdir returns names in no fixed order, so the list is sorted to keep the table the same from
// run to run. A missing folder gives an empty list, and the suffix test is case-sensitive.
std::vector<std::string> song_files() {
    std::vector<std::string> out;
    const char *dir = "/usr/share/games/gl-117/music";
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".s3m")
                out.push_back(std::string(dir) + "/" + n);
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> b;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            b.insert(b.end(), buf, buf + n);
        fclose(f);
    }
    return b;
}

struct Ours {
    ALLOC_GROUP *group = nullptr;
    DOZ_SONG *song = nullptr;
    // The song must be loaded and placed in slot 0 before it can be selected, then reset and given
    // its output format. After a false result the caller still has to call stop(), because the
    // group already exists.
    bool start(const std::vector<uint8_t> &image) {
        group = alloc_group_new();
        song = s3m_load_memory(image.data(), image.size(), S3M_LOAD_MODE_HOST, group);
        if (!song)
            return false;
        doz_slot_set(0, song);
        if (doz_song_select(0) != DOZ_OK)
            return false;
        doz_song_reset();
        doz_set_params(0x20000, kRate,
                       DOZ_FMT_STEREO | DOZ_FMT_16BIT | DOZ_FMT_SIGNED | DOZ_FMT_INTERP_LINEAR,
                       DOZ_STATE_PLAYING | DOZ_STATE_REPEAT, 0, 0, 256, 128);
        return true;
    }
    // Also cleans up after a failed start. The song is unselected before its slot is freed, the
    // slot is freed only if a song was loaded, and the group the song was loaded into goes last.
    void stop() {
        doz_song_unselect();
        if (song)
            doz_slot_free(0, group);
        alloc_group_delete(group);
        song = nullptr;
    }
};

struct Result {
    std::string name;
    // Seconds per round; the same index in both vectors is the same round, which the ratios depend
    // on.
    std::vector<double> ours_s, theirs_s;
    double max_refill_ms = 0;      // CPU time
    double max_refill_wall_ms = 0; // wall time
};

void BM_DozRenderVsLibopenmpt(benchmark::State &state) {
    const std::vector<std::string> files = song_files();
    if (files.empty()) {
        state.SkipWithError("gl-117-data is not installed");
        return;
    }
    doz_host_init();
    doz_configure(128, 1, 0, 0, 0, 8, 360);
    // Two samples per frame, 8820 in all, used as the output buffer by both sides.
    std::vector<int16_t> pcm(2 * kSegmentFrames);
    std::vector<Result> results;
    for (auto _ : state) {
        // Only the results of the last iteration are reported.
        results.clear();
        for (const std::string &path : files) {
            const std::vector<uint8_t> image = read_file(path);
            Result r;
            r.name = path.substr(path.rfind('/') + 1);
            Ours ours;
            if (!ours.start(image)) {
                // A song that either side cannot load is left out altogether, so every row of the
                // table has both timings.
                ours.stop();
                continue;
            }
            openmpt_module *mod =
                openmpt_module_create_from_memory2(image.data(), image.size(), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!mod) {
                ours.stop();
                continue;
            }
            openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                            2);
            // Endless repeat keeps a song shorter than the measured audio from ending early, which
            // would leave this side with less work.
            openmpt_module_set_repeat_count(mod, -1);
            for (int round = 0; round < kRounds; round++) {
                auto t0 = Clock::now();
                for (uint32_t done = 0; done < kRoundFrames; done += kSegmentFrames) {
                    const auto s0 = Clock::now();
                    // The CPU clock is read inside the wall-clock interval, so the wall figure
                    // also includes the cost of reading it.
                    const double c0 = thread_ms();
                    // The size is in bytes: 4410 frames of two 16-bit samples are 17640 bytes. The
                    // libopenmpt call below counts frames instead.
                    doz_render(pcm.data(), kSegmentFrames * 4);
                    const double cpu = thread_ms() - c0;
                    const double ms =
                        std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
                    // The first round is kept out of the longest refill, as it includes first-use
                    // costs such as cold caches; its total time still counts in the speed figures.
                    if (round > 0) {
                        r.max_refill_ms = std::max(r.max_refill_ms, cpu);
                        r.max_refill_wall_ms = std::max(r.max_refill_wall_ms, ms);
                    }
                }
                benchmark::DoNotOptimize(pcm.data());
                auto t1 = Clock::now();
                for (uint32_t done = 0; done < kRoundFrames; done += kSegmentFrames)
                    openmpt_module_read_interleaved_stereo(mod, kRate, kSegmentFrames, pcm.data());
                benchmark::DoNotOptimize(pcm.data());
                auto t2 = Clock::now();
                r.ours_s.push_back(std::chrono::duration<double>(t1 - t0).count());
                r.theirs_s.push_back(std::chrono::duration<double>(t2 - t1).count());
            }
            openmpt_module_destroy(mod);
            ours.stop();
            results.push_back(r);
        }
    }
    doz_unconfigure();
    doz_done();

    const double audio_s = (double)kRoundFrames / kRate;
    std::vector<double> ratios;
    double heaviest = 0, heaviest_refill = 0, heaviest_wall = 0;
    std::string heaviest_name;
    printf("%-14s %12s %12s %8s %14s %14s\n", "song", "engine xRT", "openmpt xRT", "ratio",
           "refill cpu ms", "refill wall ms");
    for (const Result &r : results) {
        std::vector<double> a = r.ours_s, b = r.theirs_s, q;
        // Time of libopenmpt over time of the engine, so above 1 the engine is faster: 0.03 s
        // against 0.02 s gives 1.5.
        for (size_t i = 0; i < a.size(); i++)
            q.push_back(b[i] / a[i]);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        std::sort(q.begin(), q.end());
        const double ma = a[a.size() / 2], mb = b[b.size() / 2], mq = q[q.size() / 2];
        // The ratios of all rounds of all songs are pooled, so the overall median is not a median
        // of the per-song medians.
        ratios.insert(ratios.end(), q.begin(), q.end());
        printf("%-14s %12.1f %12.1f %8.2f %14.3f %14.3f\n", r.name.c_str(), audio_s / ma,
               audio_s / mb, mq, r.max_refill_ms, r.max_refill_wall_ms);
        // The heaviest song is the one with the largest median engine time per round, not the one
        // with the longest single refill.
        if (ma > heaviest) {
            heaviest = ma;
            heaviest_refill = r.max_refill_ms;
            heaviest_wall = r.max_refill_wall_ms;
            heaviest_name = r.name;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    printf("median speed ratio engine / libopenmpt: %.2f (target >= 1.0)\n", median);
    printf(
        "longest refill of the heaviest song (%s): %.3f ms of CPU (target < 2 ms), %.3f ms wall\n",
        heaviest_name.c_str(), heaviest_refill, heaviest_wall);
    state.counters["ratio"] = median;
    state.counters["refill_ms"] = heaviest_refill;
}

// One iteration is enough because the repetition is in the rounds inside, and the table is printed
// once.
BENCHMARK(BM_DozRenderVsLibopenmpt)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
