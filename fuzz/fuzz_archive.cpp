// Resource archive reader: the input is the whole archive file. Every member the table names
// is opened and read in each way the module offers.
#include "hl_error.h"
#include "hl_io.h"
#include "hl_io_test.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "velmo_core_start.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Set once by start_core and rewritten for each input; the process id in the name keeps parallel
// runs from sharing a file.
std::string g_path;

void start_core() {
    VelmoCoreConfig core;
    core.heap_bytes = 1 << 20;
    velmo_core_start(core);
    hl_io_shutdown(); // each input starts the file module on its own
    g_path = "/tmp/fuzz_archive_" + std::to_string(getpid()) + ".dat";
    std::atexit([] { std::remove(g_path.c_str()); });
}

void read_member(const char *name) {
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return;
    char buf[64];
    while (hl_io_fgets(buf, sizeof buf, f)) {
    }
    hl_io_fseek(f, 0, SEEK_END);
    // The position at the end is the member's size, and half of it starts the next reads
    // mid-member: size 7 gives offset 3.
    int32_t size = hl_io_ftell(f);
    hl_io_fseek(f, size / 2, SEEK_SET);
    // Each call asks for 5 items of 3 bytes, 15 in all, well inside buf; a size that is no
    // multiple of 3 leaves a partial item at the end.
    while (hl_io_fread(buf, 3, 5, f) > 0) {
    }
    hl_io_rewind(f);
    for (int i = 0; i < 64 && hl_io_fgetc(f) >= 0; i++) {
    }
    hl_io_feof(f);
    // The handle was opened for reading, so this tries the write path on it; the result does not
    // matter.
    hl_io_fwrite("x", 1, 1, f);
    hl_io_fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start_core(), true);
    (void)started;
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The config points into g_path's own buffer, so the string must not change while the module
    // runs.
    HL_IO_CONFIG config{0, g_path.data(), (char *)"fuzz.ini"};
    if (hl_io_init(&config)) {
        std::vector<std::string> names;
        for (int32_t i = 0; i < hl_io_archive_count(); i++) {
            names.push_back(hl_io_archive_name(i, 0));
            names.push_back(hl_io_archive_name(i, 1));
        }
        for (const std::string &n : names)
            if (!n.empty())
                read_member(n.c_str());
    }
    // Runs after a failed start too, so the next input begins with the module stopped.
    hl_io_shutdown();
    return 0;
}
