// Frames per second of a 640 x 480 frame through the OpenGL layer: one full-screen background
// (a split bitmap of 12 pieces) and 200 textured 32 x 32 quads, then the buffer swap. The
// uploads per frame are counted: 0 once everything is loaded.
//
// bench_gl_frame_sdl draws with the real driver (run it under xvfb-run for Mesa's llvmpipe);
// bench_gl_frame, linked with the scripted platform, has no driver behind the table and measures
// only the layer's own work per frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gen_gl.h"
#include "gen_tex.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "plat_window.h"

namespace {

constexpr int W = 640, H = 480, kSprites = 200;

HL_BITMAP picture(int w, int h, int bpp, int seed) {
    HL_BITMAP b{};
    HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
    hl_bit_alloc(&b, &r, bpp);
    const int bytes = bpp / 8;
    for (int i = 0; i < w * h * bytes; i++)
        b.pixels[i] = uint8_t(i * 7 + seed);
    if (bpp == 32)
        for (int i = 3; i < w * h * 4; i += 4)
            b.pixels[i] = 255;
    return b;
}

void BM_GlFrame(benchmark::State &state) {
    if (!plat_init()) {
        state.SkipWithError("no display");
        return;
    }
    PlatWindowDesc d{"VelmoBenchGl", "Velmo", 0, 0, 0, W, H, nullptr, 1};
    plat_window_t window = plat_window_create(&d);
    plat_window_show(window);
    HL_RECT area{0, 0, W, H};
    const char *renderer = nullptr, *vendor = nullptr;
    gen_wrap_init(reinterpret_cast<void *>(uintptr_t(window)), &area, &renderer, &vendor);
    if (!gen_gl_is_ready()) {
        state.SkipWithError("no OpenGL context");
        plat_shutdown();
        return;
    }
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    hl_dsp_data()->ready = 1;
    hl_dsp_data()->active_3d = 1;
    hl_bit_copy_entries_set(1);
    HL_BITMAP screen{};
    screen.width = W, screen.height = H, screen.bpp = 32, screen.pixels = HL_BIT_SPLIT_PIXELS;

    HL_BITMAP background = picture(W, H, 24, 1);
    std::vector<HL_BITMAP> sprites;
    for (int i = 0; i < kSprites; i++)
        sprites.push_back(picture(32, 32, 32, i));
    auto frame = [&] {
        hl_bit_copy(&screen, &background, nullptr, nullptr, 0);
        for (int i = 0; i < kSprites; i++) {
            HL_RECT at{int16_t((i * 37) % (W - 32)), int16_t((i * 53) % (H - 32)), 32, 32};
            hl_bit_copy_transp(&screen, &sprites[size_t(i)], &at, nullptr, 0);
        }
        gen_wrap_display_update();
    };
    frame(); // loads every texture
    const uint32_t loaded = gen_tex_upload_count();
    for (auto _ : state)
        frame();
    gen_gl_fn.glFinish();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["uploads_per_frame"] =
        double(gen_tex_upload_count() - loaded) / double(state.iterations());
    state.SetLabel(renderer && renderer[0] ? renderer : "no driver");

    hl_bit_free(&background);
    for (HL_BITMAP &b : sprites)
        hl_bit_free(&b);
    gen_wrap_deinit();
    gen_gl_destroy_context();
    hl_dsp_data_reset();
    plat_shutdown();
}
BENCHMARK(BM_GlFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
