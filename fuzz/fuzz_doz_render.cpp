// Music engine: the input is an S3M image; whatever the loader accepts is played for up to two
// seconds through every effect, voice and mixer path, in a format chosen by the input's last
// byte, so that what a hostile song drives the engine to read and write stays inside its data.
// Seeds: songs made by tests/doz/fx_s3m_builder (the fixture of test_render_song and effect
// traces).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "doz.h"
#include "doz_alloc.h"
#include "doz_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = doz_host_init() == 0 && doz_configure(32, 1, 0, 0, 0, 8, 360) == 0;
    if (!started || size < 2 || size > (1u << 20))
        return 0;
    static ALLOC_GROUP *group = alloc_group_new();
    DOZ_SONG *song = s3m_load_memory(data, size, S3M_LOAD_MODE_HOST, group);
    if (!song)
        return 0;
    doz_slot_set(0, song);
    if (doz_song_select(0) == DOZ_OK) {
        doz_song_reset();
        // Signed or unsigned, 8 or 16 bits, mono or stereo, each interpolation, swaps.
        const uint8_t format = data[size - 1] & 0x7F;
        doz_set_params(0x20000, 22050, format, DOZ_STATE_PLAYING, 0, 0, 256, 128);
        std::vector<uint8_t> out(2205 * 4 + 3);
        for (int i = 0; i < 20; i++) {
            doz_render(out.data(), (uint32_t)out.size());
            DOZ_PARAMS p;
            if (!(doz_get_params(&p)->state & DOZ_STATE_PLAYING))
                break;
        }
        doz_song_unselect();
    }
    doz_slot_free(0, group);
    return 0;
}
