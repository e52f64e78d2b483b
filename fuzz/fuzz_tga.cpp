// TGA reader: the input is the whole file, loaded with and without the palette option.
// The memory module is left unstarted, so every buffer is the system allocator's and the
// sanitizers see each one.
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "plat_scripted.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string g_path;

void start() {
    static HL_MODULE_CONFIG quiet{};
    static HL_IO_CONFIG io{0, nullptr, nullptr};
    hl_error_init(&quiet);
    hl_list_init(&quiet);
    hl_io_init(&io);
    g_path = "/tmp/fuzz_tga_" + std::to_string(getpid()) + ".tga";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    // Pictures above a million pixels only cost the fuzzer time and memory.
    if (size >= 16 &&
        (uint64_t)(data[12] | data[13] << 8) * (data[14] | data[15] << 8) > (1u << 20))
        return 0;
    FILE *f = std::fopen(g_path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int options : {0, (int)HL_BIT_LOAD_PALETTE}) {
        HL_BITMAP b;
        if (hl_bit_load_tga(&b, g_path.c_str(), options))
            hl_bit_free(&b);
    }
    plat_scripted_boxes_reset();
    return 0;
}
