// What the game calls of the modules it sits on: fonts, menus, the attract playlist, input and
// players, sound and music, the splash screen and the cell engine's level, drawing and set-up
// calls. Where a module's own header is in the tree it is used; the declarations below follow
// the same names and arguments, for the modules whose headers are not in yet.
#pragma once
#include <atomic>
#include <cstdint>

#include "game_engine_calls.h"
#include "hl_bitmap.h"
#include "hl_dsp.h"
#include "hl_error.h"
#include "hl_io.h"

// ---- Fonts ----
#if __has_include("hl_font.h")
#include "hl_font.h"
#else
struct HL_FONT {
    int32_t loaded;
    int32_t height;
    int32_t width;
    void *data;
};
int hl_font_init(HL_MODULE_CONFIG *config);
void hl_font_deinit(void);
int hl_font_load(HL_FONT *font, const char *file, int32_t flags);
int hl_font_free(HL_FONT *font);
HL_BITMAP *hl_font_char_frame(HL_FONT *font, int32_t code, int16_t frame, HL_RECT *cell,
                              HL_RECT *column_box, HL_RECT *row_box);
int32_t hl_font_text_size(HL_FONT *font, const char *text, HL_RECT *out, int32_t flags);
int32_t hl_font_print(HL_FONT *font, HL_BITMAP *target, HL_RECT *area, int32_t flags,
                      const char *format, ...);
#endif

// ---- Menus ----
#if __has_include("hl_menu.h")
#include "hl_menu.h"
#else
struct HL_MENU_CONFIG {
    int32_t report;
    int32_t width;
    int32_t height;
};
struct HL_MENU_TEXT {
    int32_t length; // the longest text a rewrite may put here
    HL_RECT rect;
    char *text;
};
struct HL_MENU_LINE {
    int32_t type;
    int32_t value;
    int32_t font;
    int32_t align;
    int32_t notif;
    int32_t option_count;
    int32_t current_option;
    HL_MENU_TEXT **texts;
};
struct HL_MENU {
    char *name;
    int16_t pos_x, pos_y, pos_w, pos_h;
    HL_RECT rect;
    int32_t timeout;
    int32_t delay;
    int32_t transparency;
    uint32_t last_input;
    int32_t escape;
    int32_t active;
    void (*draw)(HL_MENU_LINE *line);
    void (*notify)(int32_t value, int32_t code, HL_MENU_LINE *line);
    int32_t space;
    int32_t line_count;
    int32_t default_line;
    int32_t current;
    HL_MENU_LINE **lines;
};
struct HL_MENU_CURSOR {
    HL_BITMAP *picture;
    HL_RECT *source;
    uint8_t colour;
};
int hl_menu_init(HL_MENU_CONFIG *config);
int hl_menu_load(HL_MENU *menu, const char *file, const char *section,
                 void (*draw)(HL_MENU_LINE *line),
                 void (*notify)(int32_t value, int32_t code, HL_MENU_LINE *line), HL_FONT *font,
                 int32_t flags);
int hl_menu_free(HL_MENU *menu);
void hl_menu_start(HL_MENU *menu, int32_t open);
int hl_menu_input(HL_MENU *menu, int32_t code);
void hl_menu_draw(HL_MENU *menu, HL_FONT *font, HL_BITMAP *target, HL_MENU_CURSOR *cursor,
                  int32_t flags);
#endif

// ---- Attract playlist ----
#if __has_include("hl_demos.h")
#include "hl_demos.h"
#else
struct HL_DEMOS;
struct HL_DEMOS_CONFIG {
    int32_t report;
    HL_BITMAP *screen;
    HL_PALETTE *palette;
    std::atomic<int32_t> *music_slot;
    std::atomic<int32_t> *music_switch;
    void (*item_start)(char *argument);
    void (*item_frame)(char *argument);
    void (*item_stop)(char *argument);
    void (*before_item)(void);
    void (*item_started)(char *argument);
    void (*resumed)(void);
    void (*stopped)(HL_DEMOS *demos, int32_t flags);
};
struct HL_DEMOS_ITEM {
    char *argument;
    int32_t type; // 1 music, 2 picture, 3 animation, 4 game item
    int32_t time;
};
struct HL_DEMOS {
    int32_t count;
    int32_t active;
    int32_t position;
    uint32_t start_time;
    char *music;
    int32_t music_slot;
    HL_DEMOS_ITEM **items;
};
int hl_demos_init(HL_DEMOS_CONFIG *config);
HL_DEMOS *hl_demos_load(const char *file, const char *section);
void hl_demos_free(HL_DEMOS *demos);
void hl_demos_step(HL_DEMOS *demos, int32_t flags);
void hl_demos_stop(HL_DEMOS *demos, int32_t flags);
#endif

// ---- Input and players ----
#if __has_include("hl_inp.h")
#include "hl_inp.h"
#else
int hl_inp_init(HL_MODULE_CONFIG *config);
void hl_inp_deinit(void);
void hl_inp_poll(void);
uint8_t hl_inp_key_state(uint16_t code);
int hl_inp_key_released(uint16_t code);
int hl_inp_any_key(void);
int hl_inp_mouse_swapped(void);
int hl_inp_wnd_filter(plat_window_t window, uint32_t message, plat_wparam wparam,
                      plat_lparam lparam);
#endif
#if __has_include("hl_play.h")
#include "hl_play.h"
#else
struct HL_PLAYER_INPUT {
    uint8_t actions[10];
    uint8_t joystick[40];
};
int hl_play_init(HL_MODULE_CONFIG *config);
int hl_play_add(HL_PLAYER_INPUT *player);
int hl_play_setup(HL_PLAYER_INPUT *player, int32_t configuration, int32_t a0, int32_t a1,
                  int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7,
                  int32_t a8, int32_t a9);
int hl_play_update(void);
void hl_play_remove_all(void);
#endif

// ---- Sound and music ----
#if __has_include("hl_snd.h")
#include "hl_snd.h"
#else
struct HL_SND;
struct HL_SND_CONFIG {
    int32_t report;
    std::atomic<int32_t> *sound_active;
    std::atomic<int32_t> *digital_music;
    int32_t *sound_effects;
    int32_t *music_volume;
    int32_t *sound_volume;
    int32_t *interpolation;
    int32_t a, b, c;
};
int hl_snd_init(HL_SND_CONFIG *config);
int hl_snd_shutdown(void);
int hl_snd_window_hook(plat_window_t window, uint32_t message, plat_wparam wparam,
                       plat_lparam lparam);
int hl_snd_toggle_music(void);
int hl_snd_toggle_effects(void);
void hl_snd_music_set_volume(int volume);
void hl_snd_effects_set_volume(int volume);
HL_SND *hl_snd_load(const char *name);
int hl_snd_play(HL_SND *sound, int32_t position, int32_t loop);
void hl_snd_free(HL_SND *sound);
int32_t hl_snd_music_load(const char *name);
int hl_snd_music_start(int32_t slot);
int hl_snd_music_stop(int32_t slot);
int hl_snd_music_unload(int32_t slot);
int hl_snd_music_refill(int32_t slot);
#endif

// ---- Languages and the splash screen (display) ----
#if __has_include("hl_dsp_language.h")
#include "hl_dsp_language.h"
#else
HL_LANGUAGES *hl_dsp_languages_load(const char *file);
int hl_dsp_language_select(HL_LANGUAGES *languages, int32_t number);
int hl_dsp_languages_free(HL_LANGUAGES *languages);
#endif
int hl_dsp_splash_on(const char *file, const char *section, HL_DSP_APP *app);
void hl_dsp_splash_off(void);

// ---- Cell engine: levels, drawing, set-up ----
#if __has_include("engine.h")
#include "engine.h"
#else
unsigned char Load_Level(const char *def, const char *map, int create_animated);
void free_level(void);
int find_sprite_animation(const char *name);
int read_line(HL_FILE *file, char *buffer);
void draw_world(double camera_x, double camera_y, double camera_z, unsigned char editor);
void draw_background(void);
void draw_screen_sprite(int sprite, double x, double y, int tint, int brightness, int translucency,
                        double height, double width, int mirror_u, int mirror_v);
void set_screen_size(int y_max, int x_max);
int create_object(int sprite, double x, double y, double z);
void init_3d_engine(void);
void deinit_3d_engine(void);
void engine_error(const char *format, ...);
void engine_quit(void);
void engine_play_sound(int n);
void load_editor_font(const char *path);
void free_editor_font(void);
void load_transparency_tables(const char *path);
void free_transparency_tables(void);
#endif
// The menu cursor (the main font's '*'), handed to every menu draw.
extern HL_MENU_CURSOR game_cursor;
// Free parameter p (4 to 11) of sprite s of the level held, 0 when there is none.
int32_t game_sprite_param(int32_t sprite, int32_t p);
