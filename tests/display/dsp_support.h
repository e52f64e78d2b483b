// A display started the way the game starts it, over the scripted platform: the application
// record with its published words, the display configuration, a recording 3D interface and a
// config ini in the test's per-user folder.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp_state.h"
#include "bmp_support.h"
#include "dsp_core.h"
#include "hl_dsp.h"
#include "hl_dsp_3d.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_menu.h"
#include "plat_scripted.h"
#include "plat_sys.h"
#include "velmo_test_env.h"

// What the recording 3D interface saw.
struct Dsp3dLog {
    // Counters start at 0 and last_fullscreen at -1, so a callback that never ran can be told from
    // one that was passed 0.
    int inits = 0, deinits = 0, mode_sets = 0, updates = 0, flushes = 0, resizes = 0;
    HL_VIDEO_MODE last_mode{};
    int last_fullscreen = -1;
    HL_RECT init_place{};
    int init_result = 8; // hardware
    int mode_set_result = 1;
    const char *renderer = "llvmpipe (LLVM) NVIDIA-like";
};
// Global because the callbacks below are plain functions without a context argument.
// DspTest::SetUp replaces it with a fresh record, so settings made there last for one test.
inline Dsp3dLog g_dsp3d;

inline int dsp3d_init(void *, HL_RECT *place, const char **renderer, const char **vendor) {
    g_dsp3d.inits++;
    // Copied by value, so a test can still check the rectangle after the caller's own is gone.
    g_dsp3d.init_place = *place;
    *renderer = g_dsp3d.renderer;
    *vendor = "Mesa";
    return g_dsp3d.init_result;
}
// The count before the return doubles as a nonzero result: the first call gives 1. Resize, flush
// and update work the same way.
inline int dsp3d_deinit(void) {
    return ++g_dsp3d.deinits;
}
inline int dsp3d_mode_set(HL_VIDEO_MODE *mode, int fullscreen) {
    g_dsp3d.mode_sets++;
    g_dsp3d.last_mode = *mode;
    g_dsp3d.last_fullscreen = fullscreen;
    // A test sets mode_set_result beforehand to play a mode change that fails; the call is logged
    // either way.
    return g_dsp3d.mode_set_result;
}
inline int dsp3d_resize(HL_RECT *) {
    return ++g_dsp3d.resizes;
}
inline int dsp3d_flush(void) {
    return ++g_dsp3d.flushes;
}
inline int dsp3d_update(void) {
    return ++g_dsp3d.updates;
}
inline int dsp3d_clear(void) {
    return 1;
}

// Every call returns the same static record and fills its slots again, so a slot a test has
// replaced is restored by the next call.
inline HL_DSP_3D_INTERFACE *dsp3d_get(void) {
    static HL_DSP_3D_INTERFACE r{};
    r.hl_dsp_3d_init = dsp3d_init;
    r.hl_dsp_3d_deinit = dsp3d_deinit;
    r.hl_dsp_3d_video_mode_set = dsp3d_mode_set;
    r.hl_dsp_3d_resize = dsp3d_resize;
    r.hl_dsp_3d_flush = dsp3d_flush;
    r.hl_dsp_3d_screen_clear = dsp3d_clear;
    r.hl_dsp_3d_display_update = dsp3d_update;
    return &r;
}

// Fixture whose SetUp only prepares the records: a test may still change app, config, command_line
// or the ini before it calls start() or start_and_init(). The display receives pointers into this
// object, so it has to be shut down before the fixture is destroyed, which TearDown does.
class DspTest : public ::testing::Test {
  protected:
    HL_WINDOW_SIZE sizes[5] = {
        {320, 240, 0}, {640, 480, 1}, {800, 600, 2}, {1024, 768, 0}, {0, 0, 0}};
    char class_name[16] = "VelmoTest";
    char title[16] = "Velmo";
    char menu_name[8] = "VELMO";
    char command_line[64] = "";
    // Starting at -1 shows whether the display has published a 0 or 1 yet.
    std::atomic<int32_t> active{-1}, ready{-1}; // the words the game's timer thread reads
    int32_t fullscreen = -1, lowres = -1, highres = -1;
    int after_menu_calls = 0;
    // English, French and Spanish, as the language file lists them; the fourth is not included.
    char names[3][16] = {"English",
                         "Fran\xc3\xa7"
                         "ais",
                         "Espa\xc3\xb1ol"};
    // The French literal is split after its hex escape because the following c is a hex digit and
    // would be read as part of it.
    char full_words[3][24] = {"&Fullscreen",
                              "&Plein \xc3\xa9"
                              "cran",
                              "&Pantalla completa"};
    char window_words[3][16] = {"&Window", "&Fen\xc3\xaatre", "&Ventana"};
    HL_LANGUAGE langs[3] = {};
    HL_LANGUAGE *entries[4] = {};
    HL_LANGUAGES languages{};
    HL_DSP_APP app{};
    HL_VIDEO_MODE mode{};
    HL_BITMAP screen{};
    HL_DSP_CONFIG config{};
    bool started = false;
    std::string ini_host;

    // after_menu is handed over as a plain function pointer, so it finds the running test here.
    // Valid from SetUp to the end of TearDown.
    static inline DspTest *current = nullptr;
    static void after_menu() { current->after_menu_calls++; }

    void SetUp() override {
        current = this;
        dsp_core_start();
        plat_scripted_reset();
        plat_init();
        plat_scripted_boxes_reset();
        plat_menu_templates_clear();
        hl_dsp_data_reset();
        hl_dsp_state_reset();
        hl_error_box_hooks_set(nullptr);
        g_dsp3d = Dsp3dLog{};
        hl_dsp_3d_interface_getter_set(dsp3d_get);
        hl_io_user_folder_setup("Velmo.ini", "Velmo");
        // The path is known only after the user folder is set up. Its backslashes become slashes
        // for the direct file access in ini() and ini_text().
        ini_host = hl_io_config_path();
        for (char &c : ini_host)
            if (c == '\\')
                c = '/';
        // Empties the file, so that no setting of an earlier test is read by this one.
        ini("");

        for (int i = 0; i < 3; i++) {
            langs[i].Name = names[i];
            langs[i].Fullscreen = full_words[i];
            langs[i].Window = window_words[i];
            langs[i].Number = i + 1;
            entries[i] = &langs[i];
        }
        // Counts four entries though only three are filled: entries[3] stays null, and code
        // walking the list has to cope with it.
        languages.count = 4;
        languages.current = 0;
        languages.multi_languages = 1;
        languages.entries = entries;
        app.languages = &languages;
        app.class_name = class_name;
        app.title = title;
        app.menu_name = app.spare_name = app.icon_name = menu_name;
        app.sizes = sizes;
        app.x = app.y = -1;
        app.virtual_w = 640;
        app.virtual_h = 480;
        app.min_w = 640;
        app.min_h = 480;
        app.display_menu_pos = 1;
        app.size_menu_pos = 7;
        app.mode_menu_first = 2;
        app.after_menu = after_menu;
        app.active_out = &active;
        app.ready_out = &ready;
        app.fullscreen_out = &fullscreen;
        app.lowres_out = &lowres;
        app.highres_out = &highres;
        app.command_line = command_line;
        // The same procedure that send() calls directly.
        app.window_proc = hl_dsp_wnd_proc;

        config.mode_out = &mode;
        config.screen_out = &screen;
        config.keep_aspect = 1;
        config.flags = HL_DSP_FLAG_3D | HL_DSP_FLAG_FORCE_FULLSCREEN;
        config.bpp = 16;
    }

    void TearDown() override {
        // Runs first, while the platform and the records the display points to still exist.
        // started is false when the test never got through start().
        if (started)
            hl_dsp_deinit();
        hl_dsp_state_reset();
        hl_dsp_data_reset();
        hl_dsp_3d_interface_getter_set(nullptr);
        hl_dsp_3d_interface_set(nullptr);
        hl_error_box_hooks_set(nullptr);
        plat_shutdown();
        plat_scripted_reset();
        current = nullptr;
    }

    // Replaces the config ini's contents (CR LF lines as the string files write them).
    void ini(const std::string &text) {
        // The mode is set before the file is replaced below, because that write does not go
        // through the ini functions.
        hl_io_ini_set_mode(hl_io_config_path(), KEEP_CLOSE);
        std::string crlf;
        for (char c : text) {
            // Each line feed gains a carriage return, so the text passed in should hold bare line
            // feeds: one that already has CR LF would end up with two CRs.
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        velmo_write_file(ini_host, crlf);
    }
    // Reads the file itself and drops the carriage returns, so that results compare with the plain
    // text given to ini().
    std::string ini_text() {
        std::string t = velmo_read_file(ini_host), out;
        for (char c : t)
            if (c != '\r')
                out += c;
        return out;
    }

    void start() {
        ASSERT_EQ(hl_dsp_start(&app), 1);
        // Set only after the assertion, which leaves the function on failure. It is set before
        // hl_dsp_init runs, so TearDown also shuts down a display whose init was expected to fail.
        started = true;
    }
    void start_and_init(int expected = 1) {
        start();
        ASSERT_EQ(hl_dsp_init(&config), expected);
    }

    DspState *st() { return dsp_state(); }
    plat_window_t window() { return st()->window; }
    // Bypasses the queue: the procedure has finished and its result is known when this returns.
    plat_lresult send(uint32_t message, plat_wparam w = 0, plat_lparam l = 0) {
        return hl_dsp_wnd_proc(window(), message, w, l);
    }
    // Takes every queued message: (message, wparam) pairs.
    std::vector<std::pair<uint32_t, plat_wparam>> drain() {
        std::vector<std::pair<uint32_t, plat_wparam>> out;
        PlatMsg m;
        // Paint and focus messages are taken off the queue too but left out of the result, so
        // tests can compare exact lists.
        while (plat_peek_message(&m, 1))
            if (m.message != PLAT_WM_PAINT && m.message != PLAT_WM_SETFOCUS)
                out.push_back({m.message, m.wparam});
        return out;
    }
    // Dispatches queued messages until none is left (a bounded number of rounds).
    void pump() {
        PlatMsg m;
        // The limit stops a handler that posts a new message on every dispatch from looping
        // forever. It is tested before the peek, so a 65th message stays queued.
        for (int i = 0; i < 64 && plat_peek_message(&m, 1); i++)
            plat_dispatch_message(&m);
    }
    std::vector<std::string> boxes() { return bmp_boxes(); }
    std::string item_text(plat_menu_t m, uint32_t item, uint32_t flags) {
        char buf[128];
        // A negative result means no text was obtained; the marker tells that apart from an item
        // with empty text.
        if (plat_menu_item_text(m, item, flags, buf, sizeof buf) < 0)
            return "<none>";
        return buf;
    }
};
