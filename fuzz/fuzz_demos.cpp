// Fuzz target of the playlist reader: the input is the playlist file's text, read, stepped
// through (with the menu flag, so that no animation is opened) and freed.
#include "hl_demos.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "plat_scripted.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;
HL_DEMOS_CONFIG g_config{};
std::atomic<int32_t> g_slot{0};

void start() {
    VelmoCoreConfig core;
    core.heap_bytes = 8 << 20;
    velmo_core_start(core);
    g_config.music_slot = &g_slot;
    g_config.music_load = [](const char *) { return int32_t(1); };
    hl_demos_init(&g_config);
    plat_scripted_manual_time(true, 100);
    g_path = "/tmp/fuzz_demos_" + std::to_string(getpid()) + ".txt";
    std::atexit([] { std::remove(g_path.c_str()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (const char *section : {"Demos", "Demo"}) {
        HL_DEMOS *d = hl_demos_load(g_path.c_str(), section);
        for (int i = 0; d && i < 6; i++) {
            plat_scripted_advance(700);
            hl_demos_step(d, HL_DEMOS_MENU_OPEN);
        }
        hl_demos_free(d);
    }
    std::remove(g_path.c_str());
    plat_scripted_boxes_reset();
    return 0;
}
