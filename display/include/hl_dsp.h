// The display module's system side: the application record the game fills, the main window
// with its menu and window procedure, the single-instance rule, the video-mode table and the
// mode set on the 3D and the 2D (surface) paths, and the [Display] settings.
//
// Everything here runs on the window thread. The game's timer thread reads two of the words
// the display publishes through the application record, active_out and ready_out: those are
// atomic words; the others are plain int32 words.
#pragma once
#include <atomic>
#include <cstdint>

#include "hl_bitmap.h"
#include "plat_video.h"
#include "plat_window.h"

// ---- The language table (filled by the language module, kept in HL_DSP_APP) ----

// One language; all strings are copies owned by the table, null when the file gives none.
struct HL_LANGUAGE {
    char *Name;
    char *Abbreviation;
    char *Fullscreen; // the full-screen item's word while windowed
    char *Window;     // its word in full screen
    int32_t Number;   // [Application] Language in the config ini
    int32_t Characters;
};

struct HL_LANGUAGES {
    int32_t count;           // NumLanguages
    int32_t current;         // 0-based index of the current language
    int32_t multi_languages; // the language can be changed and is saved
    HL_LANGUAGE **entries;   // count entries; null when a language is not included
};

// ---- Application record ----

// A window-size preset; a list ends with an entry of width 0.
struct HL_WINDOW_SIZE {
    int16_t width;
    int16_t height;
    int16_t flags; // HL_WINDOW_SIZE_LOWRES, HL_WINDOW_SIZE_HIGHRES or 0
};
inline constexpr int16_t HL_WINDOW_SIZE_LOWRES = 1;
inline constexpr int16_t HL_WINDOW_SIZE_HIGHRES = 2;

struct HL_DSP_APP {
    int32_t debug;         // names display allocations; keeps [Display] Fullscreen as it is
    char *class_name;      // window class, instance lock and the name a second start looks for
    char *title;           // window title and the caption of the display's fatal boxes
    char *menu_name;       // the window menu's template name
    char *spare_name;      // not read by the display
    char *icon_name;       // not read by the display (the window icon is set by the game)
    char *cursor_name;     // null: the standard arrow
    HL_WINDOW_SIZE *sizes; // the size presets
    int16_t x, y;          // window position; -1 centres on that axis
    int16_t virtual_w, virtual_h; // base size of the virtual screen
    int16_t min_w, margin_x, min_h, margin_y;
    int32_t game_menu_pos;      // bar position of the menu that holds the language submenu
    int32_t language_menu_pos;  // position of the language submenu in it
    HL_LANGUAGES *languages;    // the language table, or null
    void (*after_menu)(void);   // called whenever the window menu was loaded in a language
    int32_t display_menu_pos;   // bar position of the Display menu
    int32_t size_menu_pos;      // position of the size submenu in the Display menu
    int32_t mode_menu_pos;      // bar position of a submenu listing every mode; 0: none
    int32_t mode_menu_first;    // position of its first mode item
    int32_t default_fullscreen; // full screen when the config ini has no [Display] Fullscreen
    std::atomic<int32_t> *active_out; // 1 while the window is active
    std::atomic<int32_t> *ready_out;  // 1 while a mode is set and the display can present
    int32_t *fullscreen_out;    // the full-screen flag after each mode set
    int32_t *lowres_out;        // 1 when the current mode is the low-res preset's size
    int32_t *highres_out;       // 1 when it is the high-res preset's size
    void *instance;             // the program's instance (not needed on this platform)
    char *command_line;
    int32_t show_command;
    PlatWndProc window_proc;  // the game's window procedure (it ends in hl_dsp_wnd_proc)
    plat_window_t window_out; // the main window; the other instance's; 1 (see hl_dsp_start)
};

// ---- Display configuration and video modes ----

struct HL_VIDEO_MODE {
    int32_t width;
    int32_t height;
    int16_t bpp;
    int32_t refresh; // Hz, 0 when unknown
    int32_t flags;   // HL_VIDEO_MODE_*
    int32_t card_id; // published copy only
    int32_t card_depth_a, card_depth_b;
};
inline constexpr int32_t HL_VIDEO_MODE_X = 1;
inline constexpr int32_t HL_VIDEO_MODE_STANDARD_VGA = 2;
inline constexpr int32_t HL_VIDEO_MODE_GREY = 4;
inline constexpr int32_t HL_VIDEO_MODE_HARDWARE_3D = 8; // published copy only

struct HL_DSP_CONFIG {
    int32_t log;             // the message box logs every message
    HL_VIDEO_MODE *mode_out; // receives the current mode after every mode set
    HL_BITMAP *screen_out;   // receives the virtual screen's record
    void (*resize)(void);    // called after every virtual-screen resize
    int32_t keep_aspect;
    int32_t flags; // HL_DSP_FLAG_*
    int32_t bpp;   // depth of the virtual screen: 8, 16, 24 or 32
};
inline constexpr int32_t HL_DSP_FLAG_3D = 1;
inline constexpr int32_t HL_DSP_FLAG_FIXED_SIZE = 2;
inline constexpr int32_t HL_DSP_FLAG_FORCE_WINDOW = 4;
inline constexpr int32_t HL_DSP_FLAG_FORCE_FULLSCREEN = 8;

// The display's hardware-3D flag, and the flags of the configuration given to hl_dsp_init (0
// before): what menus read to hide lines.
int32_t hl_dsp_hardware_3d(void);
int32_t hl_dsp_config_flags(void);

// Window-menu command ids.
enum : int32_t {
    HL_DSP_CMD_BACK_TO_GAME = 40004,
    HL_DSP_CMD_EXIT = 40005,
    HL_DSP_CMD_HELP_TOPICS = 41001,
    HL_DSP_CMD_ABOUT = 41002,
    HL_DSP_CMD_LOWRES = 50001,
    HL_DSP_CMD_HIGHRES = 50002,
    HL_DSP_CMD_FULLSCREEN = 50003,
    HL_DSP_CMD_SAME_DEPTH = 50004,
    HL_DSP_CMD_DEFAULT_SIZE = 50005,
    HL_DSP_CMD_SIZE_DEFAULT_ITEM = 50006,
    HL_DSP_CMD_SIZE_FIRST = 50100,
    HL_DSP_CMD_MODE_FIRST = 50201,
    HL_DSP_CMD_LANGUAGE_FIRST = 50300,
    HL_DSP_CMD_PLACEHOLDER = 59999,
};

// ---- Start, window, menu ----

// Single-instance check and display start-up: 1 when this instance may run and its window
// exists, 0 otherwise (window_out tells which).
int hl_dsp_start(HL_DSP_APP *app);
void hl_dsp_cmdline_stop(HL_DSP_APP *app);
int hl_dsp_window_create(HL_DSP_APP *app);
void hl_dsp_config_fullscreen_reset(void);
void hl_dsp_menu_language_set(HL_DSP_APP *app);
// Enumeration callback over the menu's languages: 0 when it installed the wanted one.
int hl_dsp_menu_language_enum_proc(void *module, const char *type, const char *name,
                                   uint16_t language, intptr_t wanted);
void hl_dsp_menu_build(void);
void hl_dsp_menu_update(void);
void hl_dsp_menu_redraw(void);
int hl_dsp_quit(void);
plat_lresult hl_dsp_wnd_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                             plat_lparam lparam);
// The LANGID of a position of the language table, 0 past the table.
uint16_t hl_dsp_menu_langid(int32_t position);
// Registers the window menu's English, Spanish and French templates under name unless some
// are registered already (the game may supply its own).
void hl_dsp_menu_templates_register(const char *name);

// The OpenGL layer's interface is fetched through this at start (the display does not depend
// on that layer; the game hands its getter over before hl_dsp_start). Null: the defaults.
struct HL_DSP_3D_INTERFACE;
typedef HL_DSP_3D_INTERFACE *(*HL_DSP_3D_GETTER)(void);
void hl_dsp_3d_interface_getter_set(HL_DSP_3D_GETTER getter);

// ---- Splash screen ----

// Shows the splash window of a section of the settings file (Bitmap, Text, PosX, PosY, ColorR,
// ColorG, ColorB): 1 when it is up. Taken down with hl_dsp_splash_off.
int hl_dsp_splash_on(const char *path, const char *section, HL_DSP_APP *app);
void hl_dsp_splash_off(void);
void hl_dsp_splash_paint(plat_window_t window);
plat_lresult hl_dsp_splash_wnd_proc(plat_window_t window, uint32_t message, plat_wparam wparam,
                                    plat_lparam lparam);

// ---- Modes, mode set, settings ----

int hl_dsp_init(HL_DSP_CONFIG *config);
void hl_dsp_deinit(void);
void hl_dsp_video_mode_restore(void);
void hl_dsp_config_read(void);
void hl_dsp_config_write(void);
int hl_dsp_modes_enum(void);
int hl_dsp_modes_enum_ddraw(void);
// Appends one mode of the surface enumeration; 1 go on, 0 stop.
int hl_dsp_modes_enum_proc(const PlatDisplayMode *description, void *context);
int hl_dsp_mode_exists(int width, int height, int bpp);
int hl_dsp_video_mode_find(int width, int height, int depth);
int hl_dsp_video_mode_set(void);
void hl_dsp_3d_start(void);
void hl_dsp_3d_stop(void);
void hl_dsp_3d_card_identify(void);
// Locks with retries (a lost surface is restored first): 1, or 0 after posting WM_CLOSE.
int hl_dsp_surface_lock(PlatSurface *surface, PlatSurfaceDesc *description);
// These two answer the platform's PLAT_SURF_* codes (PLAT_SURF_OK, 0, for done); a successful
// restore also refreshes the screen.
int hl_dsp_surface_unlock(PlatSurface *surface);
int hl_dsp_surfaces_restore(void);
void hl_dsp_ddraw_release(void);
int hl_dsp_fatal(const char *text);
void hl_dsp_mask_to_shift(uint32_t mask, int16_t *shift, uint8_t *bits);
int hl_dsp_mask_bit_count(uint32_t mask);
