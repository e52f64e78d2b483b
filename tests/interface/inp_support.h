// The interface tests' start: the core modules once per program, then per test a fresh
// scripted platform with one shown (active) window, the input module started and activated.
#pragma once
#include <gtest/gtest.h>

#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_inp.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_input.h"
#include "plat_scripted.h"
#include "plat_window.h"

inline void inp_core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 16 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
}

inline plat_lresult inp_test_proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    return plat_def_window_proc(w, m, wp, lp);
}

// Dispatches every queued message to the window procedure and the input filter, as the game's
// window procedure hands them on.
inline void inp_pump() {
    PlatMsg m;
    while (plat_peek_message(&m, 1)) {
        if (m.message == PLAT_WM_QUIT)
            continue;
        hl_inp_wnd_filter(m.window, m.message, m.wparam, m.lparam);
        plat_dispatch_message(&m);
    }
}

class InputTest : public ::testing::Test {
  public:
    // Joysticks to attach before the module starts: count, axes, buttons.
    virtual void attach() {}
    void SetUp() override {
        inp_core_start();
        plat_scripted_reset();
        plat_scripted_boxes_reset();
        ASSERT_EQ(1, plat_init());
        PlatWindowDesc d{"VelmoInput",
                         "Velmo input",
                         PLAT_WS_CAPTION | PLAT_WS_SYSMENU,
                         0,
                         0,
                         640,
                         480,
                         inp_test_proc,
                         0};
        win = plat_window_create(&d);
        ASSERT_NE(0u, win);
        attach();
        config = HL_INP_CONFIG{0, 0};
        ASSERT_EQ(1, hl_inp_init(&config));
        plat_window_show(win); // WM_ACTIVATE and WM_SETFOCUS
        inp_pump();
        inp_pump(); // the activation message posted at the focus
    }
    void TearDown() override {
        hl_inp_deinit();
        plat_shutdown();
        plat_scripted_reset();
    }
    void key(uint8_t dik, bool down) {
        plat_scripted_key(win, dik, down);
        inp_pump();
    }
    void move(int32_t dx, int32_t dy) {
        plat_scripted_mouse_move(win, 100, 100, dx, dy);
        inp_pump();
    }
    plat_window_t win = 0;
    HL_INP_CONFIG config{};
};
