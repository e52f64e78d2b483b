// Map files: the input is the .map's bytes, read after a small fixed level definition.
#include "engine_fuzz.h"

#include <string>

namespace {
const std::string kDef = "@a 8\r\n@b 6\r\n@c 12\r\n@d 32\r\n@e 32\r\n@f 64\r\n#FL = fl.png\r\n"
                         "$WA = wa.png\r\n^SPR = spr.png\r\n%1 = FL, FL, WA, WA, WA, WA\r\n"
                         "&1 = SPR, 12, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"
                         "+1 = 10, 0, 10, 2, 3, 40, 0, 10, 2, 4\r\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    engine_fuzz_start();
    engine_reset();
    init_3d_engine();
    char fatal[600];
    // Zero means the level loaded. On any other result the moves and the drawing are skipped and
    // control goes straight to the closing reset.
    if (engine_level_load_memory(reinterpret_cast<const uint8_t *>(kDef.data()), kDef.size(),
                                 data, size, 1, "fuzz.def", "fuzz.map", 1, engine_fuzz_services(),
                                 fatal, sizeof fatal) == 0) {
        const Engine_Level &l = engine_level;
        // Objects are numbered from 1, so the loop takes in object_count itself.
        for (int n = 1; n <= l.object_count; n++)
            move_object(n, l.objects[n].x + 1, l.objects[n].y, l.objects[n].z + 1);
        update_animated_objects(3);
        draw_world(50, 20, 90, 1);
    }
    // Runs after a failed load too, so that whatever an input left in the engine does not reach
    // the next one.
    engine_reset();
    return 0;
}
