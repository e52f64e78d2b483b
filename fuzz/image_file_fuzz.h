// The body shared by the fuzz targets of the picture readers that load from a file by name:
// the input is the whole file, written to a temporary file and loaded with and without the
// palette option. The memory module is left unstarted, so every buffer is the system
// allocator's and the sanitizers see each one.
#pragma once
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "plat_scripted.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using FuzzImageLoader = int (*)(HL_BITMAP *bitmap, const char *path, int options);

// The temporary file is /tmp/fuzz_<name>_<pid>.<name>, removed again after each input.
inline int fuzz_image_file(const uint8_t *data, size_t size, const char *name,
                           FuzzImageLoader load) {
    static const std::string path = [name] {
        static HL_MODULE_CONFIG quiet{};
        static HL_IO_CONFIG io{0, nullptr, nullptr};
        hl_error_init(&quiet);
        hl_list_init(&quiet);
        hl_io_init(&io);
        return "/tmp/fuzz_" + std::string(name) + "_" + std::to_string(getpid()) + "." + name;
    }();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int options : {0, (int)HL_BIT_LOAD_PALETTE}) {
        HL_BITMAP b;
        if (load(&b, path.c_str(), options))
            hl_bit_free(&b);
    }
    // Gone after every input, so a run leaves nothing behind in /tmp.
    std::remove(path.c_str());
    plat_scripted_boxes_reset();
    return 0;
}
