// Shared set-up of the virtual-screen tests: a clean display state on the scripted backend, an
// application record for a 640 x 480 base size, the test palette, pictures whose neighbouring
// pixels differ, and surface bytes. Header only, so that only these tests link it.
#pragma once
#include <cstdint>
#include <vector>

#include "dsp_state.h"
#include "hl_bitmap.h"
#include "hl_dsp_data.h"
#include "plat_video.h"
#include <cstring>
#include "hl_dsp_screen.h"
#include "plat_scripted.h"

namespace vs_test {

// State keeps the addresses of both records, so what a test changes in them afterwards needs no
// second call. The data is deinitialised before the state and data records are reset.
inline void reset_display(HL_DSP_APP *app, HL_DSP_CONFIG *config) {
    hl_dsp_data_deinit();
    hl_dsp_state_reset();
    hl_dsp_data_reset();
    plat_scripted_reset();
    plat_scripted_boxes_reset();
    *app = HL_DSP_APP{};
    app->virtual_w = 640;
    app->virtual_h = 480;
    app->min_w = 320;
    app->min_h = 240;
    *config = HL_DSP_CONFIG{};
    config->bpp = 16;
    DspState *s = dsp_state();
    s->app = app;
    s->config = config;
    *hl_dsp_callbacks() = HL_DSP_CALLBACKS{};
}

// Each channel wraps at 256, and the odd factors give every index from 0 to 255 its own value in
// each channel: index 5 gives 38, 70, 156.
inline HL_PALETTE_RGB colour(int i) {
    return HL_PALETTE_RGB{uint8_t(i * 7 + 3), uint8_t(i * 13 + 5), uint8_t(i * 29 + 11)};
}

inline HL_PALETTE *test_palette(void) {
    HL_PALETTE *p = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    for (int i = 0; p && i < 256; ++i)
        p->rgb[i] = colour(i);
    return p;
}

inline void fill_pattern(HL_BITMAP *b) {
    const int w = uint16_t(b->width), h = uint16_t(b->height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Side by side, values differ by 25 to 37, so they stay distinct even when cut to 8
            // bits; x 2, y 3 gives 62 + 51 + 6 = 119.
            const uint32_t v = uint32_t(x * 31 + y * 17 + (x * y) % 7);
            if (b->bpp == 8) {
                b->pixels[y * w + x] = uint8_t(v);
            } else {
                const uint16_t p = uint16_t(v * 2654435761u >> 7);
                std::memcpy(b->pixels + (size_t(y) * w + x) * 2, &p, 2);
            }
        }
}

// Row padding is filled too, since the size comes from the pitch. A failed lock leaves the surface
// as it was.
inline void surface_fill_bytes(PlatSurface *s, uint8_t value) {
    PlatSurfaceDesc d{};
    if (plat_surface_lock(s, &d) != PLAT_SURF_OK)
        return;
    std::memset(d.pixels, value, size_t(d.pitch) * size_t(d.height));
    plat_surface_unlock(s);
}

// Bytes come in memory order, blue first on the tests' 32-bit surface; empty when the lock fails.
inline std::vector<uint8_t> surface_pixel(PlatSurface *s, int x, int y) {
    PlatSurfaceDesc d{};
    if (plat_surface_lock(s, &d) != PLAT_SURF_OK)
        return {};
    const int bytes = d.bpp / 8;
    const uint8_t *p = d.pixels + size_t(y) * d.pitch + size_t(x) * bytes;
    // Copied out before the unlock, as the pointer belongs to the lock.
    std::vector<uint8_t> out(p, p + bytes);
    plat_surface_unlock(s);
    return out;
}

inline void mode_current(int width, int height, int bpp) {
    DspState *s = dsp_state();
    if (!s->modes)
        hl_dsp_modes_table_create(10);
    s->modes[s->mode_count] = HL_VIDEO_MODE{width, height, int16_t(bpp), 60, 0, 0, 0, 0};
    // Taken before the count grows, so it indexes the new entry; earlier modes stay in the table.
    s->current = s->mode_count;
    s->mode_count++;
}

} // namespace vs_test
