// The help page, the per-language files, the language selection screen and the About box.
#include "game_app.h"
#include "game_front.h"
#include "game_level.h"
#include "game_links.h"
#include "game_loop.h"
#include "game_messages.h"
#include "hl_blit.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

#include <cstdio>
#include <cstring>

// Runs the help page, loads the files of the current language, and draws the language selection
// and the About box. A text page is filled by game_text_page_open, drawn while bit 0 of its state
// is set and emptied by game_text_page_release, with reopen_time holding back a quick reopening.
// For languages, read_languages fills the shared languages_screen; game_language_screen then draws
// one frame per call until a confirming key is released, when it frees the list, reloads the texts
// and saves the choice. The per-language paths are looked up in data\texts.txt under keys that end
// in the language's abbreviation.
GAME_TEXT_PAGE game_help_page = {};
char game_help_file[256] = "";

namespace {

constexpr const char *TEXTS = "data\\texts.txt";

// ---- Language screen state ----
#define GAME_LANGUAGE_SLOTS 6
struct LANGUAGE_ENTRY {
    char *name;
    int32_t number;
    HL_BITMAP flag;
};
// highlighted is a row among the named entries, not an index into entries, while chosen is the
// Number of the entry on that row. count takes in included languages even when their name could
// not be read, so it can be larger than the number of rows.
struct LANGUAGE_LIST {
    LANGUAGE_ENTRY entries[GAME_LANGUAGE_SLOTS];
    HL_BITMAP background;
    int32_t count;
    int32_t highlighted;
    int32_t chosen;
    HL_FONT title, names, highlight;
    int32_t fonts_loaded;
};
LANGUAGE_LIST languages_screen;

void quiet(const char *file, bool on) {
    hl_io_ini_set_mode(file, on ? HL_IO_INI_KEYS_QUIET : HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(file, on ? HL_IO_INI_SECTIONS_QUIET : HL_IO_INI_SECTIONS_QUIET_FLIP);
}

int32_t get_quiet(const char *section, const char *key, char *buffer, int32_t size,
                  const char *file) {
    // The buffer is emptied first so that it holds a valid string even if the read stores nothing.
    // The result is 1 only for a non-empty value, so a key that is present but blank counts as
    // missing.
    buffer[0] = 0;
    quiet(file, true);
    GAME_INI_STRING r{section, key, buffer, size, file};
    int32_t n = game_ini_get_string(&r);
    quiet(file, false);
    return n > 0 && buffer[0];
}

void page_free_contents(GAME_TEXT_PAGE *page) {
    // Pointers are cleared after their release and line_count goes to 0, so a second call does not
    // free the same memory twice. timeout is left alone because game_text_page_release still needs
    // it afterwards.
    hl_bit_free(&page->background);
    page->background = HL_BITMAP{};
    if (page->font) {
        hl_font_free(page->font);
        hl_mem_free(page->font);
        page->font = nullptr;
    }
    for (int32_t i = 0; i < page->line_count; i++)
        hl_mem_free(page->lines ? page->lines[i] : nullptr);
    hl_mem_free(page->lines);
    page->lines = nullptr;
    page->line_count = 0;
}

} // namespace

int32_t game_ini_get_string(const GAME_INI_STRING *r) {
    if (!r || !r->buffer || r->size <= 0)
        return 0;
    return hl_io_ini_get_string(r->section, r->key, r->buffer, r->size, r->file);
}

int32_t game_ini_get_int(const GAME_INI_INT *r) {
    if (!r || !r->out)
        return 0;
    return hl_io_ini_get_int(r->section, r->key, r->out, r->file);
}

char *game_string_dup(const char *s) {
    if (!s)
        return nullptr;
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(hl_mem_malloc((int32_t)n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// ---- Text page ----

int game_text_page_open(GAME_TEXT_PAGE *page, const char *file) {
    if (!page)
        return 0;
    uint32_t now = plat_tick_count();
    // Refused before anything is freed, so a page that is still open keeps its contents.
    if (now < page->reopen_time)
        return 0;
    // Only area outlives the reset, as the background is fitted to it below. The old contents must
    // be freed before the struct is overwritten, or the pointers to them would be lost.
    HL_RECT area = page->area;
    page_free_contents(page);
    *page = GAME_TEXT_PAGE{};
    page->area = area;
    if (file && file[0]) {
        char value[256];
        hl_io_ini_set_mode(file, KEEP_OPEN);
        quiet(file, true);
        if (hl_io_ini_get_string("Help", "Background", value, sizeof value, file) > 0 && value[0] &&
            hl_bit_load(&page->background, value, 1)) {
            if (page->background.width != (int16_t)area.w ||
                page->background.height != (int16_t)area.h) {
                HL_RECT to{0, 0, area.w, area.h};
                hl_bit_resize(&page->background, &to, nullptr);
            }
        }
        if (hl_io_ini_get_string("Help", "Font", value, sizeof value, file) > 0 && value[0]) {
            page->font = static_cast<HL_FONT *>(hl_mem_calloc(1, sizeof(HL_FONT)));
            if (page->font && !hl_font_load(page->font, value, 3)) {
                hl_mem_free(page->font);
                page->font = nullptr;
            }
        }
        int32_t v = 0;
        if (hl_io_ini_get_int("Help", "Text_X", &v, file) > 0)
            page->text_x = (int16_t)v;
        if (hl_io_ini_get_int("Help", "Text_Y", &v, file) > 0)
            page->text_y = (int16_t)v;
        if (hl_io_ini_get_int("Help", "Timeout", &v, file) > 0 && v > 0)
            page->timeout = v;
        int32_t lines = 0;
        if (hl_io_ini_get_int("Text", "NumberOfLines", &lines, file) <= 0 || lines < 0)
            lines = 0;
        if (lines > GAME_TEXT_PAGE_LINES_MAX)
            lines = GAME_TEXT_PAGE_LINES_MAX;
        if (lines > 0)
            page->lines = static_cast<char **>(hl_mem_calloc(lines, (int32_t)sizeof(char *)));
        // line_count is set only once the array exists, so a failed allocation leaves a page of 0
        // lines rather than a count over a null array.
        if (page->lines) {
            page->line_count = lines;
            for (int32_t i = 0; i < lines; i++) {
                char text[512];
                text[0] = 0;
                hl_io_ini_get_string("Text", "Text", text, sizeof text, file);
                page->lines[i] = game_string_dup(text);
            }
        }
        quiet(file, false);
        hl_io_ini_set_mode(file, KEEP_CLOSE);
    }
    // A page opened at tick 1000 with timeout 400 can be opened again from 1400; releasing it at
    // 1100 replaces that with 1100 + 200 = 1300. Without a Timeout above 0 there is no wait.
    page->reopen_time = now + (uint32_t)page->timeout;
    page->state = 1;
    return 1;
}

void game_text_page_paint(GAME_TEXT_PAGE *page, HL_BITMAP *target, HL_FONT *font) {
    if (!page || !target)
        return;
    if (hl_bit_has_pixels(&page->background) || page->background.handle)
        hl_bit_copy(target, &page->background, nullptr, nullptr, HL_BIT_SCALE);
    if (font) {
        HL_RECT size{};
        hl_font_text_size(font, "X", &size, 0);
        // The height of one X serves as the line height, with 1 pixel between lines: at height 16
        // and text_y 20 the lines start at 20, 37 and 54. A null line is not printed but still
        // takes its place.
        int32_t cell = size.h;
        HL_RECT r{page->text_x, page->text_y, (uint16_t)(target->width - page->text_x),
                  (uint16_t)cell};
        for (int32_t i = 0; i < page->line_count; i++) {
            if (page->lines[i])
                hl_font_print(font, target, &r, 264, "%s", page->lines[i]);
            r.y = (int16_t)(r.y + cell + 1);
        }
    }
    // 3 keeps bit 0 set, so a painted page still counts as open.
    page->state = 3;
}

void game_text_page_release(GAME_TEXT_PAGE *page) {
    if (!page)
        return;
    page_free_contents(page);
    page->reopen_time = plat_tick_count() + (uint32_t)(page->timeout / 2);
    page->state = 0;
}

void game_text_page_close(GAME_TEXT_PAGE *page) {
    if (page && (page->state & 1))
        game_text_page_release(page);
}

void game_text_page_draw(GAME_TEXT_PAGE *page, HL_BITMAP *target) {
    if (page && (page->state & 1))
        game_text_page_paint(page, target, page->font);
}

int32_t game_text_page_ensure(GAME_TEXT_PAGE *page, const char *file) {
    if (!page)
        return 0;
    if (page->state & 1)
        return 1;
    if (plat_tick_count() < page->reopen_time)
        return 0;
    return game_text_page_open(page, file);
}

int game_text_page_is_open(void) {
    return (game_help_page.state & 1) ? 1 : 0;
}

// ---- Per-language files ----

const char *game_language_abbreviation(void) {
    HL_LANGUAGES *l = game_languages;
    if (l && l->entries && l->current >= 0 && l->current < l->count && l->entries[l->current] &&
        l->entries[l->current]->Abbreviation && l->entries[l->current]->Abbreviation[0])
        return l->entries[l->current]->Abbreviation;
    return "EN";
}

void game_language_texts_load(void) {
    const char *abbreviation = game_language_abbreviation();
    char key[64], value[256];
    std::snprintf(key, sizeof key, "Messages_%s", abbreviation);
    // The four groups change independently, each only when its key is found, so a language without
    // a Credits key keeps the credits loaded before. If the new message file can't be loaded,
    // game_messages becomes null, which game_message_show accepts.
    if (get_quiet("Messages", key, value, sizeof value, TEXTS)) {
        game_messages_free(game_messages);
        game_messages = game_messages_load(value);
    }
    std::snprintf(key, sizeof key, "Credits_%s", abbreviation);
    if (get_quiet("Messages", key, value, sizeof value, TEXTS))
        game_credits_read(value);
    std::snprintf(key, sizeof key, "Menu_%s", abbreviation);
    if (get_quiet("Menus", key, value, sizeof value, TEXTS)) {
        // Read before the menus are freed, so that the restart below can be given the former open
        // state.
        int was_open = game_menu_is_open();
        game_menus_free();
        game_menus_load(value);
        hl_menu_start(game_menu(game_current_menu), was_open);
    }
    std::snprintf(key, sizeof key, "Help_%s", abbreviation);
    // Only the path changes here; the help text itself is read when a page is opened with it.
    if (get_quiet("Help", key, value, sizeof value, TEXTS))
        std::snprintf(game_help_file, sizeof game_help_file, "%s", value);
}

// ---- Language selection screen ----

void read_languages(void) {
    LANGUAGE_LIST &s = languages_screen;
    // Names, bitmaps and fonts are freed before the struct is cleared, as clearing first would
    // lose the pointers to them.
    game_language_list_free();
    s = LANGUAGE_LIST{};
    char lng[64];
    if (!get_quiet("Application", "LNGFile", lng, sizeof lng, TEXTS))
        return;
    for (int i = 1; i <= GAME_LANGUAGE_SLOTS; i++) {
        char key[32], section[64], value[64];
        int32_t included = 0;
        std::snprintf(key, sizeof key, "Included_%02d", i);
        quiet(lng, true);
        hl_io_ini_get_int("Languages", key, &included, lng);
        quiet(lng, false);
        if (!included)
            continue;
        s.count++;
        std::snprintf(key, sizeof key, "Language_%02d", i);
        if (!get_quiet("Languages", key, section, sizeof section, lng))
            continue;
        // The index follows the slot number, so gaps stay: with 1 and 4 included, entries 0 and 3
        // are filled, and the screen skips the ones without a name.
        LANGUAGE_ENTRY &e = s.entries[i - 1];
        // Names and abbreviations are short words; longer ones are cut to their buffers.
        if (get_quiet(section, "Name", value, 20, lng)) {
            e.name = game_string_dup(value);
            if (!e.name)
                engine_error("%s", "Cant allocate memory for game_messages");
        }
        char abbreviation[16];
        if (get_quiet(section, "Abbreviation", abbreviation, sizeof abbreviation, lng)) {
            char flag[96];
            // A flag is optional. For the abbreviation FR the path is gfx\lngflags\flag_FR.png,
            // and the screen draws no flags for an entry whose bitmap has no pixels.
            std::snprintf(flag, sizeof flag, "gfx\\lngflags\\flag_%s.png", abbreviation);
            hl_bit_load(&e.flag, flag, 1);
        }
        quiet(lng, true);
        hl_io_ini_get_int(section, "Number", &e.number, lng);
        quiet(lng, false);
    }
    hl_bit_load(&s.background, "gfx\\helpback.png", 1);
}

void game_language_list_free(void) {
    LANGUAGE_LIST &s = languages_screen;
    for (LANGUAGE_ENTRY &e : s.entries) {
        hl_mem_free(e.name);
        e.name = nullptr;
        hl_bit_free(&e.flag);
        e.flag = HL_BITMAP{};
    }
    hl_bit_free(&s.background);
    s.background = HL_BITMAP{};
    // highlighted and chosen survive this call, but the names are gone, so read_languages must run
    // before the screen is shown again.
    if (s.fonts_loaded) {
        hl_font_free(&s.title);
        hl_font_free(&s.names);
        hl_font_free(&s.highlight);
        s.fonts_loaded = 0;
    }
}

void game_language_screen(void) {
    LANGUAGE_LIST &s = languages_screen;
    HL_BITMAP *screen = &game_screen;
    // The fonts are loaded and the background is fitted to the screen on the first call only;
    // fonts_loaded stays set until the list is freed.
    if (!s.fonts_loaded) {
        hl_font_load(&s.title, "font\\langfont32.fnt", 0);
        hl_font_load(&s.names, "font\\langfont64.fnt", 0);
        hl_font_load(&s.highlight, "font\\langfont_highlighted.fnt", 0);
        s.fonts_loaded = 1;
        if (hl_bit_has_pixels(&s.background) &&
            (s.background.width != screen->width || s.background.height != screen->height)) {
            HL_RECT to{0, 0, (uint16_t)screen->width, (uint16_t)screen->height};
            hl_bit_resize(&s.background, &to, nullptr);
        }
    }
    if (hl_bit_has_pixels(&s.background))
        hl_bit_copy(screen, &s.background, nullptr, nullptr, HL_BIT_CENTER);
    static const char title[] = "Select a Language:";
    int32_t tl = (int32_t)std::strlen(title);
    // The title has 18 characters of 32 pixels. On a screen 640 wide, x is (640 - 576 - 32) / 2 =
    // 16 and the width is 608, which leaves 16 at each side.
    HL_RECT tr{(int16_t)((screen->width - 32 * tl - 32) / 2), (int16_t)(screen->height / 2 - 128),
               (uint16_t)(32 * (tl + 1)), 32};
    hl_font_print(&s.title, screen, &tr, 4, "%s", title);

    int32_t named = 0;
    for (const LANGUAGE_ENTRY &e : s.entries)
        named += e.name ? 1 : 0;
    if (hl_inp_key_released(208))
        s.highlighted++;
    else if (hl_inp_key_released(200))
        s.highlighted--;
    // The rows are the languages that have a name; the highlight wraps over them.
    int32_t rows = named > 0 ? named : 1;
    // With no named language rows is 1, so the highlight settles at 0 instead of going to -1.
    if (s.highlighted < 0)
        s.highlighted = rows - 1;
    if (s.highlighted > rows - 1)
        s.highlighted = 0;

    int32_t n = 0;
    for (LANGUAGE_ENTRY &e : s.entries) {
        if (!e.name)
            continue;
        int32_t len = (int32_t)std::strlen(e.name);
        // Names are centred at 64 pixels a character: on a 640 by 480 screen a name of six letters
        // starts at x 128, and row 1 lies at y 304.
        HL_RECT r{(int16_t)((screen->width - 64 * len) / 2), (int16_t)(screen->height / 2 + 64 * n),
                  (uint16_t)(64 * len), 64};
        if (n == s.highlighted) {
            if (hl_bit_has_pixels(&e.flag)) {
                HL_RECT left{(int16_t)(r.x - 71), (int16_t)(r.y + 16), 56, 33};
                HL_RECT right{(int16_t)(r.x + r.w + 16), (int16_t)(r.y + 16), 56, 33};
                hl_bit_copy(screen, &e.flag, &left, nullptr, HL_BIT_CENTER);
                hl_bit_copy(screen, &e.flag, &right, nullptr, HL_BIT_CENTER);
            }
            hl_font_print(&s.highlight, screen, &r, 0, "%s", e.name);
            // Set while drawing and ahead of the key test below, so a confirmation takes the row
            // highlighted in this same call.
            s.chosen = e.number;
        } else {
            hl_font_print(&s.names, screen, &r, 0, "%s", e.name);
        }
        n++;
    }

    if (!hl_inp_key_released(28) && !hl_inp_key_released(57) && !hl_inp_key_released(17))
        return;
    int32_t chosen = s.chosen;
    game_language_list_free();
    // The selection comes before the texts, because game_language_texts_load builds its keys from
    // the current entry of game_languages.
    if (game_languages)
        hl_dsp_language_select(game_languages, chosen);
    game_language_texts_load();
    game_language_chosen = 1;
    hl_io_ini_set_int("Application", "Language", chosen, hl_io_config_path());
    s.highlighted = 0;
}

// ---- About box ----

void game_about_texts(GAME_ABOUT *out) {
    *out = GAME_ABOUT{};
    char section[64];
    std::snprintf(section, sizeof section, "AboutBox_%s", game_language_abbreviation());
    char title[GAME_ABOUT_TEXT_SIZE], value[GAME_ABOUT_TEXT_SIZE];
    get_quiet("Application", "Title", title, sizeof title, TEXTS);
    std::snprintf(out->items[0], GAME_ABOUT_TEXT_SIZE, "%s", title);
    // The section's Title and Memory are formats; each is used only with the one conversion
    // its value fits, else shown as it stands.
    if (get_quiet(section, "Title", value, sizeof value, TEXTS)) {
        if (game_format_fits(value, 's'))
            std::snprintf(out->caption, GAME_ABOUT_TEXT_SIZE, value, title);
        else
            std::snprintf(out->caption, GAME_ABOUT_TEXT_SIZE, "%s", value);
    }
    get_quiet("Application", "Version", out->items[1], GAME_ABOUT_TEXT_SIZE, TEXTS);
    if (get_quiet(section, "Memory", value, sizeof value, TEXTS)) {
        if (game_format_fits(value, 'd'))
            std::snprintf(out->items[6], GAME_ABOUT_TEXT_SIZE, value, (int)hl_mem_used_bytes());
        else
            std::snprintf(out->items[6], GAME_ABOUT_TEXT_SIZE, "%s", value);
    }
    get_quiet(section, "Copyright1", out->items[3], GAME_ABOUT_TEXT_SIZE, TEXTS);
    get_quiet(section, "Copyright2", out->items[4], GAME_ABOUT_TEXT_SIZE, TEXTS);
    get_quiet(section, "Reserved", out->items[5], GAME_ABOUT_TEXT_SIZE, TEXTS);
    get_quiet(section, "License", out->items[2], GAME_ABOUT_TEXT_SIZE, TEXTS);
}

void game_about_box(void) {
    GAME_ABOUT about;
    game_about_texts(&about);
    char text[GAME_ABOUT_TEXTS * GAME_ABOUT_TEXT_SIZE + 16];
    size_t at = 0;
    text[0] = 0;
    for (const char *item : about.items) {
        // snprintf returns the length the whole item needs, so a result that reaches the room left
        // means the item was cut. The loop then stops, and the text still ends in a zero. An empty
        // item gives a blank line.
        int n = std::snprintf(text + at, sizeof text - at, "%s\n", item);
        if (n < 0 || (size_t)n >= sizeof text - at)
            break;
        at += (size_t)n;
    }
    // The central box leaves full screen around itself.
    hl_error_message_box(text, about.caption, 0);
}
