// A screen of text (40 lines of 60 characters, proportional, keyed) printed with hl_font_print,
// against the bare glyph copies the same screen takes with hl_bit_copy_transp: both timed in
// the same iteration, one after the other, and the median of the per-iteration ratios printed.
// Target: printing costs at most 1.5 x the bare copies.
//
// BM_FontScreenSoftware prints into a 16-bit 640 x 480 bitmap; BM_FontScreenOpenGl through the
// OpenGL layer's 3D copy path (linked with the scripted platform there is no driver behind it,
// so this measures the program's own work per screen).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "gen_gl.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_font.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "plat_window.h"

namespace {

// Lines are placed 12 pixels apart, so 40 of them fill the 480 rows exactly.
constexpr int W = 640, H = 480, kLines = 40, kColumns = 60;
std::string g_dir;
HL_FONT g_font;
std::vector<std::string> g_text;

void start() {
    // Static, so the pointers given to the init calls stay valid after start() returns.
    static HL_MODULE_CONFIG quiet{};
    static HL_IO_CONFIG io{0, nullptr, nullptr};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_io_init(&io);
    hl_font_init(&quiet);
    g_dir = "/tmp/bench_font_" + std::to_string(getpid());
    mkdir(g_dir.c_str(), 0700);
    // 95 printable characters in cells of 8 x 11, each a few columns of ink.
    std::string line;
    // Codes 33 to 126, which is 94 characters without the space, so the glyph strip is 94 * 8 =
    // 752 pixels wide.
    for (int c = 33; c < 127; c++)
        line += char(c);
    HL_BITMAP b{};
    HL_RECT r{0, 0, uint16_t(8 * line.size()), 11};
    hl_bit_alloc(&b, &r, 16);
    uint16_t *p = reinterpret_cast<uint16_t *>(b.pixels);
    // Ink fills rows 2 to 9 and starts at column 1 of each cell. It is 2 to 6 columns wide,
    // depending on the cell number: cell 0 has columns 1 to 2, cell 4 columns 1 to 6. The varied
    // widths give proportional printing something to measure, and the rest is the key colour.
    for (int y = 0; y < 11; y++)
        for (int x = 0; x < r.w; x++)
            p[y * r.w + x] = (x % 8) >= 1 && (x % 8) <= 2 + (x / 8) % 5 && y > 1 && y < 10
                                 ? uint16_t(0xFFE0)
                                 : hl_bit_key_16();
    // The font description below names this picture as a file, so it has to be on disk before the
    // font is loaded.
    hl_bit_save(&b, (g_dir + "/glyphs.tga").c_str(), nullptr, HL_BIT_SOFTWARE);
    hl_bit_free(&b);
    const std::string fnt = "[Font Properties]\nName=bench\nWidth=8\nHeight=11\nNumFiles=1\n"
                            "[File001]\nName=glyphs.tga\nType=1\nNumLines=1\nLine001=" +
                            line + "\n";
    if (!hl_font_load_text(&g_font, fnt.data(), int32_t(fnt.size()), (g_dir + "/").c_str(), "bench",
                           HL_FONT_LOAD_PROPORTIONAL))
        std::fprintf(stderr, "the benchmark font did not load\n");
    for (int l = 0; l < kLines; l++) {
        std::string t;
        for (int c = 0; c < kColumns; c++)
            t += char(33 + (l * 7 + c * 13) % 94);
        g_text.push_back(t);
    }
}

// d is the place on the screen, s the glyph's box inside its own bitmap.
struct Copy {
    HL_BITMAP *bitmap;
    HL_RECT d, s;
};

// The copies that printing the screen makes: each glyph's column box at the running x.
std::vector<Copy> bare_copies() {
    std::vector<Copy> out;
    for (int l = 0; l < kLines; l++) {
        int x = 0;
        for (char ch : g_text[size_t(l)]) {
            HL_RECT cell, col;
            HL_BITMAP *b = hl_font_char_frame(&g_font, (unsigned char)ch, 1, &cell, &col, nullptr);
            if (!b)
                continue;
            // The target box reaches to the right edge of the screen, while the source box col
            // sets how much is taken. The next glyph starts one pixel after this one's width.
            out.push_back({b, {int16_t(x), int16_t(l * 12), uint16_t(W - x), 12}, col});
            x += col.w + 1;
        }
    }
    return out;
}

void run(benchmark::State &state, HL_BITMAP *screen, const char *name) {
    using clock = std::chrono::steady_clock;
    // Built before the timed loop, so finding the glyphs is charged to printing only and the other
    // side is nothing but copies.
    const std::vector<Copy> copies = bare_copies();
    std::vector<double> ratios;
    double print_s = 0, copy_s = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int l = 0; l < kLines; l++) {
            HL_RECT area{0, int16_t(l * 12), W, 12};
            hl_font_print(&g_font, screen, &area, HL_FONT_PROPORTIONAL | HL_FONT_TRANSPARENT, "%s",
                          g_text[size_t(l)].c_str());
        }
        const auto t1 = clock::now();
        for (const Copy &c : copies)
            hl_bit_copy_transp(screen, c.bitmap, &c.d, &c.s, HL_BIT_TRANSLUCENT);
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        print_s += a;
        copy_s += b;
        // An interval too short for the clock would make the division meaningless, so that round
        // gives no ratio.
        if (b > 0)
            ratios.push_back(a / b);
        benchmark::DoNotOptimize(screen->pixels);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    const double n = double(state.iterations());
    // The two times are averages per screen over all iterations, while the ratio is a median, so
    // dividing one by the other need not give the printed ratio.
    state.counters["print_us"] = 1e6 * print_s / n;
    state.counters["copies_us"] = 1e6 * copy_s / n;
    state.counters["ratio"] = median;
    state.SetLabel(std::string(name) + ": ratio = median of print / bare copies (target <= 1.50)");
}

void BM_FontScreenSoftware(benchmark::State &state) {
    HL_BITMAP screen{};
    HL_RECT r{0, 0, W, H};
    hl_bit_alloc(&screen, &r, 16);
    run(state, &screen, "software");
    hl_bit_free(&screen);
}
BENCHMARK(BM_FontScreenSoftware)->Unit(benchmark::kMicrosecond);

void BM_FontScreenOpenGl(benchmark::State &state) {
    if (!plat_init()) {
        state.SkipWithError("no display");
        return;
    }
    PlatWindowDesc d{"VelmoBenchFont", "Velmo", 0, 0, 0, W, H, nullptr, 1};
    plat_window_t window = plat_window_create(&d);
    plat_window_show(window);
    HL_RECT area{0, 0, W, H};
    const char *renderer = nullptr, *vendor = nullptr;
    gen_wrap_init(reinterpret_cast<void *>(uintptr_t(window)), &area, &renderer, &vendor);
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    hl_dsp_data()->ready = 1;
    hl_dsp_data()->active_3d = 1;
    // Switches the copy functions to the 3D path, so it comes after the interface is set and
    // marked ready.
    hl_bit_copy_entries_set(1);
    HL_BITMAP screen{};
    // No pixel memory is allocated: the special pointer value stands in for it, so this bitmap
    // must not be passed to hl_bit_free.
    screen.width = W, screen.height = H, screen.bpp = 16, screen.pixels = HL_BIT_SPLIT_PIXELS;
    run(state, &screen, "OpenGL path");
    gen_wrap_display_update();
    // The copy functions go back first, so none of them still leads to the OpenGL layer while it
    // is taken down. The context follows, and the platform is shut down last.
    hl_bit_copy_entries_set(0);
    gen_wrap_deinit();
    gen_gl_destroy_context();
    hl_dsp_data_reset();
    plat_shutdown();
}
BENCHMARK(BM_FontScreenOpenGl)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // The font and the text must exist before any benchmark runs, since run() builds its copy list
    // from them.
    start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
#ifndef NDEBUG
    std::printf("(unoptimised build: the ratio means something in a Release build only)\n");
#endif
    hl_font_free(&g_font);
    std::remove((g_dir + "/glyphs.tga").c_str());
    rmdir(g_dir.c_str());
    benchmark::Shutdown();
    return 0;
}
