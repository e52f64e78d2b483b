// Animation speed on 640 x 480 frames, shown into a 16-bit virtual screen.
//
// FLC: decoding each frame of a 640 x 480 animation (a full first frame, then deltas of a
// moving block over a still background with scattered changes) and showing it, beside the bare
// copy of a full 640 x 480 frame with hl_bit_copy into the same screen (target: at most 3x).
// Theora: opening a 640 x 480 Ogg Theora file and decoding, converting and showing each of its
// frames, beside libtheora decoding the same packets alone (target: at most 1.5x). After the
// Google Benchmark runs both pairs are timed round by round, interleaved, and the medians and
// ratios printed.
#include <benchmark/benchmark.h>

#include "flc_writer.h"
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
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int W = 640, H = 480, FRAMES = 30;
std::string g_dir, g_flc, g_ogv_path;
HL_BITMAP g_screen, g_frame16;

std::string make_flc() {
    flc::Writer wr;
    wr.w = W;
    wr.h = H;
    wr.speed = 40;
    flc::Pixels prev(size_t(W) * H), cur;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            prev[size_t(y) * W + x] = uint8_t(((x / 32) + (y / 24)) % 16 + (x % 7 == 0 ? 100 : 0));
    std::vector<flc::Rgb> pal;
    for (int i = 0; i < 256; i++)
        pal.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
    wr.frame({flc::color(4, {{0, pal}}), flc::byte_run(prev, W, H)});
    uint32_t s = 1;
    for (int f = 1; f < FRAMES; f++) {
        cur = prev;
        const int bx = 40 + f * 12, by = 60 + f * 8;
        for (int y = by; y < by + 120; y++)
            for (int x = bx; x < bx + 160; x++)
                cur[size_t(y) * W + x] = uint8_t(200 + ((x - bx) ^ (y - by)) % 40);
        for (int i = 0; i < 2000; i++) {
            s = s * 1664525u + 1013904223u;
            cur[(s >> 8) % cur.size()] = uint8_t(s >> 24);
        }
        wr.frame({flc::delta_flc(prev, cur, W, H)});
        prev = cur;
    }
    return wr.file();
}

void start() {
    VelmoCoreConfig core;
    core.heap_bytes = 96 << 20;
    velmo_core_start(core);
    plat_scripted_manual_time(true, 1000);
    char tmpl[] = "/tmp/velmo_bench_anim_XXXXXX";
    g_dir = mkdtemp(tmpl);
    g_flc = make_flc();
    theora_test::Options o;
    o.pic_w = W;
    o.pic_h = H;
    o.frames = FRAMES;
    o.color = [](int f, int x, int y) {
        return theora_test::Rgb{(x + f * 8) % 256, (y * 2) % 256, ((x / 40 + y / 40) % 2) * 200};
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
void flc_play(ANIM &a) {
    for (int f = 0; f < FRAMES; f++) {
        anim_next_frame(&a, 1);
        anim_draw(&a, &g_screen, 0);
    }
}
void flc_copies() {
    for (int f = 0; f < FRAMES; f++)
        hl_bit_copy(&g_screen, &g_frame16, nullptr, nullptr, HL_BIT_CENTER);
}

int theora_play() {
    ANIM a;
    if (!anim_open(&a, g_ogv_path.c_str(), ANIM_THEORA_TYPE))
        return 0;
    int shown = 0;
    for (int guard = 0; guard < 100000; guard++) {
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
    char *b = ogg_sync_buffer(&oy, long(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), b);
    ogg_sync_wrote(&oy, long(bytes.size()));
    ogg_page og;
    ogg_stream_state os;
    bool init = false;
    ogg_packet op;
    while (ogg_sync_pageout(&oy, &og) > 0) {
        if (!init) {
            ogg_stream_init(&os, ogg_page_serialno(&og));
            init = true;
        }
        ogg_stream_pagein(&os, &og);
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
        op.b_o_s = i == 0;
        op.packetno = ogg_int64_t(i);
        if (i < 3) {
            theora_decode_header(&ti, &tc, &op);
            if (i == 2)
                theora_decode_init(&td, &ti);
            continue;
        }
        theora_decode_packetin(&td, &op);
        yuv_buffer yuv;
        theora_decode_YUVout(&td, &yuv);
        benchmark::DoNotOptimize(yuv.y[0]);
        frames++;
    }
    theora_clear(&td);
    theora_comment_clear(&tc);
    theora_info_clear(&ti);
    return frames;
}

void BM_FlcDecodeAndShow(benchmark::State &state) {
    ANIM a;
    anim_open_memory(&a, reinterpret_cast<const uint8_t *>(g_flc.data()), int32_t(g_flc.size()),
                     "bench.flc");
    for (auto _ : state)
        flc_play(a);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
    anim_close(&a);
}
BENCHMARK(BM_FlcDecodeAndShow)->Unit(benchmark::kMillisecond);

void BM_FrameCopy(benchmark::State &state) {
    for (auto _ : state)
        flc_copies();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);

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
                     "bench.flc");
    std::vector<double> flc, copy, th, alone, ratios_f, ratios_t;
    int shown = 0, decoded = 0;
    for (int round = 0; round < 15; round++) {
        const double f = ms([&] { flc_play(a); });
        const double c = ms(flc_copies);
        const double t = ms([&] { shown = theora_play(); });
        const double l = ms([&] { decoded = theora_decode_alone(); });
        flc.push_back(f);
        copy.push_back(c);
        th.push_back(t);
        alone.push_back(l);
        ratios_f.push_back(f / c);
        ratios_t.push_back(t / l);
    }
    anim_close(&a);
    std::printf("FLC 640x480 interleaved medians: decode and show %.2f ms (%.0f fps), frame copy "
                "%.2f ms; ratio %.2fx (target <= 3x)\n",
                median(flc), FRAMES * 1000.0 / median(flc), median(copy), median(ratios_f));
    std::printf("Theora 640x480 interleaved medians: open, decode, convert and show %.2f ms "
                "(%d frames, %.0f fps), libtheora decode alone %.2f ms (%d frames); ratio %.2fx "
                "(target <= 1.5x)\n",
                median(th), shown, shown * 1000.0 / median(th), median(alone), decoded,
                median(ratios_t));
}

} // namespace

int main(int argc, char **argv) {
    start();
    theora_packets();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    interleaved();
#ifndef NDEBUG
    std::printf("(unoptimised build: the ratios mean something in a Release build only)\n");
#endif
    std::remove(g_ogv_path.c_str());
    rmdir(g_dir.c_str());
    hl_bit_free(&g_screen);
    hl_bit_free(&g_frame16);
    benchmark::Shutdown();
    return 0;
}
