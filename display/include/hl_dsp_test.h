// Test support of the display module: the state it keeps between calls (window, flags, mode
// table, rectangles, surfaces), read and set one word at a time, and the module's inner
// operations that tests drive directly. Only tests call the state's accessors; the program goes
// through hl_dsp.h, and the module's own code gets the inner operations through its internal
// header, which includes this one.
#pragma once
#include <cstdint>

#include "hl_dsp.h"
#include "plat_menu.h"
#include "plat_window.h"

// The state's integer words (flags, indexes, counts, sizes, and the window and menu handles).
enum HL_DSP_TEST_WORD : int32_t {
    HL_DSP_TEST_INSTANCE_MUTEX,
    HL_DSP_TEST_ACTIVE,
    HL_DSP_TEST_TASK_SWITCH,
    HL_DSP_TEST_SAVED_FULLSCREEN,
    HL_DSP_TEST_FULLSCREEN,
    HL_DSP_TEST_READY,
    HL_DSP_TEST_SURFACES_READY,
    HL_DSP_TEST_SAME_DEPTH,
    HL_DSP_TEST_ACTIVE_3D,
    HL_DSP_TEST_HARDWARE_3D,
    HL_DSP_TEST_INIT,
    HL_DSP_TEST_SKIP_MESSAGE_BOX,
    HL_DSP_TEST_SPLASH_REPAINT,
    HL_DSP_TEST_SCREENSAVER_SET,
    HL_DSP_TEST_GEOMETRY_GUARD,
    HL_DSP_TEST_LOWRES_INDEX,
    HL_DSP_TEST_HIGHRES_INDEX,
    HL_DSP_TEST_SIZE_COUNT,
    HL_DSP_TEST_MENU_SWITCH,
    HL_DSP_TEST_LAUNCH_DRIVE,
    HL_DSP_TEST_MODE_COUNT,
    HL_DSP_TEST_MODE_CAPACITY,
    HL_DSP_TEST_CURRENT,
    HL_DSP_TEST_DESKTOP,
    HL_DSP_TEST_WINDOW_MODE,
    HL_DSP_TEST_FULL_MODE,
    HL_DSP_TEST_CONF_W,
    HL_DSP_TEST_CONF_H,
    HL_DSP_TEST_CONF_BPP,
    HL_DSP_TEST_NONCLIENT_H,
    HL_DSP_TEST_DDRAW,
    HL_DSP_TEST_CLIPPER,
    HL_DSP_TEST_DDRAW_PALETTE,
    HL_DSP_TEST_VIRTUAL_BPP,
    HL_DSP_TEST_VIRTUAL_BYTES,
    HL_DSP_TEST_WINDOW,
    HL_DSP_TEST_HELD_MENU,
    HL_DSP_TEST_DISPLAY_MENU,
    HL_DSP_TEST_SIZE_MENU,
    HL_DSP_TEST_MODE_MENU,
};
// The value of a word (0 for an unknown one); a set stores the value at the word's own width.
int64_t hl_dsp_test_word(HL_DSP_TEST_WORD word);
void hl_dsp_test_word_set(HL_DSP_TEST_WORD word, int64_t value);

// The state's pointers.
enum HL_DSP_TEST_POINTER : int32_t {
    HL_DSP_TEST_APP,      // HL_DSP_APP *
    HL_DSP_TEST_CONFIG,   // HL_DSP_CONFIG *
    HL_DSP_TEST_MODES,    // HL_VIDEO_MODE *, the mode table (mode_capacity entries)
    HL_DSP_TEST_SIZES,    // HL_WINDOW_SIZE *
    HL_DSP_TEST_PRIMARY,  // PlatSurface *
    HL_DSP_TEST_BACK,     // PlatSurface *
    HL_DSP_TEST_RENDERER, // const char *
    HL_DSP_TEST_VENDOR,   // const char *
};
void *hl_dsp_test_pointer(HL_DSP_TEST_POINTER pointer);
void hl_dsp_test_pointer_set(HL_DSP_TEST_POINTER pointer, const void *value);

// The hook run after every present.
using HL_DSP_AFTER_PRESENT = int (*)(int);
HL_DSP_AFTER_PRESENT hl_dsp_test_after_present(void);
void hl_dsp_test_after_present_set(HL_DSP_AFTER_PRESENT hook);

// The state's rectangles. The pointer stays valid (and follows the state) for the whole run.
enum HL_DSP_TEST_RECT : int32_t {
    HL_DSP_TEST_WINDOW_RECT,
    HL_DSP_TEST_CLIENT_RECT,
    HL_DSP_TEST_CLIENT_SCREEN_RECT,
    HL_DSP_TEST_FULL_RECT,
};
const PlatRect *hl_dsp_test_rect(HL_DSP_TEST_RECT rect);
void hl_dsp_test_rect_set(HL_DSP_TEST_RECT rect, const PlatRect &value);

// ---- Inner operations ----
// Back to the state before hl_dsp_start (the mode table freed).
void hl_dsp_state_reset(void);
void hl_dsp_publish_active(int32_t active);
// The mode table: a zeroed table of n entries (the old one freed); 1 or 0.
int hl_dsp_modes_table_create(int32_t n);
void hl_dsp_modes_table_free(void);
int hl_dsp_data_init(void);
void hl_dsp_data_deinit(void);
void hl_dsp_virtual_resize(HL_BITMAP *bitmap, int dw, int dh, PlatRect *out);
int hl_dsp_refresh(void);
int hl_dsp_flip(int n);
int hl_dsp_present_bitmap(HL_BITMAP *bitmap, int flags);
int hl_dsp_fullscreen_toggle(void);
int hl_dsp_video_mode_switch(int16_t n);
int hl_dsp_fullscreen_low(void);
void hl_dsp_menu_mode_select(int16_t n);
void hl_dsp_window_geometry(int x, int y, int w, int h, PlatRect *out);
void hl_dsp_window_moved(void);
int hl_dsp_minimize(void);
// The per-depth display callbacks of a mode set: 1 when the pair of depths is served.
int hl_dsp_callbacks_set(int virtual_depth, int surface_depth);
void hl_dsp_callbacks_3d_set(void);
// The splash window, 0 when there is none.
plat_window_t hl_dsp_splash_window(void);
void hl_dsp_language_menu_build(void);
void hl_dsp_language_save(HL_LANGUAGES *languages);
