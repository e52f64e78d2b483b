// The main window and the display's window procedure: activation and task switches, the window
// keys ('1' to '4', F4, Alt+Enter, F9, Alt+Tab), menu and system commands, the menu loop.
#include "dsp_app_internal.h"
#include "hl_error.h"
#include "hl_image.h"
#include "plat_sys.h"

namespace {

// Used twice: for the new window, and OR-ed back in on SC_MINIMIZE after full screen has stripped
// the caption. The two uses must stay in step.
constexpr uint32_t kWindowStyle =
    PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX;

// False as well when no config is set, so a missing config means no flag is forced.
bool has_flag(const HL_DSP_STATE *s, int32_t flag) {
    return s->config && (s->config->flags & flag);
}

// Queued, not sent: the message is handled after the current one has finished, and several posts
// are handled in the order they were made.
void post(HL_DSP_STATE *s, uint32_t message, plat_wparam w = 0, plat_lparam l = 0) {
    plat_post_message(s->window, message, w, l);
}

// dw and dh are changes in size, not sizes. Without a virtual screen nothing happens.
void resize_virtual(HL_DSP_STATE *s, int dw, int dh) {
    if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen)
        hl_dsp_virtual_resize(vs, dw, dh, &s->full_rect);
}

// The whole wParam: an activation that carries the minimised flag in its high word does
// nothing (the restore from the taskbar comes as its own SC_RESTORE).
void on_activate(HL_DSP_STATE *s, plat_wparam w) {
    if (w != PLAT_WA_INACTIVE && w != PLAT_WA_ACTIVE && w != PLAT_WA_CLICKACTIVE)
        return;
    // Coming back from a task switch is left to the SC_RESTORE handler, which clears task_switch
    // and brings full screen back. Nothing else is done for this activation.
    if (s->task_switch && w != 0) {
        post(s, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE);
        return;
    }
    hl_dsp_publish_active(int32_t(w));
    if (!s->task_switch && w == 0) {
        // Every deactivation minimises, in window mode too.
        post(s, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
        return;
    }
    // Two cases get this far: an activation with no task switch pending, and a deactivation during
    // one. The flag keeps its value in both; the second case also saves the screen mode if none is
    // saved yet.
    s->task_switch = w == 0 ? 1 : 0;
    if (s->task_switch && s->saved_fullscreen < 0)
        s->saved_fullscreen = s->fullscreen;
    plat_set_priority(w ? PLAT_PRIORITY_HIGH : PLAT_PRIORITY_IDLE);
    if (w && s->ready) {
        if (s->fullscreen && s->active_3d)
            hl_dsp_hide_caption_and_menu();
        if (s->same_depth)
            hl_dsp_palette_to_callback(nullptr);
        hl_dsp_refresh();
    }
}

// wParam holds the new depth, lParam the width in its low word and the height in its high word:
// 0x02580320 is 800 x 600.
void on_display_change(HL_DSP_STATE *s, plat_wparam wparam, plat_lparam lparam) {
    if (!s->ready)
        return;
    // A forced full screen does not follow a change of mode: the window is minimised instead.
    if (has_flag(s, HL_DSP_FLAG_FORCE_FULLSCREEN)) {
        post(s, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE);
        return;
    }
    const int w = int(plat_loword(uintptr_t(lparam))), h = int(plat_hiword(uintptr_t(lparam)));
    const int depth = int(wparam);
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    // A notice that only confirms the current mode ends here, so it does not start another switch.
    if (m && m->width == w && m->height == h && m->bpp == depth)
        return;
    const int found = hl_dsp_video_mode_find(w, h, depth);
    if (found >= 0)
        hl_dsp_video_mode_switch(int16_t(found));
}

void on_language_command(HL_DSP_STATE *s, int32_t i) {
    HL_LANGUAGES *l = s->app ? s->app->languages : nullptr;
    if (!l || !l->multi_languages || i < 0 || i >= l->count || !l->entries)
        return;
    // A language that is not included has no entry: its id is ignored.
    HL_LANGUAGE *wanted = l->entries[i];
    if (!wanted)
        return;
    // A current index outside the table counts as no language, so any included entry can then be
    // chosen.
    HL_LANGUAGE *now =
        (l->current >= 0 && l->current < l->count) ? l->entries[l->current] : nullptr;
    // Languages are compared by Number, not by index: a second entry with the same Number changes
    // nothing, not even l->current.
    if (now && now->Number == wanted->Number)
        return;
    // Stored before the menu call, which is given only the app and not the new index.
    l->current = i;
    hl_dsp_menu_language_set(s->app);
}

void on_same_depth_command(HL_DSP_STATE *s) {
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (!m)
        return;
    // Flipped first and flipped back below when no mode fits, so a refused choice leaves the
    // setting as it was.
    s->same_depth = !s->same_depth;
    int depth = hl_dsp_working_depth();
    // Switched off, the depth is the desktop's, or the current mode's when the desktop has no
    // entry. At 640 x 480 with a 32-bit desktop, the search is for 640 x 480 at 32 bits.
    if (!s->same_depth) {
        HL_VIDEO_MODE *desk = hl_dsp_mode_at(s->desktop);
        depth = desk ? desk->bpp : m->bpp;
    }
    const int found = hl_dsp_video_mode_find(m->width, m->height, depth);
    if (found < 0) {
        s->same_depth = !s->same_depth;
        hl_error_message_box("This resolution isn't supported!", nullptr, 0);
        return;
    }
    hl_dsp_video_mode_switch(int16_t(found));
}

// Cases that break end in the posted click below, which makes the game active again after the
// menu; cases that return skip it.
void on_command(HL_DSP_STATE *s, int32_t id) {
    HL_DSP_APP *app = s->app;
    switch (id) {
    case HL_DSP_CMD_LOWRES:
        hl_dsp_fullscreen_low();
        return;
    case HL_DSP_CMD_HIGHRES:
        hl_dsp_fullscreen_high();
        return;
    case HL_DSP_CMD_FULLSCREEN:
        // Takes the same path as Alt+Enter, with its checks of the force flags. The click is
        // queued second, so it finds the new screen mode.
        post(s, PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
        post(s, PLAT_WM_LBUTTONDOWN);
        return;
    case HL_DSP_CMD_SAME_DEPTH:
        on_same_depth_command(s);
        break;
    case HL_DSP_CMD_DEFAULT_SIZE:
        if (!app)
            break;
        if (s->fullscreen) {
            // The difference to the base size is passed on: a width of 616 against a base of 640
            // gives +24.
            if (HL_BITMAP *vs = hl_dsp_data()->virtual_screen)
                resize_virtual(s, app->virtual_w - vs->width, app->virtual_h - vs->height);
        } else {
            // The base size (for the centred position -1 this adds nothing).
            hl_dsp_window_geometry(s->window_rect.left, s->window_rect.top,
                                   app->virtual_w + app->x + 1, app->virtual_h + app->y + 1,
                                   nullptr);
        }
        break;
    default:
        // The ranges are tested in this order, and the mode range is open up to the first language
        // id. An id that fits both the size and the mode test is therefore taken as a size.
        if (id >= HL_DSP_CMD_LANGUAGE_FIRST && id < HL_DSP_CMD_LANGUAGE_FIRST + 100) {
            on_language_command(s, id - HL_DSP_CMD_LANGUAGE_FIRST);
        } else if (id >= HL_DSP_CMD_SIZE_FIRST && id < HL_DSP_CMD_SIZE_FIRST + 100) {
            const int i = id - HL_DSP_CMD_SIZE_FIRST;
            // The id range allows 100 entries, but only size_count of them exist.
            if (s->sizes && i < s->size_count) {
                const int found = hl_dsp_video_mode_find(s->sizes[i].width, s->sizes[i].height,
                                                         hl_dsp_working_depth());
                if (found >= 0)
                    hl_dsp_video_mode_switch(int16_t(found));
            }
        } else if (id >= HL_DSP_CMD_MODE_FIRST && id < HL_DSP_CMD_LANGUAGE_FIRST) {
            const int i = id - HL_DSP_CMD_MODE_FIRST;
            if (app && app->mode_menu_pos != 0 && i < s->mode_count)
                hl_dsp_video_mode_switch(int16_t(i));
        }
        break;
    }
    post(s, PLAT_WM_LBUTTONDOWN);
}

// 1 when the message was answered here with *result.
bool on_syscommand(HL_DSP_STATE *s, plat_wparam wparam, plat_lresult *result) {
    // False passes the command on to the default procedure, which does the actual restoring or
    // minimising; true stops it here.
    switch (uint32_t(wparam)) {
    case PLAT_SC_RESTORE:
    case PLAT_SC_DRAGMOVE:
        hl_dsp_publish_active(1);
        // Cleared before the default procedure restores the window: an activation that found it
        // still set would post another SC_RESTORE.
        s->task_switch = 0;
        // Back to full screen when the task switch had left it.
        if ((s->saved_fullscreen >= 0 && s->fullscreen != s->saved_fullscreen) ||
            (has_flag(s, HL_DSP_FLAG_FORCE_FULLSCREEN) && !s->fullscreen))
            hl_dsp_fullscreen_toggle();
        // -1 means nothing is saved, so the next task switch records the screen mode afresh.
        s->saved_fullscreen = -1;
        if (s->ready)
            hl_dsp_refresh();
        post(s, PLAT_WM_LBUTTONDOWN);
        return false;
    case PLAT_SC_MINIMIZE:
        hl_dsp_publish_active(0);
        // Saved before fullscreen is cleared, and only if nothing is saved yet: Alt+Tab stores the
        // mode before it toggles, and saving again here would replace that with the mode after the
        // toggle.
        if (s->saved_fullscreen < 0)
            s->saved_fullscreen = s->fullscreen;
        s->fullscreen = 0;
        s->task_switch = 1;
        if (s->window)
            plat_window_set_style(s->window, plat_window_style(s->window) | kWindowStyle);
        return false;
    // Maximising means low-resolution full screen here, so the default procedure must not enlarge
    // the window as well.
    case PLAT_SC_MAXIMIZE:
        hl_dsp_fullscreen_low();
        post(s, PLAT_WM_LBUTTONDOWN);
        *result = 0;
        return true;
    case PLAT_SC_NEXTWINDOW:
    case PLAT_SC_PREVWINDOW:
    case PLAT_SC_TASKLIST:
        // Full-screen hardware 3D and forced full screen keep the system's window switching out by
        // answering the command themselves.
        if ((s->active_3d && s->hardware_3d && s->fullscreen) ||
            has_flag(s, HL_DSP_FLAG_FORCE_FULLSCREEN)) {
            *result = 1;
            return true;
        }
        return false;
    // Answered without the default procedure, so neither the screen saver nor the monitor's power
    // saving starts from this window.
    case PLAT_SC_SCREENSAVE:
    case PLAT_SC_MONITORPOWER:
        *result = 0;
        return true;
    default:
        return false;
    }
}

// Serves real clicks and the ones posted throughout this file, which use it to return to the game.
// During a task switch it does nothing; SC_RESTORE has to come first.
void on_lbuttondown(HL_DSP_STATE *s) {
    if (s->task_switch)
        return;
    hl_dsp_publish_active(1);
    s->task_switch = 0;
    if (has_flag(s, HL_DSP_FLAG_FORCE_FULLSCREEN) && !s->fullscreen)
        hl_dsp_fullscreen_toggle();
    if (s->fullscreen && s->active_3d)
        hl_dsp_hide_caption_and_menu();
    if (s->ready)
        hl_dsp_refresh();
    // Published again after the calls above, so the state ends as 1 whatever they did to it.
    hl_dsp_publish_active(1);
}

// 1 when answered with 0 (the hardware 3D display keeps the menu loop out).
bool on_menu_loop(HL_DSP_STATE *s, uint32_t message, plat_wparam wparam, plat_lparam lparam) {
    if (s->active_3d && s->hardware_3d) {
        post(s, PLAT_WM_EXITMENULOOP);
        if (s->fullscreen) {
            plat_cursor_show(0);
            post(s, PLAT_WM_LBUTTONDOWN);
        }
        return true;
    }
    // The game stays inactive while the menu is open or the window is dragged, until a later
    // message such as the posted click publishes 1 again.
    hl_dsp_publish_active(0);
    HL_VIDEO_MODE *m = hl_dsp_mode_at(s->current);
    if (!s->fullscreen || !m)
        return false;
    if (m->width >= 640 && m->height >= 480) {
        plat_window_set_style(s->window, plat_window_style(s->window) | PLAT_WS_CAPTION);
        // Puts back the menu that hl_dsp_hide_caption_and_menu took off, unless the window already
        // has one.
        if (!plat_window_menu(s->window) && s->held_menu)
            plat_window_set_menu(s->window, s->held_menu);
        plat_window_draw_menu_bar(s->window);
        // Set when an earlier pass had to change the mode for the menu; the primary is then
        // presented once in the new mode.
        if (s->menu_switch) {
            hl_dsp_present_primary();
            s->menu_switch = 0;
        }
        return false;
    }
    // The menu needs a bigger mode first: the desktop's size, then the loop starts again.
    HL_VIDEO_MODE *desk = hl_dsp_mode_at(s->desktop);
    if (desk) {
        const int found = hl_dsp_video_mode_find(desk->width, desk->height, hl_dsp_working_depth());
        // Without a mode of the desktop's size at the working depth, the desktop mode itself is
        // used.
        hl_dsp_video_mode_switch(int16_t(found >= 0 ? found : s->desktop));
    }
    s->menu_switch = 1;
    // The same message comes round again after the switch: from 320 x 200 to a 1024 x 768 desktop,
    // the second pass meets the 640 x 480 test and shows the menu.
    post(s, message, wparam, lparam);
    return false;
}

// The volume record of a device-removal notice.
struct DevBroadcastVolume {
    // Order and widths follow the system's record, because on_device_change reads it through a
    // plain cast.
    uint32_t size;
    uint32_t device_type; // 2: a volume
    uint32_t reserved;
    uint32_t unit_mask; // bit n: drive 'A' + n
    uint16_t flags;     // 1: the medium changed
};

void on_device_change(HL_DSP_STATE *s, plat_wparam wparam, plat_lparam lparam) {
    // A launch_drive of 0 means there is no drive to watch.
    if (wparam != PLAT_DBT_DEVICEREMOVECOMPLETE || !s->launch_drive || !lparam)
        return;
    const auto *v = reinterpret_cast<const DevBroadcastVolume *>(lparam);
    if (v->device_type != 2 || !(v->flags & 1))
        return;
    // The lowest set bit decides: a mask of 0x08 is bit 3, drive 'D'. launch_drive has to be a
    // capital letter to match.
    for (int bit = 0; bit < 26; bit++)
        if (v->unit_mask & (1u << bit)) {
            if (char('A' + bit) == s->launch_drive)
                post(s, PLAT_WM_CLOSE);
            return;
        }
}

// Reads the primary's 256 colours and sets them again unchanged, which puts them back in force
// after another program's palette. If the read fails, nothing is set.
void on_palette(HL_DSP_STATE *s) {
    if (!s->ddraw_palette || !s->primary)
        return;
    // The palette calls answer 1 for done (unlike lock, blit and fill, which give
    // PLAT_SURF_* codes).
    uint8_t rgb[768];
    if (plat_surface_get_palette(s->primary, rgb) == 1)
        plat_surface_set_palette(s->primary, 0, 256, rgb);
}

} // namespace

// window_rect must hold the wanted place and size beforehand; afterwards it holds what the window
// really got. Returns 0 without an app or when the window cannot be made.
int hl_dsp_window_create(HL_DSP_APP *app) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!app)
        return 0;
    PlatWindowDesc desc{};
    desc.class_name = app->class_name;
    desc.title = app->title;
    desc.style = kWindowStyle;
    desc.x = s->window_rect.left;
    desc.y = s->window_rect.top;
    desc.width = s->window_rect.right - s->window_rect.left;
    desc.height = s->window_rect.bottom - s->window_rect.top;
    // A procedure supplied by the app replaces hl_dsp_wnd_proc entirely, so none of the handling
    // here runs unless that procedure calls it.
    desc.proc = app->window_proc ? app->window_proc : hl_dsp_wnd_proc;
    desc.opengl = 1;
    const plat_window_t w = plat_window_create(&desc);
    if (!w)
        return 0;
    s->window = w;
    // The zeros are ignored because of NOMOVE and NOSIZE; the call matters for the topmost flag in
    // full screen.
    plat_window_set_pos(w, 0, 0, 0, 0,
                        PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE | (s->fullscreen ? PLAT_SWP_TOPMOST : 0));
    plat_window_rect(w, &s->window_rect);
    plat_window_client_rect(w, &s->client_rect);
    s->client_rect.bottom -= s->nonclient_h;
    app->window_out = w;
    return 1;
}

void hl_dsp_hide_caption_and_menu(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    if (!s->window)
        return;
    const uint32_t style = plat_window_style(s->window);
    // The bits are set first and cleared by the next call, so that the second call is a real
    // change of style even if they were already off.
    plat_window_set_style(s->window, style | PLAT_WS_CAPTION | PLAT_WS_SYSMENU);
    plat_window_set_style(s->window, (style | PLAT_WS_CAPTION | PLAT_WS_SYSMENU) &
                                         ~(PLAT_WS_CAPTION | PLAT_WS_SYSMENU));
    // Kept from the first call that finds a menu. Later calls may find the window without one and
    // must not lose the handle that on_menu_loop puts back.
    if (!s->held_menu)
        s->held_menu = plat_window_menu(s->window);
    plat_window_set_menu(s->window, 0);
}

// A case that breaks also goes to the default procedure at the end; one that returns has answered
// the message completely.
plat_lresult hl_dsp_wnd_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                             plat_lparam lparam) {
    HL_DSP_STATE *s = hl_dsp_state();
    plat_lresult result = 0;
    switch (message) {
    case PLAT_WM_DESTROY:
        plat_post_quit(0);
        break;
    case PLAT_WM_MOVE:
        // Moves and sizes are followed only while the game is inactive, as during a drag.
        if (!s->active)
            hl_dsp_window_moved();
        break;
    case PLAT_WM_SIZE:
        if (wparam != PLAT_SIZE_MINIMIZED && wparam != PLAT_SIZE_MAXIMIZED && !s->active)
            hl_dsp_window_moved();
        break;
    case PLAT_WM_ACTIVATE:
        on_activate(s, wparam);
        break;
    case PLAT_WM_PAINT:
        if (!s->active)
            break;
        if (s->ready && !s->fullscreen && hl_dsp_splash_window() && s->after_present)
            s->after_present(0);
        plat_def_window_proc(window, message, wparam, lparam); // validates the window
        return 1;
    case PLAT_WM_DISPLAYCHANGE:
        on_display_change(s, wparam, lparam);
        break;
    case PLAT_WM_NCPAINT:
    case PLAT_WM_NCACTIVATE:
        // Keeps the system from drawing a frame or caption over the full-screen picture or the
        // splash window.
        if (s->active && s->ready && (s->fullscreen || hl_dsp_splash_window()))
            return 0;
        break;
    case PLAT_WM_KEYDOWN:
        switch (wparam) {
        // In full screen, '1' and '2' make the virtual screen 12 pixels narrower or wider; '3' and
        // '4' do the same for its height.
        case '1':
        case '2':
            if (s->fullscreen)
                resize_virtual(s, wparam == '1' ? -12 : 12, 0);
            break;
        case '3':
        case '4':
            if (s->fullscreen)
                resize_virtual(s, 0, wparam == '3' ? -12 : 12);
            break;
        case PLAT_VK_F4:
            post(s, PLAT_WM_SYSKEYUP, PLAT_VK_RETURN);
            post(s, PLAT_WM_LBUTTONDOWN);
            break;
        case PLAT_VK_F9:
            hl_dsp_snapshot();
            break;
        default:
            break;
        }
        break;
    case PLAT_WM_SYSKEYUP:
        // The minimise is only queued, so the mode is saved and full screen is left before it is
        // handled.
        if (wparam == PLAT_VK_TAB && s->fullscreen && !s->task_switch) {
            post(s, PLAT_WM_SYSCOMMAND, PLAT_SC_MINIMIZE);
            if (s->saved_fullscreen < 0)
                s->saved_fullscreen = s->fullscreen;
            s->task_switch = 1;
            hl_dsp_fullscreen_toggle();
        } else if (wparam == PLAT_VK_RETURN &&
                   (s->task_switch ||
                    (s->config && !(s->config->flags &
                                    (HL_DSP_FLAG_FORCE_WINDOW | HL_DSP_FLAG_FORCE_FULLSCREEN))))) {
            hl_dsp_fullscreen_toggle();
        }
        break;
    case PLAT_WM_COMMAND:
        on_command(s, int32_t(plat_loword(wparam)));
        break;
    case PLAT_WM_SYSCOMMAND:
        if (on_syscommand(s, wparam, &result))
            return result;
        break;
    case PLAT_WM_LBUTTONDOWN:
        on_lbuttondown(s);
        break;
    case PLAT_WM_ENTERMENULOOP:
    case PLAT_WM_ENTERSIZEMOVE:
        if (on_menu_loop(s, message, wparam, lparam))
            return 0;
        break;
    case PLAT_WM_DEVICECHANGE:
        on_device_change(s, wparam, lparam);
        break;
    case PLAT_WM_QUERYNEWPALETTE:
        on_palette(s);
        break;
    case PLAT_WM_PALETTECHANGED:
        // wParam names the window that changed the palette. Answering its own change would set the
        // palette again and could go on without end.
        if (plat_window_t(wparam) != s->window)
            on_palette(s);
        break;
    default:
        break;
    }
    return plat_def_window_proc(window, message, wparam, lparam);
}
