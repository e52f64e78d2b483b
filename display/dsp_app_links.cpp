// Working versions of what the window and mode code needs from the display's other parts
// (mode switching and window geometry, the splash window), until those parts
// exist. Each does the least that keeps a mode set, a toggle and a resize consistent. They are
// ordinary definitions on purpose: a complete version added elsewhere must replace the one here
// (a second definition fails the link instead of being picked at random).
#include <cstdio>

#include "dsp_app_internal.h"
#include "hl_blit.h"
#include "hl_error.h"
#include "hl_io.h"

int hl_dsp_video_mode_switch(int16_t n) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_VIDEO_MODE *m = hl_dsp_mode_at(n);
    if (!m)
        return 0;
    const int min_w = s->app ? s->app->min_w : 0, min_h = s->app ? s->app->min_h : 0;
    if (m->width < min_w || m->height < min_h || m->bpp < s->virtual_bpp) {
        char text[128];
        snprintf(text, sizeof text, "New video mode resolution must be at least equal to %dx%dx%d.",
                 min_w, min_h, int(s->virtual_bpp));
        hl_error_message_box(text, nullptr, 0);
        snprintf(text, sizeof text, "Requested video mode resolution was: %dx%dx%d.", int(m->width),
                 int(m->height), m->bpp);
        hl_error_message_box(text, nullptr, 0);
        return 0;
    }
    hl_dsp_menu_mode_select(n);
    if (s->fullscreen) {
        if (s->active_3d) {
            hl_dsp_3d()->hl_dsp_3d_flush();
            hl_dsp_hide_caption_and_menu();
        }
        s->full_mode = n;
    } else {
        if (s->active_3d) {
            hl_dsp_3d()->hl_dsp_3d_flush();
            if (!s->task_switch && s->held_menu)
                plat_window_set_menu(s->window, s->held_menu);
        }
        s->window_mode = n;
    }
    s->current = n;
    if (hl_dsp_video_mode_set())
        return 1;
    s->fullscreen = 0;
    s->current = s->desktop;
    const bool quiet = s->config && (s->config->flags & HL_DSP_FLAG_FORCE_FULLSCREEN) &&
                       (s->config->flags & HL_DSP_FLAG_FIXED_SIZE);
    if (hl_dsp_video_mode_set()) {
        if (!quiet)
            hl_error_message_box(
                "An error occured while switching video mode. Using default video mode.", nullptr,
                0);
        return 1;
    }
    if (!quiet)
        hl_error_message_box("Error switching mode, Quitting!", "Fatal Error", 0);
    plat_post_message(s->window, PLAT_WM_CLOSE, 0, 0);
    return 1;
}

int hl_dsp_fullscreen_toggle(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->active_3d && s->hardware_3d) {
        s->fullscreen = !s->fullscreen;
        hl_dsp_video_mode_switch(s->task_switch ? s->window_mode : s->full_mode);
        return 0;
    }
    if (s->config) {
        if ((s->config->flags & HL_DSP_FLAG_FORCE_WINDOW) && !s->fullscreen)
            return 0;
        if ((s->config->flags & HL_DSP_FLAG_FORCE_FULLSCREEN) && s->fullscreen && !s->task_switch)
            return 0;
    }
    s->fullscreen = !s->fullscreen;
    if (!s->fullscreen) {
        if (s->held_menu)
            plat_window_set_menu(s->window, s->held_menu);
        if (!hl_dsp_video_mode_switch(s->window_mode))
            s->fullscreen = !s->fullscreen;
        if (s->after_present)
            s->after_present(0);
    } else {
        hl_dsp_video_mode_switch(s->full_mode);
    }
    plat_post_message(s->window, PLAT_WM_LBUTTONDOWN, 0, 0);
    return s->fullscreen ? 0 : 1;
}

namespace {
int fullscreen_preset(int16_t index) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->active_3d && s->hardware_3d)
        return 1;
    if (s->sizes && index >= 0) {
        const int depth = s->active_3d ? 16 : s->virtual_bpp;
        const int found =
            hl_dsp_video_mode_find(s->sizes[index].width, s->sizes[index].height, depth);
        if (found >= 0) {
            const int old = s->fullscreen;
            s->fullscreen = 1;
            if (hl_dsp_video_mode_switch(int16_t(found))) {
                if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen)
                    hl_dsp_virtual_resize(vs, s->modes[found].width - vs->width,
                                          s->modes[found].height - vs->height, &s->full_rect);
            } else {
                s->fullscreen = old;
            }
        }
    }
    plat_post_message(s->window, PLAT_WM_LBUTTONDOWN, 0, 0);
    return 1;
}
} // namespace

int hl_dsp_fullscreen_low(void) {
    return fullscreen_preset(hl_dsp_state()->lowres_index);
}
int hl_dsp_fullscreen_high(void) {
    return fullscreen_preset(hl_dsp_state()->highres_index);
}

void hl_dsp_menu_mode_select(int16_t n) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->app || s->app->mode_menu_pos == 0 || !hl_dsp_mode_at(n))
        return;
    s->same_depth = s->modes[n].bpp == (s->active_3d ? 16 : s->virtual_bpp);
}

void hl_dsp_window_geometry(int x, int y, int w, int h, PlatRect *out) {
    HL_DSP_STATE *s = hl_dsp_state();
    PlatRect r;
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (s->fullscreen && m) {
        r = PlatRect{0, 0, m->width, m->height};
    } else {
        const int min_w = s->app ? s->app->min_w : 0, min_h = s->app ? s->app->min_h : 0;
        if (w < min_w)
            w = min_w;
        if (h < min_h)
            h = min_h;
        r = PlatRect{0, 0, w, h};
        const uint32_t style =
            s->window
                ? plat_window_style(s->window)
                : (PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX);
        plat_adjust_window_rect(&r, style, 1);
        if (r.left < 0) {
            r.right -= r.left;
            r.left = 0;
        }
        if (r.top < 0) {
            r.bottom -= r.top;
            r.top = 0;
        }
        r.left += x;
        r.right += x;
        r.top += y;
        r.bottom += y;
    }
    if (out) {
        *out = r;
        return;
    }
    if (!s->window)
        return;
    plat_window_set_pos(s->window, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        PLAT_SWP_NOZORDER);
    hl_dsp_window_moved();
}

void hl_dsp_window_moved(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->task_switch || !s->surfaces_ready || !s->window)
        return;
    if (s->fullscreen)
        return;
    plat_window_rect(s->window, &s->window_rect);
    plat_window_client_rect(s->window, &s->client_rect);
    hl_dsp_client_screen_rect_update();
}

plat_window_t hl_dsp_splash_window(void) {
    return 0;
}
void hl_dsp_splash_repaint(void) {}
