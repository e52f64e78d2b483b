// MP3 decoding speed: our decoder against libmpg123's plain C decoder ("generic") and its
// default (vectorised) one, interleaved round by round on the same 44.1 kHz 128 kbit/s stereo
// file in memory. Prints x real time of each and the median ratios.
#include "hl_snd.h"
#include "mp3.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mpg123.h>
#include <vector>

namespace {

std::vector<uint8_t> load() {
    std::ifstream in(VELMO_SOURCE_DIR "/tests/fixtures/mp3/s44_128_joint.mp3", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Seconds of wall time to open, decode and close the whole file. Set-up and the buffer allocation
// are inside the measurement, as they are in theirs().
double ours(const std::vector<uint8_t> &file) {
    auto t0 = std::chrono::steady_clock::now();
    HL_SND_FORMAT f{16, 2, 44100};
    MP3_STREAM *s = mp3_open_memory(file.data(), int32_t(file.size()), 0, &f);
    // Room for one MPEG-1 Layer III frame: 1152 samples x 2 channels x 2 bytes = 4608 bytes per
    // read.
    std::vector<uint8_t> out(1152 * 4);
    while (s && mp3_read(s, out.data(), int32_t(out.size()))) benchmark::DoNotOptimize(out.data());
    mp3_close(s);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double theirs(const std::vector<uint8_t> &file, const char *decoder) {
    auto t0 = std::chrono::steady_clock::now();
    mpg123_handle *h = mpg123_new(decoder, nullptr);
    // Gapless mode would trim encoder delay and padding from the output; without it the samples of
    // whole frames are delivered.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open_feed(h);
    mpg123_feed(h, file.data(), file.size());
    std::vector<unsigned char> out(1152 * 4);
    size_t done = 0;
    for (;;) {
        int rc = mpg123_read(h, out.data(), out.size(), &done);
        benchmark::DoNotOptimize(out.data());
        // A format announcement comes before the audio and must not end the loop. Once the single
        // feed is used up, mpg123_read gives MPG123_NEED_MORE, which does.
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(h);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so the caller's samples keep their round order; v must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Mp3DecodeVsMpg123(benchmark::State &state) {
    mpg123_init();
    auto file = load();
    const double seconds = 1.0; // the fixture's length
    std::vector<double> a, g, d, rg, rd;
    for (auto _ : state) {
        // Declarators initialise left to right, so each round runs ours, generic, default in that
        // order.
        double t_ours = ours(file), t_generic = theirs(file, "generic"),
               t_default = theirs(file, nullptr);
        a.push_back(t_ours);
        g.push_back(t_generic);
        d.push_back(t_default);
        // Time ratio within one round: 3 ms against our 2 ms gives 1.5, so above 1 means our
        // decoder is faster.
        rg.push_back(t_generic / t_ours);
        rd.push_back(t_default / t_ours);
    }
    state.counters["ours_x_realtime"] = seconds / median(a);
    state.counters["generic_x_realtime"] = seconds / median(g);
    state.counters["default_x_realtime"] = seconds / median(d);
    state.counters["speed_vs_generic"] = median(rg);
    state.counters["speed_vs_default"] = median(rd);
    std::printf("mp3: ours %.0fx real time, speed vs mpg123 generic %.2f, vs default %.2f\n",
                seconds / median(a), median(rg), median(rd));
}
BENCHMARK(BM_Mp3DecodeVsMpg123)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
