// Helpers of the platform tests: a window procedure that logs what it gets, and a pump.
#pragma once
#include "plat_window.h"

#include <cstdint>
#include <vector>

struct LoggedMsg {
    plat_window_t window;
    uint32_t message;
    plat_wparam wparam;
    plat_lparam lparam;
    bool operator==(const LoggedMsg &o) const {
        return window == o.window && message == o.message && wparam == o.wparam &&
               lparam == o.lparam;
    }
};

inline std::vector<LoggedMsg> &plat_test_log() {
    static std::vector<LoggedMsg> log;
    return log;
}

// Logs every message, then does the default processing (WM_DESTROY posts the quit, as the
// program's own procedure does).
inline plat_lresult plat_test_proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    plat_test_log().push_back({w, m, wp, lp});
    if (m == PLAT_WM_DESTROY)
        plat_post_quit(0);
    return plat_def_window_proc(w, m, wp, lp);
}

// Dispatches everything queued (WM_QUIT included, which only ends the pass); returns the
// messages taken, in order.
inline std::vector<PlatMsg> plat_test_pump() {
    std::vector<PlatMsg> taken;
    PlatMsg m;
    while (plat_peek_message(&m, 1)) {
        taken.push_back(m);
        if (m.message == PLAT_WM_QUIT)
            break;
        plat_dispatch_message(&m);
    }
    return taken;
}

inline std::vector<uint32_t> plat_test_ids(const std::vector<PlatMsg> &v) {
    std::vector<uint32_t> out;
    for (const PlatMsg &m : v)
        out.push_back(m.message);
    return out;
}

inline PlatWindowDesc plat_test_desc(const char *cls = "VelmoTest", int opengl = 0) {
    return PlatWindowDesc{cls,
                          "Velmo test",
                          PLAT_WS_CAPTION | PLAT_WS_SYSMENU | PLAT_WS_THICKFRAME |
                              PLAT_WS_MINIMIZEBOX,
                          40,
                          30,
                          640,
                          480,
                          plat_test_proc,
                          opengl};
}
