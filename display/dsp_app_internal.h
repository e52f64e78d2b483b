// The display module's system state (window, menu, flags, mode table, rectangles, surfaces),
// shared by the window, menu, mode and settings code, and the operations of the display's other
// parts (virtual screen and presenting, mode switching and geometry, splash, languages) that
// this code calls.
#pragma once
#include <cstdint>

#include "hl_dsp.h"
#include "hl_dsp_3d.h"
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
// Back to the state before hl_dsp_start (tests, and the end of hl_dsp_deinit).
void hl_dsp_state_reset(void);

// Mirrors the ready and 3D words into the application record and the display record.
void hl_dsp_publish_ready(int32_t ready);
void hl_dsp_publish_active(int32_t active);
// The mode table: a zeroed table of n entries (the old one freed); 1 or 0.
int hl_dsp_modes_table_create(int32_t n);
void hl_dsp_modes_table_free(void);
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
// Mode switching and geometry: dsp_switch.cpp; the splash window: dsp_splash.cpp.
int hl_dsp_data_init(void);
void hl_dsp_data_deinit(void);
void hl_dsp_virtual_resize(HL_BITMAP *bitmap, int dw, int dh, PlatRect *out);
int hl_dsp_refresh(void);
int hl_dsp_flip(int n);
int hl_dsp_present_bitmap(HL_BITMAP *bitmap, int flags);
int hl_dsp_present_primary(void);
int hl_dsp_fullscreen_toggle(void);
int hl_dsp_video_mode_switch(int16_t n);
int hl_dsp_fullscreen_low(void);
int hl_dsp_fullscreen_high(void);
void hl_dsp_menu_mode_select(int16_t n);
void hl_dsp_window_geometry(int x, int y, int w, int h, PlatRect *out);
void hl_dsp_window_moved(void);
int hl_dsp_minimize(void);
// The per-depth display callbacks of a mode set: 1 when the pair of depths is served.
int hl_dsp_callbacks_set(int virtual_depth, int surface_depth);
void hl_dsp_callbacks_3d_set(void);
// Hands a palette (null: the display palette) to the running display's palette callback
// (nothing without one).
void hl_dsp_palette_to_callback(const HL_PALETTE *palette);
// The splash window (0 when none) and its repaint.
plat_window_t hl_dsp_splash_window(void);
void hl_dsp_splash_repaint(void);
void hl_dsp_language_menu_build(void);
void hl_dsp_language_save(HL_LANGUAGES *languages);
