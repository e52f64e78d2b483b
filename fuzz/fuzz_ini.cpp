// String-file reader (and the writer's merge): the input is the file's text.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_path, g_copy;

void start_core() {
    static HL_MODULE_CONFIG quiet{};
    static HL_MEM_CONFIG mem{0, 1 << 20};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_mem_init(&mem);
    hl_string_init(&quiet);
    g_path = "/tmp/fuzz_ini_" + std::to_string(getpid()) + ".ini";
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
    hl_io_shutdown();
    return 0;
}
