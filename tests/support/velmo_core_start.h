// The core modules started and stopped in the program's order (error registry, lists, memory,
// strings, files with an optional archive, then the per-user folder and the config ini), for
// tests, benchmarks and fuzz targets that need them as the program has them.
#pragma once
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"

struct VelmoCoreConfig {
    int32_t heap_bytes = 32 << 20; // the program's first heap chunk
    const char *archive = nullptr; // resource archive, or none
    const char *ini = nullptr;     // config ini name: null skips the per-user folder set-up
    bool config_setup = true;      // false: the file module knows the ini's name, no set-up
    const char *title = "Velmo";
    int32_t report = 0; // every module's report flag
};

// The records the modules keep by pointer while they run.
struct VelmoCoreRecords {
    HL_MODULE_CONFIG error{}, list{}, strings{};
    HL_MEM_CONFIG mem{};
    HL_IO_CONFIG io{};
};

inline VelmoCoreRecords &velmo_core_records() {
    static VelmoCoreRecords records;
    return records;
}

// 1 when every module started; the config set-up's result is left in *setup when asked.
inline int velmo_core_start(const VelmoCoreConfig &c = VelmoCoreConfig{},
                            int32_t *setup = nullptr) {
    VelmoCoreRecords &r = velmo_core_records();
    r = VelmoCoreRecords{};
    r.error.report = r.list.report = r.strings.report = c.report;
    r.mem = HL_MEM_CONFIG{c.report, c.heap_bytes};
    r.io = HL_IO_CONFIG{c.report, const_cast<char *>(c.archive), const_cast<char *>(c.ini)};
    if (!hl_error_init(&r.error) || !hl_list_init(&r.list) || !hl_mem_init(&r.mem))
        return 0;
    hl_string_init(&r.strings);
    if (!hl_io_init(&r.io))
        return 0;
    if (c.ini && c.config_setup) {
        int32_t s = hl_io_config_setup(c.ini, c.title);
        if (setup)
            *setup = s;
    }
    return 1;
}

// Stops them in reverse; the memory module's shutdown result (1: all freed).
inline int32_t velmo_core_stop() {
    hl_io_shutdown();
    hl_string_deinit();
    int32_t clean = hl_mem_shutdown();
    hl_list_deinit();
    return clean;
}
