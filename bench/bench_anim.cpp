// Animation speed on 640 x 480 frames, shown into a 16-bit virtual screen.
//
// FLC: the attract mode's title animation (anim\intro.flc as the pack's generator makes it: a
// dithered backdrop, a full first frame, then DELTA_FLC frames of letters and blocks moving),
// every frame of one loop decoded and shown, beside as many bare copies of a full 640 x 480
// frame with hl_bit_copy into the same screen (target: at most 3x).
// Theora: the same animation's frames as the player shows them, encoded by libtheora at an
// ordinary quality; opening the file and decoding, converting and showing each of its frames,
// beside libtheora decoding the same packets alone (target: at most 1.5x). After the Google
// Benchmark runs both pairs are timed round by round, interleaved, and the medians and ratios
// printed.
#include <benchmark/benchmark.h>

#include "theora_writer.h"
#include "hl_anim.h"
#include "hl_blit.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_scripted.h"

#include <theora/theora.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#ifndef VELMO_BENCH_ANIM_DIR
#define VELMO_BENCH_ANIM_DIR ""
#endif

namespace {

constexpr int W = 640, H = 480;
// Number of pictures taken from the animation for the movie; it also sets how many RGB frames
// start() keeps in memory while encoding.
constexpr int THEORA_FRAMES = 36;
// Zero until flc_frames_rgb reads it from the opened animation. flc_play and flc_copies both loop
// this many times, so their times compare frame for frame.
int g_flc_frames = 0;
std::string g_dir, g_flc, g_ogv_path;
// g_screen receives the output of all the drawing sides. g_frame16 is only ever a copy source, and
// nothing here draws a picture into it.
HL_BITMAP g_screen, g_frame16;

// A file that cannot be opened gives an empty string, so the caller tells failure by the size.
std::string read_all(const std::string &path) {
    std::string out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The title animation's frames in RGB, as the player decodes them; the animation's frame
// count goes into g_flc_frames.
std::vector<std::vector<uint8_t>> flc_frames_rgb(int count) {
    std::vector<std::vector<uint8_t>> out;
    ANIM a;
    if (!anim_open_memory(&a, reinterpret_cast<const uint8_t *>(g_flc.data()),
                          int32_t(g_flc.size()), "intro.flc"))
        return out;
    g_flc_frames = a.frame_count;
    // The decoder steps before the pixels are read, so entry 0 is the picture after the first
    // anim_next_frame call.
    for (int f = 0; f < count; f++) {
        anim_next_frame(&a, 1);
        std::vector<uint8_t> rgb(size_t(W) * H * 3);
        for (int i = 0; i < W * H; i++) {
            // The palette is looked up again for every frame, so a palette change in the animation
            // reaches the RGB copy. Pixels are read as W * H consecutive bytes, which needs a 640
            // x 480 animation without row padding.
            const HL_PALETTE_RGB c = a.palette->rgb[a.pixels[i]];
            rgb[size_t(i) * 3] = c.r;
            rgb[size_t(i) * 3 + 1] = c.g;
            rgb[size_t(i) * 3 + 2] = c.b;
        }
        out.push_back(std::move(rgb));
    }
    anim_close(&a);
    return out;
}

void start() {
    VelmoCoreConfig core;
    core.heap_bytes = 96 << 20;
    velmo_core_start(core);
    // Time moves only by plat_scripted_advance from here on, so theora_play can run through the
    // movie as fast as it decodes instead of waiting for a real clock.
    plat_scripted_manual_time(true, 1000);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/velmo_bench_anim_XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_flc = read_all(std::string(VELMO_BENCH_ANIM_DIR) + "/intro.flc");
    // A missing file was read as an empty string and ends here too, before anything tries to
    // decode it.
    if (g_flc.size() < 128) {
        std::fprintf(stderr, "bench_anim: no %s/intro.flc (build the bench_anim target)\n",
                     VELMO_BENCH_ANIM_DIR);
        std::exit(1);
    }
    const std::vector<std::vector<uint8_t>> rgb = flc_frames_rgb(THEORA_FRAMES);
    theora_test::Options o;
    o.pic_w = W;
    o.pic_h = H;
    o.frames = THEORA_FRAMES;
    o.quality = 48;
    // The lambda holds rgb by reference, which is enough because encode is called while rgb is
    // still in scope.
    o.color = [&rgb](int f, int x, int y) {
        // Three bytes per pixel in row order: x = 2, y = 1 starts at (640 + 2) * 3 = 1926.
        const uint8_t *p = rgb[size_t(f)].data() + (size_t(y) * W + size_t(x)) * 3;
        return theora_test::Rgb{p[0], p[1], p[2]};
    };
    const std::string ogv = theora_test::encode(o);
    g_ogv_path = g_dir + "/movie.ogv";
    if (FILE *f = std::fopen(g_ogv_path.c_str(), "wb")) {
        std::fwrite(ogv.data(), 1, ogv.size(), f);
        std::fclose(f);
    }
    const HL_RECT r{0, 0, W, H};
    hl_bit_alloc(&g_screen, &r, 16);
    hl_bit_alloc(&g_frame16, &r, 16);
}

// ---- the four sides ----
// One loop of the animation, shown as the attract playlist shows it.
void flc_play(ANIM &a) {
    // There is no rewind here: the caller keeps the animation open, and each call carries on from
    // where the last one stopped.
    for (int f = 0; f < g_flc_frames; f++) {
        anim_next_frame(&a, 1);
        anim_draw(&a, &g_screen, 2);
    }
}
void flc_copies() {
    for (int f = 0; f < g_flc_frames; f++)
        hl_bit_copy(&g_screen, &g_frame16, nullptr, nullptr, HL_BIT_CENTER);
}

// Returns the number of frames drawn, or 0 if the movie does not open. Opening and closing are
// part of the measured work, as the decoder's setup is in theora_decode_alone.
int theora_play() {
    ANIM a;
    if (!anim_open(&a, g_ogv_path.c_str(), ANIM_THEORA_TYPE))
        return 0;
    int shown = 0;
    // The limit only ends the loop if anim_next_frame never returns 0.
    for (int guard = 0; guard < 100000; guard++) {
        // A step of the clock need not bring a new picture. Comparing the frame number before and
        // after makes sure that a picture is drawn and counted once, not once per step.
        const uint16_t before = a.frame;
        plat_scripted_advance(1);
        const int r = anim_next_frame(&a, 0);
        if (r == 0)
            break;
        if (a.frame != before) {
            anim_draw(&a, &g_screen, 0);
            shown++;
        }
    }
    anim_close(&a);
    return shown;
}

// libtheora alone: the file's packets, demultiplexed once, decoded and taken out as pictures.
std::vector<std::vector<uint8_t>> g_packets;
// Appends to g_packets, so it must run exactly once, after start() has written the movie and
// before the first theora_decode_alone.
void theora_packets() {
    FILE *f = std::fopen(g_ogv_path.c_str(), "rb");
    std::vector<char> bytes;
    char buf[4096];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    if (f)
        std::fclose(f);
    ogg_sync_state oy;
    ogg_sync_init(&oy);
    // The buffer belongs to the sync state. The whole file goes in at once, and ogg_sync_wrote
    // then tells the library how many bytes are valid.
    char *b = ogg_sync_buffer(&oy, long(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), b);
    ogg_sync_wrote(&oy, long(bytes.size()));
    ogg_page og;
    ogg_stream_state os;
    bool init = false;
    ogg_packet op;
    while (ogg_sync_pageout(&oy, &og) > 0) {
        // The stream state needs a serial number, which is known only once the first page is out.
        // The movie is treated as one single stream.
        if (!init) {
            ogg_stream_init(&os, ogg_page_serialno(&og));
            init = true;
        }
        ogg_stream_pagein(&os, &og);
        // A page may complete no packet or several. The packet data lies in the stream state's
        // memory, so the bytes are copied out before the next page replaces them.
        while (ogg_stream_packetout(&os, &op) > 0)
            g_packets.emplace_back(op.packet, op.packet + op.bytes);
    }
    if (init)
        ogg_stream_clear(&os);
    ogg_sync_clear(&oy);
}
int theora_decode_alone() {
    theora_info ti;
    theora_comment tc;
    theora_state td;
    theora_info_init(&ti);
    theora_comment_init(&tc);
    int frames = 0;
    for (size_t i = 0; i < g_packets.size(); i++) {
        ogg_packet op{};
        op.packet = g_packets[i].data();
        op.bytes = long(g_packets[i].size());
        // libtheora accepts the identification header only from a packet marked as the beginning
        // of the stream.
        op.b_o_s = i == 0;
        op.packetno = ogg_int64_t(i);
        // A Theora stream opens with three header packets, and the decoder can be set up only
        // after the third. The rest count as frames, so 39 packets would give 36.
        if (i < 3) {
            theora_decode_header(&ti, &tc, &op);
            if (i == 2)
                theora_decode_init(&td, &ti);
            continue;
        }
        theora_decode_packetin(&td, &op);
        yuv_buffer yuv;
        // This hands out pointers to the decoder's own planes without converting them, so colour
        // conversion and display are missing from this side on purpose.
        theora_decode_YUVout(&td, &yuv);
        benchmark::DoNotOptimize(yuv.y[0]);
        frames++;
    }
    // Cleared in the reverse order of setup, the decoder state before the info it was created
    // from.
    theora_clear(&td);
    theora_comment_clear(&tc);
    theora_info_clear(&ti);
    return frames;
}

// The animation is opened once, outside the timed loop, so only decoding and showing are measured.
void BM_FlcDecodeAndShow(benchmark::State &state) {
    ANIM a;
    anim_open_memory(&a, reinterpret_cast<const uint8_t *>(g_flc.data()), int32_t(g_flc.size()),
                     "intro.flc");
    for (auto _ : state)
        flc_play(a);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * g_flc_frames, benchmark::Counter::kIsRate);
    anim_close(&a);
}
BENCHMARK(BM_FlcDecodeAndShow)->Unit(benchmark::kMillisecond);

void BM_FrameCopy(benchmark::State &state) {
    for (auto _ : state)
        flc_copies();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * g_flc_frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

// Frames are summed over all iterations because theora_play reports how many it showed; the rate
// counter divides the sum by the elapsed time.
void BM_TheoraDecodeConvertShow(benchmark::State &state) {
    int frames = 0;
    for (auto _ : state)
        frames += theora_play();
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraDecodeConvertShow)->Unit(benchmark::kMillisecond);

void BM_TheoraDecodeAlone(benchmark::State &state) {
    int frames = 0;
    for (auto _ : state)
        frames += theora_decode_alone();
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TheoraDecodeAlone)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the caller's rounds in order. With an even count it picks the
// upper middle value: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F> double ms(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void interleaved() {
    ANIM a;
    anim_open_memory(&a, reinterpret_cast<const uint8_t *>(g_flc.data()), int32_t(g_flc.size()),
                     "intro.flc");
    std::vector<double> flc, copy, th, alone, ratios_f, ratios_t;
    int shown = 0, decoded = 0;
    // An odd number of rounds makes each median a measured value, index 7 of 15.
    for (int round = 0; round < 15; round++) {
        const double f = ms([&] { flc_play(a); });
        const double c = ms(flc_copies);
        const double t = ms([&] { shown = theora_play(); });
        const double l = ms([&] { decoded = theora_decode_alone(); });
        flc.push_back(f);
        copy.push_back(c);
        th.push_back(t);
        alone.push_back(l);
        // Each ratio comes from two neighbouring timings, so a slow spell of the machine tends to
        // hit both. The printed median ratio may therefore differ from the quotient of the two
        // printed medians.
        ratios_f.push_back(f / c);
        ratios_t.push_back(t / l);
    }
    anim_close(&a);
    std::printf("FLC 640x480 (%d frames) interleaved medians: decode and show %.2f ms (%.0f fps), "
                "frame copy "
                "%.2f ms; ratio %.2fx (target <= 3x)\n",
                g_flc_frames, median(flc), g_flc_frames * 1000.0 / median(flc), median(copy),
                median(ratios_f));
    std::printf("Theora 640x480 interleaved medians: open, decode, convert and show %.2f ms "
                "(%d frames, %.0f fps), libtheora decode alone %.2f ms (%d frames); ratio %.2fx "
                "(target <= 1.5x)\n",
                median(th), shown, shown * 1000.0 / median(th), median(alone), decoded,
                median(ratios_t));
}

} // namespace

int main(int argc, char **argv) {
    start();
    // The packets must be ready before the benchmarks run, since both theora_decode_alone and the
    // rounds in interleaved() read them.
    theora_packets();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    interleaved();
#ifndef NDEBUG
    std::printf("(unoptimised build: the ratios mean something in a Release build only)\n");
#endif
    // The movie goes first because rmdir removes only an empty folder.
    std::remove(g_ogv_path.c_str());
    rmdir(g_dir.c_str());
    hl_bit_free(&g_screen);
    hl_bit_free(&g_frame16);
    benchmark::Shutdown();
    return 0;
}
