// The display's shared record and its defaults.
#include "hl_dsp_data.h"

#include "hl_convert.h"
#include "hl_error.h"

#include <cstring>

namespace {

HL_DSP_DATA g_dsp;
bool g_dsp_ready = false;

void defaults(HL_DSP_DATA *d) {
    // The keyed blitters own the scale line buffer; a reset must not lose it.
    uint8_t *scale_line = d->scale_line;
    const int32_t scale_line_size = d->scale_line_size;
    // The wipe also clears the 3D callbacks, so after a reset hl_dsp_3d_release finds no free
    // callback until they are set again.
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    d->scale_line = scale_line;
    d->scale_line_size = scale_line_size;
    d->layout = HL_DSP_LAYOUT_565;
    d->depth = 16;
    // Pure magenta in 5-6-5: red 31 << 11 plus green 0 plus blue 31 is 0xF81F, so it must agree
    // with the layout set above.
    d->native_magenta = 0xF81F;
}

} // namespace

HL_DSP_DATA *hl_dsp_data(void) {
    if (!g_dsp_ready) {
        defaults(&g_dsp);
        g_dsp_ready = true;
    }
    return &g_dsp;
}

void hl_dsp_layout_set(const HL_DSP_PIXEL_LAYOUT &layout) {
    HL_DSP_DATA *d = hl_dsp_data();
    d->layout = layout;
    d->native_magenta = hl_dsp_rgb_to_pixel(255, 0, 255);
}

// The hl_dsp_data call marks the record ready first. Otherwise the next access would apply the
// defaults again and drop whatever was set after the reset.
void hl_dsp_data_reset(void) {
    hl_dsp_data();
    defaults(&g_dsp);
}

uint16_t hl_bit_key_16(void) {
    return hl_dsp_data()->native_magenta;
}

void hl_dsp_3d_release(HL_BITMAP *bitmap) {
    if (!bitmap || !bitmap->handle)
        return;
    HL_DSP_DATA *d = hl_dsp_data();
    if (d->iface_3d.hl_bit_3d_free)
        d->iface_3d.hl_bit_3d_free(bitmap);
    else
        hl_error_message_box(
            "hl_bit_3d_free_default called before calling hl_dsp_3d_interface_set ()", nullptr, 0);
    // Cleared even when no callback was there, so a second release of the same bitmap returns
    // early.
    bitmap->handle = 0;
}
