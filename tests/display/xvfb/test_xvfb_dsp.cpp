// The real window over SDL under Xvfb: the game's display (flags 9, depth 16) reaches the
// OpenGL path in full screen at 640x480 and is back on the desktop after the exit.
//
// Xvfb offers only its screen's size as a mode, so the test runs itself once more under an Xvfb
// of 640x480 and checks the outcome there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "hl_dsp.h"
#include "hl_dsp_3d.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_gl.h"
#include "plat_menu.h"
#include "plat_sys.h"
#include "plat_video.h"
#include "plat_window.h"

// Last: it brings in Xlib.
#include "xvfb_support.h"

namespace {

plat_window_t g_window = 0;
plat_gl_context g_context = 0;
int g_swaps = 0;

// The least of an OpenGL 3D interface: a context, the full-screen mode, swaps.
int gl_init(void *window, HL_RECT *, const char **renderer, const char **vendor) {
    g_window = plat_window_t(reinterpret_cast<uintptr_t>(window));
    PlatPixelFormat want{1, 32, 16, 0}, got{};
    if (!g_context)
        g_context = plat_gl_create_context(g_window, &want, &got);
    *renderer = plat_gl_string(PLAT_GL_RENDERER);
    *vendor = plat_gl_string(PLAT_GL_VENDOR);
    return g_context ? 8 : 0;
}
int gl_deinit(void) {
    if (g_context)
        plat_gl_delete_context(g_context);
    g_context = 0;
    return 1;
}
int gl_mode_set(HL_VIDEO_MODE *mode, int fullscreen) {
    if (!fullscreen)
        return plat_display_mode_restore();
    PlatDisplayMode m{mode->width, mode->height, mode->bpp, mode->refresh, 0, 0, 0};
    return plat_display_mode_set(&m);
}
int gl_update(void) {
    g_swaps++;
    return plat_gl_swap(g_window);
}
int gl_nothing(void) {
    return 1;
}

HL_DSP_3D_INTERFACE *gl_interface(void) {
    static HL_DSP_3D_INTERFACE r{};
    r.hl_dsp_3d_init = gl_init;
    r.hl_dsp_3d_deinit = gl_deinit;
    r.hl_dsp_3d_video_mode_set = gl_mode_set;
    r.hl_dsp_3d_flush = gl_nothing;
    r.hl_dsp_3d_screen_clear = gl_nothing;
    r.hl_dsp_3d_display_update = gl_update;
    return &r;
}

// The game's run under the 640x480 Xvfb: 0 when everything held, else the failed step.
int game_display_run() {
    xvfb_core_start();
    hl_io_ini_set_string("Display", "Resolution", "640x480x16", hl_io_config_path());
    if (!plat_init())
        return 10;
    static HL_WINDOW_SIZE sizes[] = {
        {320, 240, 0}, {640, 480, 1}, {800, 600, 2}, {1024, 768, 0}, {0, 0, 0}};
    static char cls[] = "VelmoXvfbTest", title[] = "Velmo", menu[] = "VELMO", cmd[] = "";
    static char name[] = "English";
    static HL_LANGUAGE english{name, nullptr, nullptr, nullptr, 1, 1};
    static HL_LANGUAGE *entries[] = {&english};
    static HL_LANGUAGES languages{1, 0, 0, entries};
    static std::atomic<int32_t> active{0}, ready{0};
    static int32_t fullscreen = 0, lowres = 0, highres = 0;
    static HL_DSP_APP app{};
    app.class_name = cls;
    app.title = title;
    app.menu_name = app.spare_name = app.icon_name = menu;
    app.sizes = sizes;
    app.x = app.y = -1;
    app.virtual_w = app.min_w = 640;
    app.virtual_h = app.min_h = 480;
    app.display_menu_pos = 1;
    app.size_menu_pos = 7;
    app.mode_menu_first = 2;
    app.languages = &languages;
    app.active_out = &active;
    app.ready_out = &ready;
    app.fullscreen_out = &fullscreen;
    app.lowres_out = &lowres;
    app.highres_out = &highres;
    app.command_line = cmd;
    app.window_proc = hl_dsp_wnd_proc;
    static HL_VIDEO_MODE mode{};
    static HL_BITMAP screen{};
    static HL_DSP_CONFIG config{0, &mode, &screen, nullptr, 1, 9, 16};

    hl_dsp_3d_interface_getter_set(gl_interface);
    if (hl_dsp_start(&app) != 1)
        return 11;
    plat_window_show(app.window_out);
    if (hl_dsp_init(&config) != 1)
        return 12;
    if (ready != 1 || fullscreen != 1 || lowres != 1)
        return 13;
    if (mode.width != 640 || mode.height != 480 || !(mode.flags & HL_VIDEO_MODE_HARDWARE_3D))
        return 14;
    if (!plat_window_is_fullscreen(app.window_out) || !g_context)
        return 15;
    PlatDisplayMode now{};
    plat_display_current_mode(&now);
    if (now.width != 640 || now.height != 480)
        return 16;
    // A few passes of the message loop; the window stays ready and active.
    for (int i = 0; i < 20; i++) {
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            plat_dispatch_message(&m);
        gl_update();
    }
    if (ready != 1 || !plat_screensaver_is_running())
        return 17;

    hl_dsp_deinit();
    if (ready != 0 || g_context || plat_window_is_fullscreen(app.window_out))
        return 18;
    if (plat_screensaver_is_running())
        return 19;
    plat_shutdown();
    return 0;
}

} // namespace

TEST(DspXvfb, GameDisplayReachesOpenGlFullScreenAt640x480AndComesBack) {
    if (std::getenv("VELMO_DSP_XVFB_CHILD")) {
        const int r = game_display_run();
        std::fflush(nullptr);
        std::_Exit(r);
    }
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string cmd = std::string("VELMO_DSP_XVFB_CHILD=1 SDL_AUDIODRIVER=dummy xvfb-run -a "
                                        "-s '-screen 0 640x480x24' '") +
                            self + "' --gtest_filter='DspXvfb.*' >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step (see the run's checks)";
}
