// Shared by the cell engine's fuzz targets: the core modules started once, and a texture loader
// that needs no OpenGL.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

inline void engine_fuzz_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 1 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
}

inline int engine_fuzz_texture(void *, const char *file, int, Engine_Texture_Info *out) {
    const int n = int(std::strlen(file));
    *out = Engine_Texture_Info{n + 1, n % 7 + 1, n % 5 + 1, 8, 8};
    return n % 11 != 0;
}
inline void engine_fuzz_quiet(void *, const char *) {}

inline const Engine_Level_Services *engine_fuzz_services() {
    static const Engine_Level_Services s{engine_fuzz_texture, nullptr, engine_fuzz_quiet, nullptr};
    return &s;
}

// A world or tile atlas the harness's memory cannot hold is refused by the loader as a failed
// allocation; the harness leaves out inputs whose world passes a million cells or whose atlas
// passes 64 MiB, so that the sanitizer's memory limit is not what the run measures. Lines are
// read as the loader reads them.
inline bool engine_fuzz_world_small(const uint8_t *data, size_t size) {
    int64_t columns = 100, rows = 100, floor = 32, wall_w = 32, wall_h = 256, floors = 0,
            walls = 0;
    char line[64];
    size_t i = 0;
    while (i < size) {
        int n = 0;
        while (i < size && data[i] != 0x0D && data[i] != 0xFF) {
            if (data[i] >= 0x20 && n < 63)
                line[n++] = char(data[i]);
            i++;
        }
        i += (i < size && data[i] == 0x0D) ? 2 : 1;
        line[n] = 0;
        floors += line[0] == '#';
        walls += line[0] == '$';
        if (line[0] != '@')
            continue;
        long v = std::strtol(line + 2, nullptr, 10);
        v = v < -(1L << 24) ? -(1L << 24) : v > (1L << 24) ? (1L << 24) : v;
        switch (line[1]) {
        case 'a': columns = v; break;
        case 'b': rows = v; break;
        // The atlas is sized from the values standing when the last of the three is first
        // seen, and a later line may repeat one: the largest of each bounds it.
        case 'd': floor = std::max<int64_t>(floor, v < 1 || v > 256 ? 1 : v); break;
        case 'e': wall_w = std::max<int64_t>(wall_w, v < 1 || v > 256 ? 1 : v); break;
        case 'f': wall_h = std::max<int64_t>(wall_h, v); break;
        }
    }
    const int64_t atlas = (1 + (floors - 1) / (256 / floor)) * floor * 256 +
                          (1 + (walls - 1) / (256 / wall_w)) * wall_h * 256;
    return columns * rows <= 1000000 && atlas <= (int64_t(64) << 20);
}
