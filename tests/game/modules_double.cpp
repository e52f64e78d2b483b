/*
 * Answers the game's calls to its surrounding modules without doing their work. Many of the fakes
 * append a line to one shared log, others count calls or keep the last value, and the answers the
 * game reads come from fields a test sets beforehand. mods_reset replaces all of that and resets
 * the game, so a test makes its settings after it. Results are then read from the fields, or from
 * the log through mods_calls and mods_count.
 */
#include "modules_double.h"

#include "game_app.h"
#include "game_front.h"
#include "game_level.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The instance is built on the first call, so it can be used even while other files' globals are
// being initialised.
ModulesDouble &mods() {
    static ModulesDouble instance;
    return instance;
}

namespace {
ModulesDouble &dbl = mods();
void log(const std::string &s) {
    dbl.calls.push_back(s);
}
} // namespace

void mods_reset() {
    // Assigns into the one instance, so references to it stay valid, while the log, the settings
    // and on_step all return to their defaults.
    dbl = ModulesDouble{};
    game_reset();
    for (int k = 0; k < GAME_MENU_COUNT; k++)
        *game_menu(k) = HL_MENU{};
}

// Entries come back in call order with their arguments; an empty prefix returns the whole log.
std::vector<std::string> mods_calls(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &c : dbl.calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Compares whole entries, arguments included: "hl_demos_step 1" counts steps with flags 1, while
// "hl_demos_step" alone counts none.
int mods_count(const std::string &name) {
    int n = 0;
    for (const std::string &c : dbl.calls)
        n += c == name;
    return n;
}

HL_DEMOS *mods_playlist(const std::vector<int> &types, int active) {
    auto *p = new HL_DEMOS{};
    p->count = (int32_t)types.size();
    p->active = active;
    p->items = new HL_DEMOS_ITEM *[types.size() + 1];
    for (size_t i = 0; i < types.size(); i++)
        p->items[i] = new HL_DEMOS_ITEM{nullptr, types[i], 1000};
    return p;
}

void mods_playlist_free(HL_DEMOS *p) {
    if (!p)
        return;
    // The walk relies on count, so it must still be the number the list was built with.
    for (int i = 0; i < p->count; i++)
        delete p->items[i];
    delete[] p->items;
    delete p;
}

TestLine::TestLine(int value, const std::vector<std::string> &options) {
    storage = options;
    // Sized in full before any address is taken; growing the vector later would leave the pointers
    // below dangling. A copied TestLine would still point into the original's vectors.
    texts.resize(options.size());
    for (size_t i = 0; i < options.size(); i++) {
        texts[i].length = (int32_t)storage[i].size();
        texts[i].text = storage[i].data();
    }
    for (HL_MENU_TEXT &t : texts)
        pointers.push_back(&t);
    line.type = 8;
    line.value = value;
    line.option_count = (int32_t)options.size();
    line.texts = pointers.data();
}

// Reads up to the terminating zero and ignores the length field, so it shows what the text holds
// now.
std::string TestLine::text(int option) const {
    return std::string(texts[option].text);
}

// ---- Fonts ----
int hl_font_init(HL_MODULE_CONFIG *) {
    log("hl_font_init");
    return 1;
}
void hl_font_deinit(void) {
    log("hl_font_deinit");
}
int hl_font_load(HL_FONT *font, const char *file, int32_t) {
    log(std::string("hl_font_load ") + (file ? file : ""));
    font->cell_width = 16;
    font->cell_height = 16;
    return 1;
}
int hl_font_free(HL_FONT *font) {
    log("hl_font_free");
    if (font)
        *font = HL_FONT{};
    return 1;
}
HL_BITMAP *hl_font_char_frame(HL_FONT *, int32_t code, int16_t frame, HL_RECT *, HL_RECT *,
                              HL_RECT *) {
    log("hl_font_char_frame " + std::to_string(code) + " " + std::to_string(frame));
    return nullptr;
}
// The width is 8 whatever the text; only the height follows the font, and it is 0 without one.
int32_t hl_font_text_size(HL_FONT *font, const char *, HL_RECT *out, int32_t) {
    if (out)
        *out = HL_RECT{0, 0, 8, (uint16_t)(font ? font->cell_height : 0)};
    return 8;
}
int32_t hl_font_print(HL_FONT *, HL_BITMAP *, HL_RECT *, int32_t, const char *format, ...) {
    char text[1024];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof text, format, a);
    va_end(a);
    // The text is kept even when log_draws is off; that switch affects only the call log. Texts
    // longer than 1023 characters are cut.
    dbl.printed.push_back(text);
    if (dbl.log_draws)
        log(std::string("print ") + text);
    return 1;
}

// ---- Menus ----
int hl_menu_init(HL_MENU_CONFIG *) {
    log("hl_menu_init");
    return 1;
}
int hl_menu_load(HL_MENU *menu, const char *, const char *section, void (*draw)(HL_MENU_LINE *),
                 void (*notify)(int32_t, int32_t, HL_MENU_LINE *), HL_FONT *, int32_t) {
    log(std::string("hl_menu_load ") + section);
    *menu = HL_MENU{};
    // Set after the clearing, which would otherwise wipe them; the menu starts out closed.
    menu->draw = draw;
    menu->notify = notify;
    return 1;
}
int hl_menu_free(HL_MENU *menu) {
    if (menu)
        *menu = HL_MENU{};
    return 1;
}
void hl_menu_start(HL_MENU *menu, int32_t open) {
    if (menu)
        menu->active = open & 1;
}
// Returns whether the menu took the code. Code 1 is handled before the closed check, as it must be
// able to open the menu. Any other code gives 0 while closed; while open, a non-zero code gives 1,
// and close_on_code also closes the menu.
int hl_menu_input(HL_MENU *menu, int32_t code) {
    if (!menu)
        return 0;
    if (code == 1) {
        menu->active = !menu->active;
        return 1;
    }
    if (!menu->active)
        return 0;
    if (code == dbl.close_on_code) {
        menu->active = 0;
        return code != 0;
    }
    return code != 0;
}
void hl_menu_draw(HL_MENU *menu, HL_FONT *, HL_BITMAP *, HL_MENU_CURSOR *, int32_t flags) {
    if (menu && menu->active && dbl.log_draws)
        log("hl_menu_draw " + std::to_string(flags));
}

// ---- Playlist ----
int hl_demos_init(HL_DEMOS_CONFIG *) {
    log("hl_demos_init");
    return 1;
}
HL_DEMOS *hl_demos_load(const char *file, const char *section) {
    log(std::string("hl_demos_load ") + file + " " + section);
    return dbl.playlist_to_load;
}
// Frees nothing: a list from mods_playlist stays the test's to release with mods_playlist_free.
void hl_demos_free(HL_DEMOS *) {
    log("hl_demos_free");
}
void hl_demos_step(HL_DEMOS *, int32_t flags) {
    log("hl_demos_step " + std::to_string(flags));
}
void hl_demos_stop(HL_DEMOS *demos, int32_t flags) {
    log("hl_demos_stop " + std::to_string(flags));
    // Only the lowest bit of the flags counts: 1 leaves the list active, 2 makes it inactive.
    if (demos)
        demos->active = flags & 1;
}

// ---- Input and players ----
int32_t hl_inp_init(HL_INP_CONFIG *) {
    log("hl_inp_init");
    return 1;
}
void hl_inp_deinit(void) {
    log("hl_inp_deinit");
}
// Does not clear the released codes, so one stays released over several polls until the test
// removes it.
void hl_inp_poll(void) {
    log("hl_inp_poll");
}
uint8_t hl_inp_key_state(uint16_t code) {
    return dbl.held.count(code) ? 0x80 : 0;
}
int32_t hl_inp_key_released(uint16_t code) {
    return dbl.released.count(code) ? 1 : 0;
}
uint16_t hl_inp_any_key(void) {
    return dbl.any_key;
}
int32_t hl_inp_mouse_swapped(void) {
    return dbl.mouse_swapped;
}
int32_t hl_inp_wnd_filter(plat_window_t, uint32_t message, plat_wparam, plat_lparam) {
    log("hl_inp_wnd_filter " + std::to_string(message));
    return 1;
}
int32_t hl_play_init(HL_MODULE_CONFIG *) {
    log("hl_play_init");
    return 1;
}
int32_t hl_play_add(HL_PLAYER_INPUT *) {
    log("hl_play_add");
    return 1;
}
int32_t hl_play_setup(HL_PLAYER_INPUT *, int32_t configuration, int32_t a0, int32_t a1, int32_t a2,
                      int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7, int32_t a8,
                      int32_t a9) {
    char text[128];
    std::snprintf(text, sizeof text, "hl_play_setup %d %d %d %d %d %d %d %d %d %d %d",
                  (int)configuration, (int)a0, (int)a1, (int)a2, (int)a3, (int)a4, (int)a5, (int)a6,
                  (int)a7, (int)a8, (int)a9);
    log(text);
    return 1;
}
int32_t hl_play_update(void) {
    log("hl_play_update");
    return 0;
}
void hl_play_remove_all(void) {
    log("hl_play_remove_all");
}

// ---- Sound ----
int hl_snd_init(HL_SND_CONFIG *config) {
    log("hl_snd_init");
    if (config && config->sound_effects)
        *config->sound_effects = 1;
    return 1;
}
int hl_snd_shutdown(void) {
    log("hl_snd_shutdown");
    return 1;
}
int hl_snd_window_hook(plat_window_t, uint32_t message, plat_wparam, plat_lparam) {
    log("hl_snd_window_hook " + std::to_string(message));
    return 1;
}
// Counted but not logged, so mods_calls does not show the toggles.
int hl_snd_toggle_music(void) {
    dbl.toggles_music++;
    return 1;
}
int hl_snd_toggle_effects(void) {
    dbl.toggles_effects++;
    return 1;
}
void hl_snd_music_set_volume(int32_t v) {
    dbl.music_volume_applied = v;
}
void hl_snd_effects_set_volume(int32_t v) {
    dbl.effects_volume_applied = v;
}
namespace {
// What a sound handle really points to: HL_SND is only a cast here, so a handle must never be used
// as a real HL_SND.
struct FakeSound {
    int n;
};
FakeSound sounds[9];
// Not reset by mods_reset, so load numbers run on from test to test. The tenth load reuses the
// first slot and gives it number 10, which the first handle then reports too.
int sounds_loaded = 0;
} // namespace
HL_SND *hl_snd_load(const char *name) {
    log(std::string("hl_snd_load ") + name);
    FakeSound *s = &sounds[sounds_loaded++ % 9];
    s->n = sounds_loaded;
    return reinterpret_cast<HL_SND *>(s);
}
// The sound must be a handle from hl_snd_load, since its load number is read without a null check.
int hl_snd_play(HL_SND *sound, int32_t, int32_t) {
    dbl.effects_played++;
    dbl.last_effect = reinterpret_cast<FakeSound *>(sound)->n;
    return 1;
}
int hl_snd_free(HL_SND *) {
    log("hl_snd_free");
    return 1;
}
int32_t hl_snd_music_load(const char *name) {
    log(std::string("hl_snd_music_load ") + name);
    return dbl.music_slot_to_give;
}
int hl_snd_music_start(int32_t slot) {
    log("hl_snd_music_start " + std::to_string(slot));
    return 1;
}
int hl_snd_music_stop(int32_t slot) {
    log("hl_snd_music_stop " + std::to_string(slot));
    return 1;
}
int hl_snd_music_unload(int32_t slot) {
    log("hl_snd_music_unload " + std::to_string(slot));
    return 1;
}
int hl_snd_music_refill(int32_t slot) {
    log("hl_snd_music_refill " + std::to_string(slot));
    return 1;
}

// ---- Languages and splash ----
int hl_dsp_splash_on(const char *, const char *section, HL_DSP_APP *) {
    log(std::string("hl_dsp_splash_on ") + section);
    return 1;
}
void hl_dsp_splash_off(void) {
    log("hl_dsp_splash_off");
}

// ---- Cell engine ----
unsigned char Load_Level(const char *def, const char *map, int) {
    log(std::string("Load_Level ") + def + " " + (map ? map : ""));
    // The row count and the restarted numbering apply even when the answer set by the test is a
    // failure.
    engine_state.world_rows = dbl.world_rows_on_load;
    dbl.next_object = 1;
    return dbl.load_level_result;
}
void free_level(void) {
    log("free_level");
}
int find_sprite_animation(const char *name) {
    if (std::strcmp(name, "anim_bliz") == 0)
        return 200;
    // Takes the digit at index 11, so other names need at least twelve characters: a '3' there
    // gives 103, in line with board_fixture's block animations.
    return 100 + (name[11] - '0');
}
// Returns 1 only when the file ends before any character is kept, so a last line without a line
// break still counts. '\r' and '\n' each end a line: "ab\r\nc" reads as "ab", an empty line, then
// "c". The buffer needs 10000 bytes; further characters are read and dropped.
int read_line(HL_FILE *file, char *buffer) {
    int n = 0, c;
    while ((c = hl_io_fgetc(file)) != EOF && c != '\r' && c != '\n')
        if (c >= 0x20 && n < 9999)
            buffer[n++] = (char)c;
    buffer[n] = 0;
    return c == EOF && n == 0;
}
void draw_world(double x, double y, double z, unsigned char) {
    char text[96];
    std::snprintf(text, sizeof text, "draw_world %.3f %.3f %.3f", x, y, z);
    if (dbl.log_draws)
        log(text);
}
void draw_background(void) {
    if (dbl.log_draws)
        log("draw_background");
}
void draw_screen_sprite(int sprite, double x, double y, int, int, int, double, double, int, int) {
    char text[96];
    std::snprintf(text, sizeof text, "draw_screen_sprite %d %.0f %.0f", sprite, x, y);
    if (dbl.log_draws)
        log(text);
}
void set_screen_size(int y_max, int x_max) {
    engine_state.screen_y_max = y_max;
    engine_state.screen_x_max = x_max;
    log("set_screen_size " + std::to_string(y_max) + " " + std::to_string(x_max));
}
// The three lists grow together, so one index finds an object's sprite, x and z. The call itself
// is not logged.
int16_t create_object(int sprite, double x, double, double z) {
    dbl.created_sprites.push_back(sprite);
    dbl.created_x.push_back(x);
    dbl.created_z.push_back(z);
    return (int16_t)dbl.next_object++;
}
void init_3d_engine(void) {
    log("init_3d_engine");
}
void deinit_3d_engine(void) {
    log("deinit_3d_engine");
}
// Returns to the caller after recording the text, so a test can go on and inspect engine_errors.
void engine_error(const char *format, ...) {
    char text[600];
    va_list a;
    va_start(a, format);
    std::vsnprintf(text, sizeof text, format, a);
    va_end(a);
    dbl.engine_errors.push_back(text);
    log(std::string("engine_error ") + text);
}
// The hook is dropped, as engine_play_sound below calls game_effect_play directly.
void engine_play_sound_hook_set(void (*)(int)) {}
void engine_quit(void) {
    log("engine_quit");
}
void engine_play_sound(int n) {
    log("engine_play_sound " + std::to_string(n));
    dbl.sounds.push_back(n);
    // Goes on into the game's own sound code, so one request can also show up in effects_played
    // and last_effect.
    game_effect_play(n);
}
void load_editor_font(const char *path) {
    log(std::string("load_editor_font ") + path);
}
void free_editor_font(void) {
    log("free_editor_font");
}
void load_transparency_tables(const char *path) {
    log(std::string("load_transparency_tables ") + path);
}
void free_transparency_tables(void) {
    log("free_transparency_tables");
}
int32_t game_sprite_param(int32_t sprite, int32_t p) {
    if (sprite != 10)
        return 0;
    return p == 5 ? dbl.preview_x : p == 6 ? dbl.preview_y : p == 7 ? dbl.preview_step : 0;
}
