// The display module's system state (window, menu, flags, mode table, rectangles, surfaces),
// shared by the window, menu, mode and settings code, and the operations of the display's other
// parts (virtual screen and presenting, mode switching and geometry, splash, languages) that
// this code calls.
#pragma once
#include <cstdint>

#include "hl_dsp.h"
#include "hl_dsp_3d.h"
#include "hl_dsp_test.h"
#include "plat_menu.h"

struct HL_DSP_STATE {
    HL_DSP_APP *app;       // from hl_dsp_start
    HL_DSP_CONFIG *config; // from hl_dsp_init, null until then
    plat_window_t window;
    plat_menu_t held_menu;
    plat_menu_t display_menu, size_menu, mode_menu;
    int32_t instance_mutex; // 1 while this process holds the single-instance lock

    int32_t active;           // 0 inactive, 1 active, 2 click-active
    int32_t task_switch;      // left full screen for another task
    int32_t saved_fullscreen; // -1: none saved

    int32_t fullscreen;
    int32_t ready;
    int32_t surfaces_ready;
    int32_t same_depth;
    int32_t active_3d;
    int32_t hardware_3d;
    int32_t init;
    int32_t skip_message_box;
    int32_t splash_repaint;  // set around the splash repaint of a 3D mode set
    int32_t screensaver_set; // hl_dsp_init switched the screen-saver-running state on
    int32_t geometry_guard;  // keeps hl_dsp_window_moved from re-entering through the geometry

    HL_WINDOW_SIZE *sizes;
    int16_t lowres_index, highres_index;
    int16_t size_count;
    int32_t menu_switch;
    char launch_drive; // letter of a removable launch drive, 0 when none

    HL_VIDEO_MODE *modes;
    int16_t mode_count;
    int32_t mode_capacity;
    int16_t current, desktop, window_mode, full_mode;

    int32_t conf_w, conf_h;
    int16_t conf_bpp;

    PlatRect window_rect, client_rect, client_screen_rect, full_rect;
    int32_t nonclient_h;

    // The 2D path's surfaces ("DirectDraw"): the device flag stands for the DirectDraw object.
    int32_t ddraw;
    PlatSurface *primary;
    PlatSurface *back;
    int32_t clipper;
    int32_t ddraw_palette;

    int32_t virtual_bpp;
    int32_t virtual_bytes;

    const char *renderer;
    const char *vendor;

    // The hook run after every present (flip, rectangle blit, window blit or 3D update).
    int (*after_present)(int);
};

HL_DSP_STATE *hl_dsp_state(void);

// Mirrors the ready and 3D words into the application record and the display record.
void hl_dsp_publish_ready(int32_t ready);
// The client area in screen coordinates into the client screen rectangle (the window-mode
// present's destination).
void hl_dsp_client_screen_rect_update(void);
// The mode at an index of the table, or null (also before the table exists).
HL_VIDEO_MODE *hl_dsp_mode_at(int index);
// The working depth: 16 (3D) or the virtual depth with the same-depth flag, else the current
// mode's depth.
int hl_dsp_working_depth(void);
// Window-procedure helpers.
void hl_dsp_hide_caption_and_menu(void);
int hl_dsp_window_thread_menu(void);

// ---- Operations of the display's other parts ----
// Virtual screen, presenting and the display callbacks: dsp_screen.cpp and dsp_present.cpp.
// Mode switching and geometry: dsp_switch.cpp; the splash window: dsp_splash.cpp. Those that
// tests drive too (the state reset, the mode table, presenting, mode switches, geometry, the
// callbacks, the splash window and the language menu) are declared in hl_dsp_test.h.
int hl_dsp_present_primary(void);
int hl_dsp_fullscreen_high(void);
// Hands a palette (null: the display palette) to the running display's palette callback
// (nothing without one).
void hl_dsp_palette_to_callback(const HL_PALETTE *palette);
// The splash window's repaint.
void hl_dsp_splash_repaint(void);
