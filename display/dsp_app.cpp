// Display start-up: the single-instance rule, "-stop", the [Display] Fullscreen reset, the
// display's fatal box and the quit request.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dsp_app_internal.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

namespace {

// Reach it through hl_dsp_state(), which fills in the defaults on first use; a zeroed record would
// make index 0 look chosen.
HL_DSP_STATE g_state;
HL_DSP_3D_GETTER g_3d_getter = nullptr;

void state_defaults(HL_DSP_STATE *s) {
    *s = HL_DSP_STATE{};
    // -1 stands for "none chosen" in these indexes; hl_dsp_start tests highres_index for it before
    // using it on the sizes table.
    s->saved_fullscreen = -1;
    s->lowres_index = s->highres_index = -1;
    s->current = s->desktop = s->window_mode = s->full_mode = -1;
    s->virtual_bpp = 8;
    s->virtual_bytes = 1;
}

bool g_state_ready = false;

void toggle_hook(void) {
    hl_dsp_fullscreen_toggle();
}

// The box's front window: the splash window while it is up, else the main window.
void topmost_hook(int32_t topmost) {
    const plat_window_t splash = hl_dsp_splash_window();
    const plat_window_t front = splash ? splash : hl_dsp_state()->window;
    // With neither window there is nothing to reorder. The zero position and size are ignored
    // because of the NOMOVE and NOSIZE flags.
    if (front)
        plat_window_set_pos(front, 0, 0, 0, 0,
                            PLAT_SWP_NOMOVE | PLAT_SWP_NOSIZE |
                                (topmost ? PLAT_SWP_TOPMOST : PLAT_SWP_NOTOPMOST));
}

// The central message box reads the display's words through its hook record.
void box_hooks_install(HL_DSP_STATE *s) {
    HL_ERROR_BOX_HOOKS h;
    // The current record is read first, so hooks not set here keep their values.
    hl_error_box_hooks_get(&h);
    // The box gets addresses, not values, and so sees later changes. They stay valid because the
    // state is a static object.
    h.fullscreen = &s->fullscreen;
    h.ready = &s->ready;
    h.active_3d = &s->active_3d;
    h.hardware_3d = &s->hardware_3d;
    h.skip_message_box = &s->skip_message_box;
    h.window_active = &s->active;
    // Depends on s->app, so the hooks must be installed after the app is stored.
    h.game_active = s->app ? s->app->active_out : nullptr;
    h.fullscreen_toggle = toggle_hook;
    h.front_topmost = topmost_hook;
    hl_error_box_hooks_set(&h);
}

} // namespace

HL_DSP_STATE *hl_dsp_state(void) {
    if (!g_state_ready) {
        state_defaults(&g_state);
        g_state_ready = true;
    }
    return &g_state;
}

void hl_dsp_state_reset(void) {
    // The mode table goes first, before the defaults overwrite the state.
    hl_dsp_modes_table_free();
    state_defaults(&g_state);
    g_state_ready = true;
}

// Keeps the copies in step: the display state, the display data and, if the game gave an address,
// its own variable.
void hl_dsp_publish_ready(int32_t ready) {
    HL_DSP_STATE *s = hl_dsp_state();
    s->ready = ready;
    hl_dsp_data()->ready = ready;
    if (s->app && s->app->ready_out)
        *s->app->ready_out = ready;
}

void hl_dsp_publish_active(int32_t active) {
    HL_DSP_STATE *s = hl_dsp_state();
    s->active = active;
    if (s->app && s->app->active_out)
        *s->app->active_out = active;
}

// Only stores the getter; hl_dsp_start calls it, so it has to be set before the start.
void hl_dsp_3d_interface_getter_set(HL_DSP_3D_GETTER getter) {
    g_3d_getter = getter;
}

int hl_dsp_start(HL_DSP_APP *app) {
    if (!app || !app->class_name)
        return 0;
    HL_DSP_STATE *s = hl_dsp_state();

    // The lock result is judged only after the window search, so a running copy with a window is
    // brought forward first.
    s->instance_mutex = plat_instance_lock(app->class_name);
    plat_window_t other = plat_find_window(app->class_name);
    if (other) {
        if (plat_window_is_iconic(other))
            plat_post_message(other, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0);
        else
            plat_window_raise(other);
        // Must be set before the "-stop" handling, which posts the close message to this window.
        app->window_out = other;
        hl_dsp_cmdline_stop(app);
        return 0;
    }
    if (!s->instance_mutex) {
        // The lock is taken but no window was found, so window_out gets a nonzero mark and not a
        // real handle.
        app->window_out = 1;
        return 0;
    }

    // The window and its menu are made afresh: menus of an earlier start in this process went
    // with its window or with the platform's shutdown.
    s->held_menu = s->display_menu = s->size_menu = s->mode_menu = 0;
    s->app = app;
    s->sizes = app->sizes;
    s->launch_drive = hl_io_launch_drive();
    hl_dsp_data()->debug = app->debug;
    box_hooks_install(s);

    if (!hl_dsp_data_init())
        return 0;
    hl_dsp_modes_enum();
    hl_dsp_config_read();
    hl_dsp_config_fullscreen_reset();

    if (!hl_dsp_window_create(app))
        return 0;

    // The DirectDraw listing gets two tries before the plain one; the start fails only if all
    // three return 0.
    if (!hl_dsp_modes_enum_ddraw() && !hl_dsp_modes_enum_ddraw() && !hl_dsp_modes_enum())
        return 0;

    hl_dsp_menu_templates_register(app->menu_name);
    hl_dsp_menu_language_set(app);

    if (s->highres_index >= 0) {
        const HL_WINDOW_SIZE &p = s->sizes[s->highres_index];
        s->full_mode = int16_t(hl_dsp_video_mode_find(p.width, p.height, hl_dsp_working_depth()));
    }

    // Without a getter this passes null, which installs the reporting defaults.
    hl_dsp_3d_interface_set(g_3d_getter ? g_3d_getter() : nullptr);

    // A second start reaches this one through the instance socket ("-stop", activation).
    plat_instance_listen(app->class_name, s->window);
    plat_set_priority(PLAT_PRIORITY_HIGH);
    return 1;
}

void hl_dsp_cmdline_stop(HL_DSP_APP *app) {
    if (!app || !app->command_line)
        return;
    // A copy: the game keeps its command line as it was given.
    const size_t n = strnlen(app->command_line, 1 << 20);
    char *line = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (!line)
        return;
    std::memcpy(line, app->command_line, n);
    line[n] = 0;
    char *save = nullptr;
    for (char *tok = strtok_r(line, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
        if (strcasecmp(tok, "-stop") != 0)
            continue;
        plat_post_message(app->window_out, PLAT_WM_CLOSE, 0, 0);
        // Waits up to 11 seconds for the other window to go, checking once a second.
        for (int i = 0; i < 11; i++) {
            plat_sleep(1000);
            if (!plat_window_exists(app->window_out))
                break;
        }
    }
    hl_mem_free(line);
}

void hl_dsp_config_fullscreen_reset(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    // A debug start leaves the configured setting alone.
    if (s->app && s->app->debug)
        return;
    if (const char *ini = hl_io_config_path())
        hl_io_ini_set_int("Display", "Fullscreen", 1, ini);
}

int hl_dsp_quit(void) {
    // The game's active flag is cleared before the close message is posted.
    hl_dsp_publish_active(0);
    return plat_post_message(hl_dsp_state()->window, PLAT_WM_CLOSE, 0, 0);
}

// Shows the box first, then asks the window to close if there is one. Returns 0 so a caller can
// return it as its own failure.
int hl_dsp_fatal(const char *text) {
    HL_DSP_STATE *s = hl_dsp_state();
    hl_error_message_box(text, s->app ? s->app->title : nullptr, 0);
    if (s->window)
        plat_post_message(s->window, PLAT_WM_CLOSE, 0, 0);
    return 0;
}
