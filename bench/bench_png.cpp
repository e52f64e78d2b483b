// PNG decode speed: the program's reader (png_load) against libpng on the same files, 640 x 480
// and 1024 x 1024 RGBA pictures written by libpng with its default filter choice. The ratio of
// the two is printed after the runs; the target is at most 1.5.
#include <benchmark/benchmark.h>
#include <png.h>

#include "hl_bitmap.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_dir;

std::string picture_path(int w, int h) {
    return g_dir + "/pic" + std::to_string(w) + "x" + std::to_string(h) + ".png";
}

// Something like game art: smooth gradients, flat areas with edges, a little noise, and alpha.
void write_picture(int w, int h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            uint8_t *p = &px[(size_t(y) * w + x) * 4];
            const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9;
            const int noise = int(s >> 29);
            p[0] = uint8_t(disc ? 220 : x * 255 / w + noise);
            p[1] = uint8_t(disc ? 40 + (y & 31) : y * 255 / h);
            p[2] = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 60 + noise);
            p[3] = uint8_t(disc ? 255 : (x < 8 ? 0 : 255 - (y & 63)));
        }
    FILE *f = std::fopen(picture_path(w, h).c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, &px[size_t(y) * w * 4]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void start() {
    static HL_MODULE_CONFIG error_config{0}, list_config{0};
    static HL_MEM_CONFIG mem_config{0, 96 << 20};
    static HL_IO_CONFIG io_config{0, nullptr, nullptr};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
    char tmpl[] = "/tmp/velmo_bench_png_XXXXXX";
    g_dir = mkdtemp(tmpl);
    write_picture(640, 480);
    write_picture(1024, 1024);
}

void BM_png_load(benchmark::State &state) {
    const std::string path = picture_path(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        HL_BITMAP b;
        if (!png_load(&b, path.c_str(), 0)) {
            state.SkipWithError("png_load failed");
            return;
        }
        benchmark::DoNotOptimize(b.pixels);
        hl_bit_free(&b);
    }
}

void BM_libpng(benchmark::State &state) {
    const std::string path = picture_path(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_read_info(png, info);
        const size_t rb = png_get_rowbytes(png, info);
        const uint32_t h = png_get_image_height(png, info);
        std::vector<uint8_t> px(rb * h);
        std::vector<png_bytep> rows(h);
        for (uint32_t y = 0; y < h; ++y)
            rows[y] = px.data() + rb * y;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(px.data());
    }
}

BENCHMARK(BM_png_load)->Args({640, 480})->Args({1024, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng)->Args({640, 480})->Args({1024, 1024})->Unit(benchmark::kMillisecond);

// Keeps each run's time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    start();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *size : {"640/480", "1024/1024"}) {
        const auto ours = reporter.times.find(std::string("BM_png_load/") + size);
        const auto theirs = reporter.times.find(std::string("BM_libpng/") + size);
        if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
            std::printf("png_load / libpng at %s: %.2f (target <= 1.50)\n", size,
                        ours->second / theirs->second);
    }
#ifndef NDEBUG
    // libpng is always optimised; our reader is not in a debug or sanitizer build.
    std::printf("(unoptimised build: the ratio means something in a Release build only)\n");
#endif
    for (const char *name : {"/pic640x480.png", "/pic1024x1024.png"})
        std::remove((g_dir + name).c_str());
    rmdir(g_dir.c_str());
    benchmark::Shutdown();
    return 0;
}
