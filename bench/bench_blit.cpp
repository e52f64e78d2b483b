// Software blitter throughput on full 640 x 480 16-bit frames, in destination pixels a second:
// the plain copy, the keyed copy of a picture with 30 % key pixels, the double-size copy and
// the 2x scaled copy of a 320 x 240 picture.
#include <benchmark/benchmark.h>

#include <cstring>

#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_data.h"

namespace {

struct Frame {
    HL_BITMAP b{};
    Frame(int w, int h) {
        HL_RECT r{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
        hl_bit_alloc(&b, &r, 16);
    }
    ~Frame() { hl_bit_free(&b); }
};

// A picture with a fixed pseudo-random pattern, optionally with key runs.
void pattern(HL_BITMAP &b, bool with_key) {
    const uint16_t key = hl_bit_key_16();
    uint16_t *p = reinterpret_cast<uint16_t *>(b.pixels);
    const int n = b.width * b.height;
    uint32_t state = 12345;
    for (int i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        uint16_t v = static_cast<uint16_t>(state >> 16);
        if (v == key)
            v ^= 1;
        // About 30 % of the pixels, in runs as in sprites and glyphs.
        if (with_key && ((i / 7) % 10) < 3)
            v = key;
        p[i] = v;
    }
}

void run(benchmark::State &state, int src_w, int src_h, bool keyed, bool with_key, int flags) {
    hl_dsp_data_reset();
    Frame dst(640, 480), src(src_w, src_h);
    pattern(src.b, with_key);
    std::memset(dst.b.pixels, 0, 640 * 480 * 2);
    for (auto _ : state) {
        if (keyed)
            hl_bit_copy_transp_soft_16(&dst.b, &src.b, nullptr, nullptr, flags);
        else
            hl_bit_copy_soft_16(&dst.b, &src.b, nullptr, nullptr, flags);
        benchmark::DoNotOptimize(dst.b.pixels);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel"] =
        benchmark::Counter(640.0 * 480.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    hl_bit_scale_line_free();
}

void BM_Plain16(benchmark::State &state) {
    run(state, 640, 480, false, false, 0);
}
void BM_Keyed16(benchmark::State &state) {
    run(state, 640, 480, true, true, 0);
}
void BM_Double16(benchmark::State &state) {
    run(state, 320, 240, false, false, HL_BIT_DOUBLE);
}
void BM_KeyedDouble16(benchmark::State &state) {
    run(state, 320, 240, true, true, HL_BIT_DOUBLE);
}
void BM_Scaled2x16(benchmark::State &state) {
    run(state, 320, 240, false, false, HL_BIT_SCALE);
}
void BM_KeyedScaled2x16(benchmark::State &state) {
    run(state, 320, 240, true, true, HL_BIT_SCALE);
}

} // namespace

BENCHMARK(BM_Plain16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keyed16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Double16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedDouble16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scaled2x16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedScaled2x16)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
