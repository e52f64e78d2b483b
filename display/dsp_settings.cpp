// The [Display] keys of the config ini.
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "dsp_app_internal.h"
#include "hl_io.h"

namespace {

// Carries the display's settings between the config ini and the display state. Reading fills in
// the wanted mode, the window and full-screen rectangles and the full-screen flag, with defaults
// from the application or fixed values where a key is missing. Writing stores the current mode and
// rectangles in the same text forms, so that the next read finds them. Reading uses the
// application's settings, so these must be set in the state beforehand.
constexpr uint32_t kWindowStyle =
    PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME | PLAT_WS_MINIMIZEBOX;

// Four numbers "x,y,w,h". The file holds 32-bit values whatever the host's long is; a
// hand-edited value is held to what a screen can have, so that x + w cannot overflow.
bool scan_position(const char *text, int32_t v[4]) {
    // Fewer than four numbers fail the whole text, and the callers then leave their rectangle as
    // it was.
    if (sscanf(text, "%" SCNd32 ",%" SCNd32 ",%" SCNd32 ",%" SCNd32, &v[0], &v[1], &v[2], &v[3]) !=
        4)
        return false;
    constexpr int32_t kLimit = 1 << 20;
    for (int i = 0; i < 4; i++)
        v[i] = v[i] > kLimit ? kLimit : v[i] < -kLimit ? -kLimit : v[i];
    return true;
}

} // namespace

void hl_dsp_config_read(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    const char *ini = hl_io_config_path();
    HL_DSP_APP *app = s->app;
    const int32_t vw = app ? app->virtual_w : 640, vh = app ? app->virtual_h : 480;

    char text[257];
    if (ini && hl_io_ini_get_string("Display", "Resolution", text, sizeof text, ini)) {
        int32_t w, h, d;
        // A hand-edited value is taken only when it can be a display mode: sides that a
        // screen can have and one of the depths the display knows.
        constexpr int32_t kSide = 1 << 16;
        // The three numbers are taken together or not at all: "800x600x16" passes, while
        // "800x600x12" leaves the configured mode untouched.
        if (sscanf(text, "%" SCNd32 "x%" SCNd32 "x%" SCNd32, &w, &h, &d) == 3 && w > 0 &&
            w <= kSide && h > 0 && h <= kSide &&
            (d == 8 || d == 15 || d == 16 || d == 24 || d == 32)) {
            s->conf_w = w;
            s->conf_h = h;
            s->conf_bpp = int16_t(d);
        }
    }

    PlatRect r = {0, 0, vw, vh};
    plat_adjust_window_rect(&r, 0, 1);
    s->nonclient_h = (r.bottom - r.top) - vh;
    PlatRect win = {0, 0, vw, vh};
    // The adjusted rectangle includes the frame, so right minus left is the outer width that the
    // centring below needs.
    plat_adjust_window_rect(&win, kWindowStyle, 1);

    int32_t screen_w = 0, screen_h = 0;
    plat_desktop_size(&screen_w, &screen_h);
    int32_t x = app ? app->x : -1, y = app ? app->y : -1;
    // A negative position asks for centring: an outer width of 648 on a 1024 wide screen gives x =
    // 188.
    if (x < 0)
        x = (screen_w + win.left - win.right) >> 1;
    if (y < 0)
        y = (screen_h + win.top - win.bottom) >> 1;
    char fallback[64];
    // Written in the ini's own form, so that one parser serves both the stored and the default
    // position.
    snprintf(fallback, sizeof fallback, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32, x, y, vw,
             vh);

    s->fullscreen = 0;
    int32_t v[4];
    if (!ini || !hl_io_ini_get_string("Display", "WindowPosition", text, sizeof text, ini))
        snprintf(text, sizeof text, "%s", fallback);
    if (scan_position(text, v)) {
        PlatRect out;
        hl_dsp_window_geometry(v[0], v[1], v[2], v[3], &out);
        s->window_rect = out;
    }

    int32_t full = 0;
    if (ini && hl_io_ini_get_int("Display", "Fullscreen", &full, ini))
        s->fullscreen = full;
    else
        s->fullscreen = app ? app->default_fullscreen : 0;

    if (!ini || !hl_io_ini_get_string("Display", "FullPosition", text, sizeof text, ini))
        snprintf(text, sizeof text, "%s", fallback);
    // Width and height become right and bottom edges: "10,20,640,480" is stored as 10, 20, 650,
    // 500.
    if (scan_position(text, v))
        s->full_rect = PlatRect{v[0], v[1], v[0] + v[2], v[1] + v[3]};

    if (ini) {
        hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET);
        int32_t skip = 0;
        if (hl_io_ini_get_int("Display", "SkipMessageBox", &skip, ini))
            s->skip_message_box = skip;
        hl_io_ini_set_mode(ini, HL_IO_INI_KEYS_QUIET_FLIP);
    }
}

void hl_dsp_config_write(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    const char *ini = hl_io_config_path();
    if (!ini)
        return;
    hl_io_ini_set_int("Display", "Fullscreen", s->fullscreen, ini);
    char text[96];
    // Without a valid current mode the Resolution key is left as it stands in the file.
    if (s->current >= 0 && s->current < s->mode_count) {
        const HL_VIDEO_MODE &m = s->modes[s->current];
        snprintf(text, sizeof text, "%" PRId32 "x%" PRId32 "x%d", m.width, m.height, m.bpp);
        hl_io_ini_set_string("Display", "Resolution", text, ini);
    }
    // The position is the window's, but the size is that of the client area, matching the default
    // position text, which also carries the size without the frame.
    snprintf(text, sizeof text, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32, s->window_rect.left,
             s->window_rect.top, s->client_rect.right - s->client_rect.left,
             s->client_rect.bottom - s->client_rect.top);
    hl_io_ini_set_string("Display", "WindowPosition", text, ini);
    // Turns the edges back into a width and height, the reverse of what the read does.
    snprintf(text, sizeof text, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32, s->full_rect.left,
             s->full_rect.top, s->full_rect.right - s->full_rect.left,
             s->full_rect.bottom - s->full_rect.top);
    hl_io_ini_set_string("Display", "FullPosition", text, ini);
}
