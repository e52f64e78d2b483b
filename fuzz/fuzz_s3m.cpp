// Fuzz target of the S3M loader: the header and its counts, parapointers, the packed patterns
// and their re-encoding, the samples. A song that loads is then selected and played for a
// bounded number of subticks, so that the sequencer walks the streams the loader wrote.
#include "doz.h"
#include "doz_alloc.h"
#include "doz_engine.h"
#include "doz_song.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstddef>
#include <cstdint>

namespace {

void start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 32 << 20;
    velmo_core_start(core);
    doz_host_init();
    doz_configure(32, 1, 0, 0, 0, 8, 360);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    start();
    ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = s3m_load_memory(data, size, 2, group);
    if (song != nullptr) {
        doz_slot_set(0, song);
        if (doz_song_select(0) == 0) {
            doz_song_reset();
            doz_set_params(0x20000, 44100, 0x13, 1, 0, 0, 256, 128);
            for (int i = 0; i < 4000 && (doz_test_engine()->state & DOZ_STATE_PLAYING); i++) {
                doz_subtick();
            }
            doz_song_unselect();
        }
        doz_slot_free(0, group);
    }
    if (alloc_group_count(group) != 0) {
        __builtin_trap(); // a load or a free left blocks behind
    }
    alloc_group_delete(group);
    return 0;
}
