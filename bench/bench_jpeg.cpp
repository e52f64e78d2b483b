// JPEG decode speed: 640 x 480 baseline pictures at 4:2:0 and at 4:4:4 through jpeg_load and
// through libjpeg in the same run. After the Google Benchmark runs, the two are timed round by
// round, interleaved: libjpeg doing the same kind of work (the fast integer IDCT, no smooth
// upsampling) and with its defaults, with its SIMD code and, in a second run of this program
// with JSIMD_FORCENONE=1, without it; the medians of the times and of the per-round ratios are
// printed.
//
// libjpeg is only the yardstick, so it is opened at run time rather than linked into the
// program's libraries; without it the comparison is skipped.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Picture {
    const char *label;
    std::string path;
};
const Picture kPictures[] = {
    {"640 x 480 4:2:0",
     std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/images/jpeg_640x480_420.jpg"},
    {"640 x 480 4:4:4",
     std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/images/jpeg_640x480_444.jpg"},
};

void start_core() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 64 << 20;
    velmo_core_start(core);
}

std::vector<unsigned char> read_file(const std::string &path) {
    std::vector<unsigned char> bytes;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    return bytes;
}

// The libjpeg calls the comparison needs, looked up in the shared library.
struct LibJpeg {
    decltype(&jpeg_std_error) std_error = nullptr;
    decltype(&jpeg_CreateDecompress) create = nullptr;
    decltype(&jpeg_mem_src) mem_src = nullptr;
    decltype(&jpeg_read_header) read_header = nullptr;
    decltype(&jpeg_start_decompress) start = nullptr;
    decltype(&jpeg_read_scanlines) read_scanlines = nullptr;
    decltype(&jpeg_finish_decompress) finish = nullptr;
    decltype(&jpeg_destroy_decompress) destroy = nullptr;
    bool ok = false;

    LibJpeg() {
        void *lib = dlopen("libjpeg.so.62", RTLD_NOW);
        if (!lib)
            lib = dlopen("libjpeg.so", RTLD_NOW);
        if (!lib)
            return;
        std_error = (decltype(std_error))dlsym(lib, "jpeg_std_error");
        create = (decltype(create))dlsym(lib, "jpeg_CreateDecompress");
        mem_src = (decltype(mem_src))dlsym(lib, "jpeg_mem_src");
        read_header = (decltype(read_header))dlsym(lib, "jpeg_read_header");
        start = (decltype(start))dlsym(lib, "jpeg_start_decompress");
        read_scanlines = (decltype(read_scanlines))dlsym(lib, "jpeg_read_scanlines");
        finish = (decltype(finish))dlsym(lib, "jpeg_finish_decompress");
        destroy = (decltype(destroy))dlsym(lib, "jpeg_destroy_decompress");
        ok = std_error && create && mem_src && read_header && start && read_scanlines && finish &&
             destroy;
    }
};

LibJpeg &libjpeg() {
    static LibJpeg lib;
    return lib;
}

struct JumpError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
void jump_exit(j_common_ptr cinfo) {
    longjmp(((JumpError *)cinfo->err)->jump, 1);
}

// One decode with libjpeg's defaults, file read included as jpeg_load does.
// fast: the same kind of work as jpeg_load (the fast integer IDCT, chroma repeated rather than
// smoothly upsampled); otherwise libjpeg's defaults.
bool libjpeg_decode(const std::string &path, std::vector<unsigned char> &rgb, bool fast = false) {
    LibJpeg &lj = libjpeg();
    std::vector<unsigned char> file = read_file(path);
    jpeg_decompress_struct cinfo;
    JumpError err;
    cinfo.err = lj.std_error(&err.mgr);
    err.mgr.error_exit = jump_exit;
    if (setjmp(err.jump)) {
        lj.destroy(&cinfo);
        return false;
    }
    lj.create(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
    lj.mem_src(&cinfo, file.data(), (unsigned long)file.size());
    lj.read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    if (fast) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    lj.start(&cinfo);
    rgb.resize((size_t)cinfo.output_width * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb.data() + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
        lj.read_scanlines(&cinfo, &row, 1);
    }
    lj.finish(&cinfo);
    lj.destroy(&cinfo);
    return true;
}

void BM_jpeg_load(benchmark::State &state) {
    start_core();
    const std::string &path = kPictures[state.range(0)].path;
    for (auto _ : state) {
        HL_BITMAP b;
        if (!jpeg_load(&b, path.c_str(), 0)) {
            state.SkipWithError("jpeg_load failed");
            break;
        }
        benchmark::DoNotOptimize(b.pixels);
        hl_bit_free(&b);
    }
}
BENCHMARK(BM_jpeg_load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_libjpeg(benchmark::State &state) {
    if (!libjpeg().ok) {
        state.SkipWithError("libjpeg not found");
        return;
    }
    const std::string &path = kPictures[state.range(0)].path;
    std::vector<unsigned char> rgb;
    for (auto _ : state) {
        if (!libjpeg_decode(path, rgb)) {
            state.SkipWithError("libjpeg failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_libjpeg)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_None) {} // no colour escapes in logs
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (!run.error_occurred && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of this thread's processor time (the machines are shared).
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

bool ours_once(const std::string &path) {
    HL_BITMAP b;
    if (!jpeg_load(&b, path.c_str(), 0))
        return false;
    benchmark::DoNotOptimize(b.pixels);
    hl_bit_free(&b);
    return true;
}

// Rounds of jpeg_load and libjpeg (fast settings, and with defaults unless only_fast),
// interleaved: the medians in ms, and the medians of each round's ratios.
struct Interleaved {
    double ours, fast, defaults;
    double ratio_fast, ratio_defaults; // jpeg_load's time over libjpeg's, round by round
};
Interleaved interleaved(const std::string &path, bool only_fast) {
    start_core();
    std::vector<double> a, b, c, ab, ac;
    std::vector<unsigned char> rgb;
    for (int round = 0; round < 25; round++) {
        double t = thread_ms();
        ours_once(path);
        a.push_back(thread_ms() - t);
        t = thread_ms();
        libjpeg_decode(path, rgb, true);
        b.push_back(thread_ms() - t);
        ab.push_back(a.back() / b.back());
        if (!only_fast) {
            t = thread_ms();
            libjpeg_decode(path, rgb, false);
            c.push_back(thread_ms() - t);
            ac.push_back(a.back() / c.back());
        }
    }
    Interleaved m;
    m.ours = median(a);
    m.fast = median(b);
    m.defaults = only_fast ? 0 : median(c);
    m.ratio_fast = median(ab);
    m.ratio_defaults = only_fast ? 0 : median(ac);
    return m;
}

} // namespace

int main(int argc, char **argv) {
    // The plain-C side: libjpeg-turbo reads JSIMD_FORCENONE once per process, so this program
    // runs itself again with it set and only that comparison.
    if (argc > 1 && std::strcmp(argv[1], "--plain-c") == 0) {
        if (!libjpeg().ok)
            return 0;
        for (const Picture &p : kPictures) {
            const Interleaved m = interleaved(p.path, true);
            std::printf("%s without SIMD: jpeg_load %.2f ms, libjpeg (fast IDCT, no smooth "
                        "upsampling) %.2f ms, ratio %.2f (target: at most 1.0)\n",
                        p.label, m.ours, m.fast, m.ratio_fast);
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (libjpeg().ok) {
        std::printf("Interleaved medians:\n");
        for (const Picture &p : kPictures) {
            const Interleaved m = interleaved(p.path, false);
            std::printf("%s with SIMD: jpeg_load %.2f ms, libjpeg (fast IDCT, no smooth "
                        "upsampling) %.2f ms, ratio %.2f (target: at most 1.5); libjpeg's "
                        "defaults %.2f ms, ratio %.2f\n",
                        p.label, m.ours, m.fast, m.ratio_fast, m.defaults, m.ratio_defaults);
        }
        std::fflush(stdout);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            const std::string command = std::string("JSIMD_FORCENONE=1 '") + self + "' --plain-c";
            if (std::system(command.c_str()) != 0)
                std::printf("  (the run without SIMD failed)\n");
        }
        if (kSanitized)
            std::printf("(sanitizer build: only jpeg_load is instrumented, so the ratios say "
                        "little; measure an optimised build without sanitizers)\n");
    }
    benchmark::Shutdown();
    return 0;
}
