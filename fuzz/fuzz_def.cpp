// Level definition files: the input is the .def's bytes; the level is then drawn and animated
// once on the do-nothing OpenGL table.
#include "engine_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    engine_fuzz_start();
    if (!engine_fuzz_world_small(data, size))
        return 0;
    engine_reset();
    init_3d_engine();
    char fatal[600];
    if (engine_level_load_memory(data, size, nullptr, 0, 0, "fuzz.def", nullptr, 1,
                                 engine_fuzz_services(), fatal, sizeof fatal) == 0) {
        update_animated_bitmaps(3);
        update_moving_cells(3);
        update_animated_objects(3);
        draw_world(50, 20, 90, 0);
    }
    engine_reset();
    return 0;
}
