// JPEG decode speed: a 640 x 480 4:2:0 baseline picture through jpeg_load and through libjpeg
// in the same run, and the ratio of the two (target: jpeg_load at most 3 times libjpeg's time).
//
// libjpeg is only the yardstick, so it is opened at run time rather than linked into the
// program's libraries; without it the comparison is skipped.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdio>
#include <dlfcn.h>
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

const std::string kPicture =
    std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/images/jpeg_640x480_420.jpg";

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
bool libjpeg_decode(std::vector<unsigned char> &rgb) {
    LibJpeg &lj = libjpeg();
    std::vector<unsigned char> file = read_file(kPicture);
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
    for (auto _ : state) {
        HL_BITMAP b;
        if (!jpeg_load(&b, kPicture.c_str(), 0)) {
            state.SkipWithError("jpeg_load failed");
            break;
        }
        benchmark::DoNotOptimize(b.pixels);
        hl_bit_free(&b);
    }
}
BENCHMARK(BM_jpeg_load)->Unit(benchmark::kMillisecond);

void BM_libjpeg(benchmark::State &state) {
    if (!libjpeg().ok) {
        state.SkipWithError("libjpeg not found");
        return;
    }
    std::vector<unsigned char> rgb;
    for (auto _ : state) {
        if (!libjpeg_decode(rgb)) {
            state.SkipWithError("libjpeg failed");
            break;
        }
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_libjpeg)->Unit(benchmark::kMillisecond);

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

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.times.find("BM_jpeg_load");
    auto theirs = reporter.times.find("BM_libjpeg");
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0) {
        std::printf("jpeg_load / libjpeg time: %.2f (target: at most 3)\n",
                    ours->second / theirs->second);
        if (kSanitized)
            std::printf("(sanitizer build: only jpeg_load is instrumented, so the ratio says "
                        "little; measure an optimised build without sanitizers)\n");
    }
    benchmark::Shutdown();
    return 0;
}
