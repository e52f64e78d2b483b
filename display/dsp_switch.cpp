// Run-time changes of the display: switching modes with the minimum check and the fall-back,
// the full-screen toggle and presets, the minimise from full screen, the mode menu's checks,
// and the main window's geometry (aspect, minimum size, work area) and its reaction to moves.
#include <cstdio>
#include <cstdlib>

#include "dsp_app_internal.h"
#include "hl_dsp_data.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"

namespace {
// Shown after another message, to tell the user which mode that message was about.
void box_requested(const HL_VIDEO_MODE *m) {
    char text[128];
    snprintf(text, sizeof text, "Requested video mode resolution was: %dx%dx%d.", int(m->width),
             int(m->height), int(m->bpp));
    hl_error_message_box(text, nullptr, 0);
}

// True when the configuration both forces full screen and fixes the size; the messages about a
// failed switch are then held back. Without a configuration they are shown.
bool quiet_fallback(const HL_DSP_STATE *s) {
    return s->config && (s->config->flags & HL_DSP_FLAG_FORCE_FULLSCREEN) &&
           (s->config->flags & HL_DSP_FLAG_FIXED_SIZE);
}

// The bits a 3D window gets back when it leaves full screen, and the style hl_dsp_window_geometry
// assumes while there is no window yet.
constexpr uint32_t WINDOW_STYLE =
    PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX;

// Looks up the size at this index in the sizes table, finds a mode of that size at the working
// depth and switches to it in full screen. The result is 1 in every case, so it does not tell
// whether the mode changed.
int fullscreen_preset(int16_t index) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->active_3d && s->hardware_3d)
        return 1;
    // No preset chosen (or none of that number): nothing to switch to.
    if (!s->sizes || index < 0 || index >= s->size_count)
        return 1;
    const int depth = s->active_3d ? 16 : s->virtual_bpp;
    const int found = hl_dsp_video_mode_find(s->sizes[index].width, s->sizes[index].height, depth);
    if (found >= 0) {
        // The flag is set before the call because hl_dsp_video_mode_switch reads it to choose
        // between its full-screen and window paths. A result of 0 means the mode was refused, and
        // the old flag comes back.
        const int old = s->fullscreen;
        s->fullscreen = 1;
        if (hl_dsp_video_mode_switch(int16_t(found))) {
            // The resize takes differences, not sizes: from 640 to a mode 800 wide it is given
            // 160.
            if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen)
                hl_dsp_virtual_resize(vs, s->modes[found].width - vs->width,
                                      s->modes[found].height - vs->height, &s->full_rect);
        } else {
            s->fullscreen = old;
        }
    }
    // Posted even when no mode was found or the switch was refused.
    plat_post_message(s->window, PLAT_WM_LBUTTONDOWN, 0, 0);
    return 1;
}
} // namespace

// Returns 0 when mode n does not exist or is below the minimum, with the state untouched.
// Otherwise it returns 1, even after falling back to the desktop mode or asking the window to
// close, so a caller who needs the outcome must look at the state's fullscreen and current.
int hl_dsp_video_mode_switch(int16_t n) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_VIDEO_MODE *m = hl_dsp_mode_at(n);
    if (!m)
        return 0;
    const int min_w = s->app ? s->app->min_w : 0, min_h = s->app ? s->app->min_h : 0;
    // Each of the three is enough to refuse: with a minimum of 640x480 and a 16-bit virtual
    // screen, 800x600x8 fails on its depth.
    if (m->width < min_w || m->height < min_h || m->bpp < s->virtual_bpp) {
        char text[128];
        snprintf(text, sizeof text, "New video mode resolution must be at least equal to %dx%dx%d.",
                 min_w, min_h, int(s->virtual_bpp));
        hl_error_message_box(text, nullptr, 0);
        box_requested(m);
        return 0;
    }
    // Must come before current changes, since it unchecks the menu entry of the old mode. It can
    // also set fullscreen for a small mode, so the flag is tested after it.
    hl_dsp_menu_mode_select(n);
    if (s->fullscreen) {
        if (s->active_3d) {
            hl_dsp_3d()->hl_dsp_3d_flush();
            hl_dsp_hide_caption_and_menu();
            const HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
            // NOMOVE and NOSIZE make the call ignore the place and size, so its effect here is to
            // put the window on top.
            plat_window_set_pos(s->window, 0, 0, vs ? vs->width : 0, vs ? vs->height : 0,
                                PLAT_SWP_TOPMOST | PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE);
        }
        // Full screen and window each remember their own mode, which lets hl_dsp_fullscreen_toggle
        // go back to the last one used.
        s->full_mode = n;
    } else {
        if (s->active_3d) {
            hl_dsp_3d()->hl_dsp_3d_flush();
            // During hl_dsp_minimize the menu and style are left as they are.
            if (!s->task_switch) {
                if (s->held_menu)
                    plat_window_set_menu(s->window, s->held_menu);
                plat_window_set_style(s->window, plat_window_style(s->window) | WINDOW_STYLE);
            }
        }
        s->window_mode = n;
    }
    // hl_dsp_video_mode_set takes no argument, so the mode and the fullscreen flag must be in the
    // state before it is called.
    s->current = n;
    if (hl_dsp_video_mode_set())
        return 1;
    // Fall-back: the desktop mode in a window.
    s->fullscreen = 0;
    s->current = s->desktop;
    if (hl_dsp_video_mode_set()) {
        if (!quiet_fallback(s)) {
            hl_error_message_box(
                "An error occured while switching video mode. Using default video mode.", nullptr,
                0);
            box_requested(m);
        }
        return 1;
    }
    if (!quiet_fallback(s))
        hl_error_message_box("Error switching mode, Quitting!", "Fatal Error", 0);
    // The close is posted, not carried out here, so this call still returns to its caller.
    plat_post_message(s->window, PLAT_WM_CLOSE, 0, 0);
    return 1;
}

// On the ordinary path returns 1 when the program ends up in a window and 0 when in full screen. A
// toggle that the configuration blocks, and the hardware 3D path, also return 0.
int hl_dsp_fullscreen_toggle(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->active_3d && s->hardware_3d) {
        s->fullscreen = !s->fullscreen;
        hl_dsp_video_mode_switch(s->task_switch == 1 ? s->window_mode : s->full_mode);
        return 0;
    }
    if (s->config) {
        // A forced window blocks the way into full screen, and forced full screen blocks the way
        // out unless a task switch is under way.
        if ((s->config->flags & HL_DSP_FLAG_FORCE_WINDOW) && !s->fullscreen)
            return 0;
        if ((s->config->flags & HL_DSP_FLAG_FORCE_FULLSCREEN) && s->fullscreen && !s->task_switch)
            return 0;
    }
    // Flipped before the switch, which reads the new value.
    s->fullscreen = !s->fullscreen;
    if (!s->fullscreen) {
        // The menu goes back first because hl_dsp_window_geometry allows room for a menu bar when
        // the window has one.
        if (s->held_menu)
            plat_window_set_menu(s->window, s->held_menu);
        // A refused mode leaves the display in full screen, so the flag is flipped back and the
        // return value agrees with it.
        if (!hl_dsp_video_mode_switch(s->window_mode))
            s->fullscreen = !s->fullscreen;
        // same_depth was brought up to date by hl_dsp_menu_mode_select during the switch.
        if (s->active && s->ready && s->same_depth && !s->active_3d) {
            hl_dsp_palette_to_callback(nullptr);
            hl_dsp_refresh();
        }
        if (s->after_present)
            s->after_present(0);
    } else {
        hl_dsp_video_mode_switch(s->full_mode);
    }
    plat_post_message(s->window, PLAT_WM_LBUTTONDOWN, 0, 0);
    return s->fullscreen ? 0 : 1;
}

int hl_dsp_fullscreen_low(void) {
    return fullscreen_preset(hl_dsp_state()->lowres_index);
}

int hl_dsp_fullscreen_high(void) {
    return fullscreen_preset(hl_dsp_state()->highres_index);
}

// From full screen the display first goes to its window mode, then the minimise is posted. The
// flag is put back to 1 afterwards, so the state still says full screen while the window is down.
int hl_dsp_minimize(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (s->fullscreen) {
        // Set before the switch, because it keeps the window's style from changing and makes
        // hl_dsp_window_moved return at once.
        s->task_switch = 1;
        s->fullscreen = 0;
        hl_dsp_publish_active(0);
        hl_dsp_video_mode_switch(s->window_mode);
        s->fullscreen = 1;
        s->task_switch = 0;
        s->saved_fullscreen = -1;
    }
    return plat_post_message(s->window, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
}

// Moves the check mark from the current mode to mode n and updates same_depth. With no
// application, a menu position of 0 or an unknown mode it returns without doing either.
void hl_dsp_menu_mode_select(int16_t n) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->app || s->app->mode_menu_pos == 0 || !hl_dsp_mode_at(n))
        return;
    // In full screen the menu may be off the window and kept in held_menu, so that one is tried
    // first.
    const plat_menu_t bar = s->held_menu ? s->held_menu : plat_window_menu(s->window);
    const plat_menu_t sub = plat_menu_submenu(bar, s->app->mode_menu_pos);
    const int first = s->app->mode_menu_first;
    // An item's position is the mode's number plus the first mode's position: with first at 2,
    // mode 5 is item 7.
    if (hl_dsp_mode_at(s->current))
        plat_menu_check(sub, uint32_t(s->current + first), PLAT_MF_BYPOSITION | PLAT_MF_UNCHECKED);
    const HL_VIDEO_MODE &m = s->modes[n];
    s->same_depth = m.bpp == (s->active_3d ? 16 : s->virtual_bpp);
    plat_menu_check(sub, uint32_t(n + first), PLAT_MF_BYPOSITION | PLAT_MF_CHECKED);
    // Modes under 640x480, such as 320x240, are used in full screen.
    if (m.width < 640 || m.height < 480)
        s->fullscreen = 1;
    // Greys the modes that hl_dsp_video_mode_switch would refuse for their depth.
    for (int i = 0; i < s->mode_count; i++)
        if (s->modes[i].bpp < s->virtual_bpp)
            plat_menu_enable(sub, uint32_t(i + first),
                             PLAT_MF_BYPOSITION | PLAT_MF_GRAYED | PLAT_MF_DISABLED);
}

// Turns a wanted client size and place into the window's outer rectangle. With out given, the
// rectangle is handed back and the window is not placed, but the virtual screen has been resized
// and the window's style updated by then.
void hl_dsp_window_geometry(int x, int y, int w, int h, PlatRect *out) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_APP *app = s->app;
    HL_BITMAP *vs = hl_dsp_data()->virtual_screen;
    if (app && s->config) {
        if (s->config->flags & HL_DSP_FLAG_FIXED_SIZE) {
            w = app->virtual_w;
            h = app->virtual_h;
        }
        if (s->config->keep_aspect && app->virtual_w > 0 && app->virtual_h > 0) {
            const int vw = vs ? vs->width : app->virtual_w, vh = vs ? vs->height : app->virtual_h;
            // The side that differs more from the present size leads and the other follows. With a
            // 640x480 picture and a request for 800x500 the width differs by 160 and the height by
            // 20, so the height becomes 800 * 480 / 640 = 600.
            if (abs(w - vw) >= abs(h - vh))
                h = w * app->virtual_h / app->virtual_w;
            else
                w = h * app->virtual_w / app->virtual_h;
        }
    }
    PlatRect r{0, 0, 0, 0};
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (s->fullscreen && m) {
        r = PlatRect{0, 0, m->width, m->height};
        if (vs) {
            // The growth is cut so the virtual screen fits the mode: from 640 with 1000 asked in
            // an 800 wide mode, dw falls from 360 to 160.
            int dw = w - vs->width, dh = h - vs->height;
            if (vs->width + dw > m->width)
                dw = m->width - vs->width;
            if (vs->height + dh > m->height)
                dh = m->height - vs->height;
            vs->x = int16_t((m->width - vs->width) >> 1);
            vs->y = int16_t((m->height - vs->height) >> 1);
            hl_dsp_virtual_resize(vs, dw, dh, nullptr);
        }
        if (s->window) {
            uint32_t style = plat_window_style(s->window);
            constexpr uint32_t frame = PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX;
            if (style & frame)
                style = (style ^ frame) | PLAT_WS_BORDER;
            if ((s->active_3d || (s->config && (s->config->flags & HL_DSP_FLAG_3D))) &&
                (style & PLAT_WS_CAPTION) == PLAT_WS_CAPTION) {
                style &=
                    ~(PLAT_WS_MAXIMIZE | PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_MAXIMIZEBOX);
                // Kept before the menu is removed, and just when there is one, so a second pass
                // does not overwrite the held menu with nothing.
                if (plat_menu_t held = plat_window_menu(s->window))
                    s->held_menu = held;
                plat_window_set_menu(s->window, 0);
            }
            plat_window_set_style(s->window, style);
        }
    } else {
        const int min_w = app ? app->min_w : 0, min_h = app ? app->min_h : 0;
        if (w < min_w)
            w = min_w;
        if (h < min_h)
            h = min_h;
        if (vs)
            hl_dsp_virtual_resize(vs, w - vs->width, h - vs->height, nullptr);
        if (s->window && !s->task_switch)
            plat_window_set_style(s->window, plat_window_style(s->window) | PLAT_WS_CAPTION |
                                                 PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX);
        PlatRect nc{0, 0, w, h};
        plat_adjust_window_rect(&nc, 0, 1);
        // The height that the frame and menu add, measured against the virtual screen after its
        // resize.
        s->nonclient_h = (nc.bottom - nc.top) - (vs ? vs->height : h);
        r = PlatRect{0, 0, w, h};
        if (s->window)
            plat_adjust_window_rect(&r, plat_window_style(s->window),
                                    plat_window_menu(s->window) != 0);
        else
            plat_adjust_window_rect(&r, WINDOW_STYLE, 1);
        // Moves the rectangle to start at 0 with its size kept: -4 to 804 becomes 0 to 808. Adding
        // x then makes x the outer left edge.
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
        // Inside the work area (the desktop less its panels).
        PlatRect work{};
        plat_work_area(&work);
        // Moves both edges by the same amount, so the size stays: -10 to 790 shifted to 0 becomes
        // 0 to 800.
        const auto shift = [](int32_t &a, int32_t &b, int32_t to) {
            b += to - a;
            a = to;
        };
        if (r.left < work.left)
            shift(r.left, r.right, work.left);
        if (r.top < work.top)
            shift(r.top, r.bottom, work.top);
        if (r.left > work.right)
            shift(r.left, r.right, 0);
        if (r.top > work.bottom)
            shift(r.top, r.bottom, 0);
        // Cut to size after the shifts, keeping the left and top edges: 1200 wide in a work area
        // of 1024 becomes 1024.
        if (r.right - r.left > work.right - work.left)
            r.right = r.left + (work.right - work.left);
        if (r.bottom - r.top > work.bottom - work.top)
            r.bottom = r.top + (work.bottom - work.top);
    }
    if (out) {
        *out = r;
        return;
    }
    if (!s->window)
        return;
    plat_window_set_pos(s->window, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        PLAT_SWP_NOZORDER | (s->fullscreen ? PLAT_SWP_TOPMOST : 0));
    if (!s->task_switch) {
        plat_window_draw_menu_bar(s->window);
        plat_window_invalidate(s->window);
    }
    // Full screen alone is handled here, because in a window hl_dsp_window_moved calls the hook
    // itself.
    if (s->fullscreen && s->ready && s->after_present)
        s->after_present(0);
    hl_dsp_window_moved();
}

void hl_dsp_window_moved(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    // geometry_guard stops the loop between this function and hl_dsp_window_geometry, which calls
    // it at its end.
    if (s->geometry_guard || s->task_switch || !s->surfaces_ready || !s->window)
        return;
    if (s->fullscreen) {
        if (HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current))
            plat_window_set_pos(s->window, 0, 0, m->width, m->height,
                                PLAT_SWP_NOZORDER | PLAT_SWP_NOACTIVATE);
        hl_dsp_refresh();
        return;
    }
    // Called again after a geometry change, since the rectangles read before it are then out of
    // date.
    const auto read_rects = [s] {
        plat_window_rect(s->window, &s->window_rect);
        plat_window_client_rect(s->window, &s->client_rect);
        hl_dsp_client_screen_rect_update();
    };
    read_rects();
    const int cw = s->client_rect.right - s->client_rect.left;
    const int ch = s->client_rect.bottom - s->client_rect.top;
    const int min_w = s->app ? s->app->min_w : 0, min_h = s->app ? s->app->min_h : 0;
    if (cw >= min_w && ch >= min_h) {
        // The tests of virtual_h and ch also keep the two divisions below from dividing by zero.
        if (s->config && s->config->keep_aspect && s->app && s->app->virtual_h && ch) {
            s->geometry_guard = 1;
            const double want = double(s->app->virtual_w) / double(s->app->virtual_h);
            // The comparison is exact, while whole pixels can miss the ratio: for 640x480, a width
            // of 641 gives a height of 480. The guard keeps that from correcting itself without
            // end.
            if (want != double(cw) / double(ch)) {
                hl_dsp_window_geometry(s->window_rect.left, s->window_rect.top, cw, ch, nullptr);
                read_rects();
            }
            s->geometry_guard = 0;
        }
        if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen) {
            const int w = s->client_rect.right - s->client_rect.left;
            const int h = s->client_rect.bottom - s->client_rect.top;
            hl_dsp_virtual_resize(vs, w - vs->width, h - vs->height, nullptr);
        }
        if (s->after_present)
            s->after_present(0);
        return;
    }
    // Below the minimum the window is grown. The guard is not set here, so hl_dsp_window_geometry
    // brings control back to this function, which then works from the new client size.
    hl_dsp_window_geometry(s->window_rect.left, s->window_rect.top, cw < min_w ? min_w : cw,
                           ch < min_h ? min_h : ch, nullptr);
    if (s->after_present)
        s->after_present(0);
}
