// Stand-ins for the display and OpenGL modules in the start-up test (display_double.cpp).
#pragma once
#include <string>

struct DisplayDouble {
    // The call that fails: "hl_dsp_dx_check", "hl_dsp_start", "hl_dsp_init" or
    // "hl_dsp_timer_init"; empty: none.
    std::string fail;
    // The code the display's WM_CLOSE processing ends the message loop with.
    int quit_code = 3;
};

DisplayDouble &display_double();
// A fresh double: no failure, the timer stopped.
void display_double_reset();
// 1 while the timer the game started runs.
int display_double_timer_running();
