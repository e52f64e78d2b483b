// The splash screen: a borderless picture window in the middle of the screen while the program
// starts, with an optional line of text; in full screen (and on the 3D display) the picture is
// drawn centred on the virtual screen instead.
//
// The window's picture is a surface made once from the splash bitmap (the device-independent
// bitmap of the window); the bitmap itself stays for the full-screen copies. Its 24-bit pixels
// are blue first while the window's surface is made from them, and go back to red first, once,
// for the first full-screen copy (the screen module keeps the order).
#include <cstdlib>
#include <cstring>

#include "dsp_app_internal.h"
#include "dsp_splash_internal.h"
#include "hl_blit.h"
#include "hl_convert.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"
#include "plat_video.h"

namespace {
HL_DSP_SPLASH g_splash_state;
} // namespace

HL_DSP_SPLASH *hl_dsp_splash_state(void) {
    return &g_splash_state;
}

plat_window_t hl_dsp_splash_window(void) {
    return hl_dsp_splash_state()->window;
}

void hl_dsp_splash_repaint(void) {
    if (hl_dsp_splash_state()->window)
        hl_dsp_splash_paint(hl_dsp_splash_state()->window);
}

void hl_dsp_splash_paint(plat_window_t window) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_SPLASH &sp = *hl_dsp_splash_state();
    HL_BITMAP &b = sp.bitmap;
    if (!window || window != sp.window)
        return;
    int x = sp.x, y = sp.y;
    if (HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current)) {
        x = (m->width - b.width) / 2;
        y = (m->height - b.height) / 2;
        if (abs(x - sp.x) > 20 || abs(y - sp.y) > 20) {
            sp.x = int16_t(x);
            sp.y = int16_t(y);
            plat_window_set_pos(window, x, y, 0, 0,
                                PLAT_SWP_NOACTIVATE | PLAT_SWP_NOZORDER | PLAT_SWP_NOSIZE);
        }
    }
    if ((!s->fullscreen && !s->active_3d) || s->splash_repaint) {
        if (!sp.dib_ready)
            return;
        int32_t cx = 0, cy = 0;
        plat_window_client_to_screen(window, &cx, &cy);
        const PlatRect to{cx, cy, cx + b.width, cy + b.height};
        plat_surface_blit(sp.primary, &to, sp.dib, nullptr);
        if (sp.text)
            plat_surface_draw_text(sp.primary, cx + sp.pos_x, cy + sp.pos_y,
                                   uint8_t(sp.color), uint8_t(sp.color >> 8),
                                   uint8_t(sp.color >> 16), sp.text);
        plat_surface_present(sp.primary);
        return;
    }
    // Full screen or 3D: the picture centred on the virtual screen.
    HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
    if (!vs || !b.pixels)
        return;
    hl_dsp_splash_order_set(0);
    if (hl_bit_has_pixels(vs) && b.bpp != vs->bpp)
        hl_bit_convert(&b, vs->bpp);
    const HL_RECT to{int16_t((vs->width - b.width) / 2), int16_t((vs->height - b.height) / 2),
                     uint16_t(b.width), uint16_t(b.height)};
    hl_bit_copy(vs, &b, &to, nullptr, 0);
    hl_dsp_update();
}

plat_lresult hl_dsp_splash_wnd_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                                    plat_lparam lparam) {
    const HL_DSP_STATE *s = hl_dsp_state();
    if (message == PLAT_WM_PAINT) {
        if (s->fullscreen)
            return 0;
        hl_dsp_splash_paint(window);
    } else if (message == PLAT_WM_NCPAINT && s->fullscreen) {
        return 0;
    }
    return plat_def_window_proc(window, message, wparam, lparam);
}
