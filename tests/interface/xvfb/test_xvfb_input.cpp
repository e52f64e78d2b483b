// Under a display, on the real SDL backend: a key pressed through the X server itself (XTest,
// driven by xdotool) shows in the next poll of the real window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hl_error.h"
#include "hl_inp.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_input.h"
#include "plat_sys.h"
#include "plat_time.h"
#include "plat_window.h"

namespace {

plat_lresult proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    hl_inp_wnd_filter(w, m, wp, lp);
    return plat_def_window_proc(w, m, wp, lp);
}

void pump(uint32_t ms) {
    const uint32_t start = plat_tick_count();
    while (plat_tick_count() - start < ms) {
        plat_wait_message(10);
        PlatMsg m;
        while (plat_peek_message(&m, 1))
            if (m.message != PLAT_WM_QUIT)
                plat_dispatch_message(&m);
    }
}

bool xdotool(const std::string &args) {
    const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

TEST(XvfbInput, AKeyPressedThroughTheServerShowsInTheNextPoll) {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    static HL_MODULE_CONFIG error_config{0}, list_config{0};
    static HL_MEM_CONFIG mem_config{0, 16 << 20};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    ASSERT_EQ(1, plat_init());
    PlatWindowDesc d{"VelmoXvfbInput", "Velmo input", PLAT_WS_POPUP, 0, 0, 320, 240, proc, 0};
    plat_window_t win = plat_window_create(&d);
    ASSERT_NE(0u, win);
    HL_INP_CONFIG config{0, 0};
    ASSERT_EQ(1, hl_inp_init(&config));
    plat_window_show(win);
    pump(300);
    // The pointer over the window gives it the keyboard even with no window manager.
    ASSERT_TRUE(xdotool("mousemove 100 100"));
    pump(200);
    ASSERT_EQ(win, plat_foreground_window());

    hl_inp_poll();
    EXPECT_EQ(0, hl_inp_key_state(PLAT_DIK_A));
    ASSERT_TRUE(xdotool("keydown a"));
    bool seen = false;
    for (int i = 0; i < 100 && !seen; i++) { // the server may take a moment
        pump(20);
        hl_inp_poll();
        seen = hl_inp_key_state(PLAT_DIK_A) == 0x80;
    }
    EXPECT_TRUE(seen) << "the key reached the poll";
    EXPECT_EQ(PLAT_DIK_A, hl_inp_any_key());
    ASSERT_TRUE(xdotool("keyup a"));
    bool released = false;
    for (int i = 0; i < 100 && !released; i++) {
        pump(20);
        hl_inp_poll();
        released = hl_inp_key_released(PLAT_DIK_A) == 1;
    }
    EXPECT_TRUE(released);
    hl_inp_deinit();
    plat_window_destroy(win);
    plat_shutdown();
}

} // namespace
