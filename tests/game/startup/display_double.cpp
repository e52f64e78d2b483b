// Recording stand-ins for the display and OpenGL modules, for the start-up test: every call
// the game's start-up and shutdown make is logged in the modules double's log, and any one of
// the calls that can end the start-up can be made to fail. The window is a scripted platform
// window whose procedure is the game's; the timer is a real platform timer.
#include "display_double.h"

#include "game_links.h"
#include "game_loop.h"
#include "gen_info.h"
#include "gen_wrap.h"
#include "hl_blit.h"
#include "hl_dsp_resize.h"
#include "hl_dsp_screen.h"
#include "hl_dsp_sys.h"
#include "hl_image.h"
#include "modules_double.h"
#include "plat_time.h"
#include "plat_window.h"

#include <string>

namespace {
void log(const std::string &s) {
    mods().calls.push_back(s);
}
bool failing(const char *name) {
    return display_double().fail == name;
}
HL_DSP_APP *g_app = nullptr;
HL_DSP_TIMER_PROC g_timer_proc = nullptr;
uint32_t g_timer = 0;

void on_timer(uint32_t id, void *) {
    if (g_timer_proc)
        g_timer_proc(id, 0, 0, 0, 0);
}
} // namespace

DisplayDouble &display_double() {
    static DisplayDouble instance;
    return instance;
}

void display_double_reset() {
    if (g_timer)
        plat_timer_stop(g_timer);
    g_timer = 0;
    g_timer_proc = nullptr;
    g_app = nullptr;
    display_double() = DisplayDouble{};
}

int display_double_timer_running() {
    return g_timer != 0;
}

// ---- System checks ----
int hl_dsp_dx_check(HL_DSP_DX_CHECK *) {
    log("hl_dsp_dx_check");
    return failing("hl_dsp_dx_check") ? 0 : 1;
}
int hl_dsp_dx_deinit(void) {
    log("hl_dsp_dx_deinit");
    return 1;
}
int hl_dsp_access_keys_restore(void) {
    log("hl_dsp_access_keys_restore");
    return 1;
}

// ---- Window, modes and presenting ----
void hl_dsp_3d_interface_getter_set(HL_DSP_3D_GETTER) {}

int hl_dsp_start(HL_DSP_APP *app) {
    log(std::string("hl_dsp_start ") + (app && app->class_name ? app->class_name : ""));
    if (failing("hl_dsp_start"))
        return 0;
    g_app = app;
    PlatWindowDesc d{app->class_name, app->title, 0, 0, 0, 640, 480, app->window_proc, 0};
    app->window_out = plat_window_create(&d);
    if (!app->window_out)
        return 0;
    plat_window_show(app->window_out);
    if (app->active_out)
        *app->active_out = 1;
    return 1;
}

plat_lresult hl_dsp_wnd_proc(plat_window_t window, uint32_t message, plat_wparam, plat_lparam) {
    // The display's default processing of WM_CLOSE: the window goes and the loop ends.
    if (message == PLAT_WM_CLOSE) {
        log("hl_dsp_wnd_proc close");
        plat_window_destroy(window);
        plat_post_quit(display_double().quit_code);
    }
    return 0;
}

int hl_dsp_init(HL_DSP_CONFIG *config) {
    log("hl_dsp_init");
    if (failing("hl_dsp_init"))
        return 0;
    if (config && config->screen_out) {
        config->screen_out->width = 640;
        config->screen_out->height = 480;
    }
    if (g_app && g_app->ready_out)
        *g_app->ready_out = 1;
    return 1;
}

void hl_dsp_deinit(void) {
    log("hl_dsp_deinit");
}

int hl_dsp_update(void) {
    log("hl_dsp_update");
    return 1;
}

int hl_dsp_rect_add(HL_RECT *) {
    return 1;
}
int hl_dsp_rect_remove(HL_RECT *) {
    return 1;
}

// ---- The timer ----
int32_t hl_dsp_timer_init(HL_DSP_TIMER_PROC callback, int period) {
    log("hl_dsp_timer_init " + std::to_string(period));
    if (failing("hl_dsp_timer_init"))
        return 0;
    g_timer_proc = callback;
    g_timer = plat_timer_start(uint32_t(period), on_timer, nullptr);
    return int32_t(g_timer);
}

void hl_dsp_timer_deinit(int32_t *id) {
    // What the rest of the program sees when the timer goes: the loop's work already stopped.
    log(std::string("hl_dsp_timer_deinit") + (game_timer_running != 0 ? " while running" : ""));
    if (id && *id && uint32_t(*id) == g_timer) {
        plat_timer_stop(g_timer);
        g_timer = 0;
    }
    if (id)
        *id = 0;
}

// ---- Languages ----
HL_LANGUAGES *hl_dsp_languages_load(const char *file) {
    log(std::string("hl_dsp_languages_load ") + (file ? file : ""));
    return mods().languages_to_load;
}
int hl_dsp_language_select(HL_LANGUAGES *, int32_t number) {
    log("hl_dsp_language_select " + std::to_string(number));
    return 1;
}
int hl_dsp_languages_free(HL_LANGUAGES *) {
    log("hl_dsp_languages_free");
    return 1;
}

// ---- Bitmaps (the game's background pictures; none are loaded here) ----
int hl_bit_load(HL_BITMAP *, const char *path, int) {
    log(std::string("hl_bit_load ") + (path ? path : ""));
    return 0;
}
void hl_bit_free(HL_BITMAP *) {}
int hl_bit_copy(HL_BITMAP *, HL_BITMAP *, const HL_RECT *, const HL_RECT *, int) {
    return 1;
}
int hl_bit_resize(HL_BITMAP *, const HL_RECT *, const HL_RECT *) {
    return 1;
}

// ---- The OpenGL layer ----
HL_DSP_3D_INTERFACE *gen_wrap_get_interface(void) {
    return nullptr;
}
void gen_info_deinit(void) {
    log("gen_info_deinit");
}
void gen_deinit(void) {
    log("gen_deinit");
}
