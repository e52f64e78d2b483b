// PNG decode speed from memory: the program's reader (png_load_memory) beside libpng and beside
// zlib inflating the same IDAT stream alone (the limit of any reader), on 640 x 480 and
// 1024 x 1024 RGBA pictures written by libpng with its default filter choice. After the Google
// Benchmark runs the three are timed round by round, interleaved, and the medians and ratios
// printed; the target is the reader at most 1.2x inflate alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include "hl_bitmap.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Temporary folder of the pictures. start() sets it, picture_path() builds on it and main()
// removes it at the end.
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
            // A linear congruential generator with a fixed seed, so each run writes the same
            // pixels and timings stay comparable.
            s = s * 1664525u + 1013904223u;
            uint8_t *p = &px[(size_t(y) * w + x) * 4];
            // A centred disc of radius h / 3: for h = 480 the limit is 25600, which is 160
            // squared.
            const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < h * h / 9;
            // The top three bits give noise from 0 to 7; the low bits of such a generator repeat
            // after short periods.
            const int noise = int(s >> 29);
            p[0] = uint8_t(disc ? 220 : x * 255 / w + noise);
            p[1] = uint8_t(disc ? 40 + (y & 31) : y * 255 / h);
            p[2] = uint8_t(((x / 16 + y / 16) & 1) ? 200 : 60 + noise);
            // Opaque in the disc, fully transparent in the first 8 columns outside it, and 192 to
            // 255 elsewhere.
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
    VelmoCoreConfig core;
    core.heap_bytes = 96 << 20;
    velmo_core_start(core);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velmo_bench_png_XXXXXX";
    g_dir = mkdtemp(tmpl);
    write_picture(640, 480);
    write_picture(1024, 1024);
}

std::vector<uint8_t> read_all(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// One picture: its file, its IDAT stream and the size it inflates to.
struct Picture {
    std::vector<uint8_t> file, idat;
    size_t inflated = 0;
};

// Loads a picture on first use and hands out the cached one afterwards. Map nodes do not move, so
// a returned reference stays valid when another size is added.
const Picture &picture(int w, int h) {
    static std::map<std::pair<int, int>, Picture> all;
    Picture &p = all[{w, h}];
    if (p.file.empty()) {
        p.file = read_all(picture_path(w, h));
        // Walks the chunks after the 8-byte signature. Each is a big-endian length, a 4-byte type,
        // the data and a 4-byte CRC.
        for (size_t pos = 8; pos + 8 <= p.file.size();) {
            const uint8_t *c = &p.file[pos];
            const uint32_t len =
                (uint32_t(c[0]) << 24) | (uint32_t(c[1]) << 16) | (uint32_t(c[2]) << 8) | c[3];
            // A PNG may split its one zlib stream over several IDAT chunks, so their data is
            // joined in file order.
            if (std::memcmp(c + 4, "IDAT", 4) == 0)
                p.idat.insert(p.idat.end(), c + 8, c + 8 + len);
            // 12 covers the length, type and CRC: an IHDR with 13 data bytes at position 8 leads
            // to the next chunk at 33.
            pos += 12 + size_t(len);
        }
        // Each row carries a filter byte before its pixels: 640 x 480 gives (2560 + 1) * 480 =
        // 1229280 bytes.
        p.inflated = (size_t(w) * 4 + 1) * size_t(h);
    }
    return p;
}

bool ours(const Picture &p) {
    HL_BITMAP b;
    if (!png_load_memory(&b, p.file.data(), p.file.size(), 0, nullptr))
        return false;
    benchmark::DoNotOptimize(b.pixels);
    hl_bit_free(&b);
    return true;
}

// Inflates the joined IDAT data in one call, leaving the row filters in place. A caller that
// passes the same vector again pays for its allocation only once.
bool inflate_alone(const Picture &p, std::vector<uint8_t> &out) {
    out.resize(p.inflated);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    // zlib declares next_in without const by default, but inflate only reads through it.
    zs.next_in = const_cast<Bytef *>(p.idat.data());
    zs.avail_in = uInt(p.idat.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    // Z_FINISH suits a buffer that holds the whole result; anything but Z_STREAM_END means the
    // stream did not come out complete.
    const int r = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    benchmark::DoNotOptimize(out.data());
    return r == Z_STREAM_END;
}

struct MemoryReader {
    const std::vector<uint8_t> *file;
    size_t pos;
};

// libpng's read callback: it must deliver exactly n bytes or raise an error. png_error does not
// return, so the copy below runs only when the bytes are there.
void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto *r = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (r->pos + n > r->file->size())
        png_error(png, "past the end");
    std::memcpy(out, r->file->data() + r->pos, n);
    r->pos += n;
}

void with_libpng(const Picture &p, std::vector<uint8_t> &px) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&p.file, 0};
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    // No transformations are requested, so a row is the stored 8-bit RGBA: 2560 bytes at width
    // 640.
    const size_t rb = png_get_rowbytes(png, info);
    const uint32_t h = png_get_image_height(png, info);
    px.resize(rb * h);
    std::vector<png_bytep> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        rows[y] = px.data() + rb * y;
    png_read_image(png, rows.data());
    // Reads on through the chunks after the image data, so the end of the file is part of the
    // cost.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(px.data());
}

void BM_png_load_memory(benchmark::State &state) {
    // Fetched before the loop, so reading the file and collecting its IDAT data are not timed.
    const Picture &p = picture(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        if (!ours(p)) {
            state.SkipWithError("png_load_memory failed");
            return;
        }
}

void BM_libpng(benchmark::State &state) {
    const Picture &p = picture(int(state.range(0)), int(state.range(1)));
    // Kept outside the loop, so after the first iteration px.resize() finds its memory already
    // allocated.
    std::vector<uint8_t> px;
    for (auto _ : state)
        with_libpng(p, px);
}

void BM_inflate_alone(benchmark::State &state) {
    const Picture &p = picture(int(state.range(0)), int(state.range(1)));
    std::vector<uint8_t> out;
    for (auto _ : state)
        if (!inflate_alone(p, out)) {
            state.SkipWithError("inflate failed");
            return;
        }
}

BENCHMARK(BM_png_load_memory)->Args({640, 480})->Args({1024, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng)->Args({640, 480})->Args({1024, 1024})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_inflate_alone)->Args({640, 480})->Args({1024, 1024})->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of this thread's processor time: on a shared machine the wall clock also
// counts the time other programs had the processor.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds of processor time f takes on the calling thread; work it handed to another thread
// would not be counted.
template <class F> double ms(F f) {
    const double t0 = thread_ms();
    f();
    return thread_ms() - t0;
}

// The three, round by round.
void interleaved(int w, int h) {
    // Loads the picture before the first measurement if no benchmark has done so yet, for example
    // when a filter left them out.
    const Picture &p = picture(w, h);
    std::vector<uint8_t> a, b;
    std::vector<double> t_ours, t_libpng, t_inflate;
    // Running the three back to back lets a slow spell of the machine fall on all of them. With 15
    // rounds the median is the eighth smallest time.
    for (int round = 0; round < 15; ++round) {
        t_ours.push_back(ms([&] { ours(p); }));
        t_libpng.push_back(ms([&] { with_libpng(p, a); }));
        t_inflate.push_back(ms([&] { inflate_alone(p, b); }));
    }
    const double o = median(t_ours), l = median(t_libpng), z = median(t_inflate);
    std::printf("%dx%d interleaved medians: png_load_memory %.2f ms, libpng %.2f ms, inflate "
                "alone %.2f ms; ours / libpng %.2f, ours / inflate alone %.2f (target <= 1.20)\n",
                w, h, o, l, z, o / l, o / z);
}

} // namespace

int main(int argc, char **argv) {
    // Has to come first: it starts the core and writes the files that picture() reads.
    start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    interleaved(640, 480);
    interleaved(1024, 1024);
#ifndef NDEBUG
    // libpng and zlib are always optimised; our reader is not in a debug or sanitizer build.
    std::printf("(unoptimised build: the ratios mean something in a Release build only)\n");
#endif
    // These names must match what picture_path() makes for the sizes in start(), because rmdir
    // removes only an empty folder.
    for (const char *name : {"/pic640x480.png", "/pic1024x1024.png"})
        std::remove((g_dir + name).c_str());
    rmdir(g_dir.c_str());
    benchmark::Shutdown();
    return 0;
}
