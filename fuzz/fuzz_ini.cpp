// String-file reader (and the writer's merge): the input is the file's text.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "fuzz_temp.h"
#include "velmo_core_start.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_path, g_copy;

void start_core() {
    VelmoCoreConfig core;
    core.heap_bytes = 1 << 20;
    velmo_core_start(core);
    hl_io_shutdown(); // each input starts the file module on its own
    g_path = std::string(fuzz_temp_dir()) + "/fuzz.ini";
    g_copy = g_path + ".w";
    std::atexit([] {
        std::remove(g_path.c_str());
        std::remove(g_copy.c_str());
    });
}

bool write_input(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
}

const char *const kSections[] = {"A", "Video", "", "[", "a]"};
const char *const kKeys[] = {"k", "Width", "", "=", "k="};

void read_all(const char *file, int rounds) {
    char buf[16];
    for (int r = 0; r < rounds; r++)
        for (const char *s : kSections)
            for (const char *k : kKeys)
                hl_io_ini_get_string(s, k, buf, sizeof buf, file);
    int32_t n;
    float v;
    hl_io_ini_get_int("Video", "Width", &n, file);
    hl_io_ini_get_float("A", "k", &v, file);
}

// What a set reports written reads back: whole while its line fits the reader's line, else as
// its head (the reader cuts an over-long line and skips its tail). The value is made from the
// input and runs past the line buffers for larger inputs.
void check_round_trip(const uint8_t *data, size_t size) {
    std::string value;
    const size_t length = size * 2 < 1400 ? size * 2 : 1400;
    for (size_t i = 0; i < length; i++)
        value += char(0x21 + (size ? data[i % size] + i / size : i) % 94);
    const char *copy = g_copy.c_str();
    static char back[2048];
    for (const char *section : {"Video", "Fz"}) {
        if (!hl_io_ini_set_string(section, "long", value.c_str(), copy))
            continue;
        if (!hl_io_ini_set_string(section, "after", "1", copy))
            continue;
        int32_t n = hl_io_ini_get_string(section, "long", back, sizeof back, copy);
        const size_t whole = 4 + 1 + value.size(); // "long=" and the value
        if (whole <= 1022 ? value != back : value.compare(0, size_t(n), back) != 0 ||
                                                std::strlen(back) != size_t(n)) {
            std::fprintf(stderr, "[%s]long=%zu characters written, %d read back\n", section,
                         value.size(), n);
            std::abort();
        }
        int32_t after = 0;
        if (!hl_io_ini_get_int(section, "after", &after, copy) || after != 1) {
            std::fprintf(stderr, "[%s]after lost after a long line\n", section);
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start_core(), true);
    (void)started;
    if (!write_input(g_path, data, size) || !write_input(g_copy, data, size))
        return 0;
    HL_IO_CONFIG config{0, nullptr, (char *)"fuzz.ini"};
    hl_io_init(&config);
    read_all(g_path.c_str(), 1);
    if (hl_io_ini_set_mode(g_path.c_str(), KEEP_OPEN)) {
        read_all(g_path.c_str(), 2);
        hl_io_ini_set_mode(g_path.c_str(), KEEP_CLOSE);
    }
    hl_io_ini_set_string("Video", "Width", "640", g_copy.c_str());
    hl_io_ini_set_string("New", "k", "v", g_copy.c_str());
    read_all(g_copy.c_str(), 1);
    check_round_trip(data, size);
    hl_io_shutdown();
    return 0;
}
