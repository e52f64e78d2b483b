/*
 * Brings the shared display, wrapper and recorder state to a known start for a test, then takes it
 * down. The recording table goes in first and its log is cleared last, so a test sees only the
 * calls it causes.
 */
#include "gen_fixture.h"

#include "gen_info.h"
#include "hl_bitmap.h"

void GenGl::SetUp() {
    rec = &gl_recorder_install();
    hl_dsp_data_reset();
    gen_wrap_reset();
    gen_gl_ready_set(1);
    gen_tex_init();
    hl_dsp_3d_interface_set(gen_wrap_get_interface());
    hl_dsp_data()->ready = 1;
    hl_dsp_data()->active_3d = 1;
    hl_bit_copy_entries_set(1);
    gen_wrap_resize(&area);
    rec->clear();
}

void GenGl::TearDown() {
    gen_tex_deinit();
    gen_gl_ready_set(0);
    hl_dsp_data_reset();
    gen_info_deinit();
}

HL_BITMAP GenGl::make(int w, int h, int bpp) {
    HL_BITMAP b{};
    HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
    EXPECT_EQ(1, hl_bit_alloc(&b, &r, bpp));
    // At 4 bits two pixels share a byte, so width 5 fills 3 bytes.
    const int bytes = bpp == 4 ? 1 : (bpp + 7) / 8;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < (bpp == 4 ? (w + 1) / 2 : w); x++)
            for (int c = 0; c < bytes; c++)
                b.pixels[(size_t(y) * (bpp == 4 ? (w + 1) / 2 : w) + x) * bytes + c] =
                    uint8_t(x + 3 * y + c);
    return b;
}
