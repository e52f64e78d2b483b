#include "doz_support.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

void doz_core_start() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 64 << 20};
    static HL_IO_CONFIG io_config{0, nullptr, nullptr};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
}
