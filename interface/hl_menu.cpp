// File-defined menus: loading and layout.
#include "hl_menu.h"
#include "hl_menu_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hl_dsp_resize.h"
#include "hl_font.h"
#include "hl_font_strfile.h"
#include "hl_io.h"
#include "hl_mem.h"

// Loads a menu from one section of a text file and gives each text a pixel rectangle. A load
// zeroes the menu, reads the section's general keys, builds one line block per row, then runs a
// layout that registers the rectangles with the display module. Problems are reported through one
// shared state holding the config, the module id and a detail buffer, so hl_menu_init belongs
// before the first load. A row that can't be built stays null, and the layouts and the freeing
// code step over it. hl_menu_free releases whatever a full or partial load has built.
const char *const hl_menu_messages[] = {
    "Invalid menu pointer",
    "Couldn't find the menu file",
    "Invalid menu file format",
    "Not enough free memory to load the menu",
    "Invalid menu position",
    "Line not found",
    "Invalid menu size",
    "Variable line is too long",
    nullptr,
};

namespace {

// The module id of -1 tells hl_menu_init that the messages still have to be registered.
HL_MENU_STATE g_menu = {nullptr, -1, {0}};

// Size of the scratch buffer a text is read into before a copy of its exact length is made.
constexpr int32_t kValueSize = 1024;
// Keys are numbered with two digits.
constexpr int32_t kMaxLines = 99;
constexpr int32_t kMaxOptions = 99;

void name_block(const void *p, const char *name) {
    if (p && hl_menu_reporting())
        hl_mem_name(p, name);
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would give -25536.
int16_t clamp16(int64_t v) {
    return int16_t(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}
// A negative size becomes 0; a plain cast would turn -5 into 65531.
uint16_t clampu16(int64_t v) {
    return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Strips the visibility flags so that the remaining value can be compared with a single line kind.
int32_t kind_of(int32_t type) {
    return type & ~(HL_MENU_HARDWARE_3D_ONLY | HL_MENU_NOT_HARDWARE_3D |
                    HL_MENU_HIDE_FORCED_WINDOW | HL_MENU_HIDE_FIXED_SIZE);
}

// Builds the line for one row from its numbered keys and stores it in menu->lines[row]. It
// overwrites the slot without freeing it, so an occupied slot has to be cleared first. A missing
// or unknown type, or no memory for the line, returns 0 and leaves the slot as it was; other
// missing keys are reported, get defaults and still return 1.
int line_core(HL_MENU *menu, int32_t row, const HL_STRFILE *sf, const char *file,
              const char *section) {
    if (!menu || !menu->lines || row < 0 || row >= menu->line_count)
        return 0;
    // Rows count from 0 but keys from 1, so row 0 reads Type_01.
    const int nn = int(row + 1);
    char key[32];
    int32_t type = 0;
    std::snprintf(key, sizeof key, "Type_%02d", nn);
    if (!hl_strfile_int(sf, section, key, &type)) {
        hl_menu_raisef(HL_MENU_ERR_FORMAT, "%s [%s] %s=", file, section, key);
        return 0;
    }
    // A line has one text unless it is a list, and a static line has no Value or Notif keys to
    // look for.
    int32_t options = 1;
    bool has_value = true;
    switch (kind_of(type)) {
    case HL_MENU_STATIC:
        has_value = false;
        break;
    case HL_MENU_VARIABLE:
    case HL_MENU_ITEM:
    case HL_MENU_ITEM_VARIABLE:
        break;
    case HL_MENU_LIST:
    case HL_MENU_LIST_SHOWN: {
        char k2[32];
        std::snprintf(key, sizeof key, "NumOptions_%02d", nn);
        std::snprintf(k2, sizeof k2, "NbOptions_%02d", nn);
        // Either spelling of the key will do; the second is tried only when the first is missing.
        // A list without a usable count goes on with one option, so its text is then read from
        // Line_NN, not Line_NN_01.
        if (!(hl_strfile_int(sf, section, key, &options) ||
              hl_strfile_int(sf, section, k2, &options)) ||
            options < 1) {
            options = 1;
            hl_menu_raisef(HL_MENU_ERR_FORMAT, "%s [%s] %s=", file, section, key);
        }
        if (options > kMaxOptions)
            options = kMaxOptions;
        break;
    }
    default:
        hl_menu_raisef(HL_MENU_ERR_FORMAT, "%s [%s] Type_%02d=%d", file, section, nn, int(type));
        return 0;
    }

    // The line and its array of text pointers share one block, so a list of 3 options has three
    // pointers right behind the struct and one free releases both. The zeroed memory keeps the
    // slot of a text that fails to load null.
    const int32_t bytes = int32_t(sizeof(HL_MENU_LINE) + options * sizeof(HL_MENU_TEXT *));
    HL_MENU_LINE *line = static_cast<HL_MENU_LINE *>(hl_mem_calloc(1, bytes));
    if (!line) {
        hl_menu_raisef(HL_MENU_ERR_MEMORY, "%s [%s]", file, section);
        return 0;
    }
    if (hl_menu_reporting()) {
        char name[64];
        std::snprintf(name, sizeof name, "Menu: %s, line: %d", section, nn);
        hl_mem_name(line, name);
    }
    line->texts = reinterpret_cast<HL_MENU_TEXT **>(line + 1);
    line->type = type;
    line->option_count = options;
    if (has_value) {
        std::snprintf(key, sizeof key, "Value_%02d", nn);
        if (!hl_strfile_int(sf, section, key, &line->value)) {
            line->value = 0;
            hl_menu_raisef(HL_MENU_ERR_FORMAT, "%s [%s] %s=", file, section, key);
        }
        std::snprintf(key, sizeof key, "Notif_%02d", nn);
        // Without its input mask a line can't answer to any code, so its value is dropped too.
        if (!hl_strfile_int(sf, section, key, &line->notif)) {
            line->notif = 0;
            line->value = 0;
            hl_menu_raisef(HL_MENU_ERR_FORMAT, "%s [%s] %s=", file, section, key);
        }
    }
    std::snprintf(key, sizeof key, "Font_%02d", nn);
    if (!hl_strfile_int(sf, section, key, &line->font)) {
        line->font = 1;
        hl_menu_raisef(HL_MENU_ERR_LINE, "%s [%s] %s", file, section, key);
    }
    std::snprintf(key, sizeof key, "Align_%02d", nn);
    // A missing Align centres the text, which is what 1 means to place().
    if (!hl_strfile_int(sf, section, key, &line->align)) {
        line->align = 1;
        hl_menu_raisef(HL_MENU_ERR_LINE, "%s [%s] %s", file, section, key);
    }

    // One scratch buffer serves all the options. If it can't be allocated the loop does not run,
    // and the line is kept without texts.
    char *value = static_cast<char *>(hl_mem_malloc(kValueSize));
    for (int32_t i = 1; value && i <= options; i++) {
        if (options < 2)
            std::snprintf(key, sizeof key, "Line_%02d", nn);
        else
            std::snprintf(key, sizeof key, "Line_%02d_%02d", nn, int(i));
        const int32_t n = hl_strfile_string(sf, section, key, value, kValueSize);
        // A negative length means there is no text under this key; the slot stays null and the
        // other options are still read.
        if (n < 0) {
            hl_menu_raisef(HL_MENU_ERR_LINE, "%s [%s] %s", file, section, key);
            continue;
        }
        // The characters sit behind the header in the same block, with one extra byte for the
        // terminator: a text of 5 characters takes the header plus 6 bytes.
        HL_MENU_TEXT *t =
            static_cast<HL_MENU_TEXT *>(hl_mem_calloc(1, int32_t(sizeof(HL_MENU_TEXT) + n + 1)));
        if (!t) {
            hl_menu_raisef(HL_MENU_ERR_MEMORY, "%s [%s] %s", file, section, key);
            continue;
        }
        // This length is also the room for later rewrites, the limit that hl_menu_text_set cuts
        // to.
        t->length = n;
        t->text = reinterpret_cast<char *>(t + 1);
        std::memcpy(t->text, value, size_t(n) + 1);
        name_block(t, value);
        line->texts[i - 1] = t;
    }
    if (value)
        hl_mem_free(value);
    else
        hl_menu_raisef(HL_MENU_ERR_MEMORY, "%s [%s]", file, section);
    menu->lines[row] = line;
    return 1;
}

// The menu's pixel rectangle from its Position.
void pixel_rect(HL_MENU *menu) {
    // Without a config the screen counts as 640 by 480.
    const HL_MENU_CONFIG *c = g_menu.config;
    const int64_t sw = c ? c->screen_width : 640, sh = c ? c->screen_height : 480;
    // A positive position is a percentage of the screen, while zero or a negative one is a pixel
    // offset with its sign dropped. On a 640 wide screen 25 gives 160 and -25 gives 25.
    const int64_t x = menu->pos_x > 0 ? menu->pos_x * sw / 100 : -int64_t(menu->pos_x);
    const int64_t y = menu->pos_y > 0 ? menu->pos_y * sh / 100 : -int64_t(menu->pos_y);
    menu->rect.x = clamp16(x);
    menu->rect.y = clamp16(y);
    // Sizes are percentages only: 50 of a 480 high screen is 240. A negative size ends as 0.
    menu->rect.w = clampu16(int64_t(menu->pos_w) * sw / 100);
    menu->rect.h = clampu16(int64_t(menu->pos_h) * sh / 100);
}

// Row height of the menu's lines, 0 (Menu error 6) when they do not fit.
int64_t row_height(HL_MENU *menu) {
    const int64_t n = menu->line_count;
    if (n < 1) {
        hl_menu_raise(HL_MENU_ERR_SIZE, menu->name);
        return 0;
    }
    // The rows share what is left after the n - 1 gaps between them. A height of 240 with 5 rows
    // and a space of 10 gives (240 - 40) / 5 = 40.
    const int64_t f = (int64_t(menu->rect.h) - (n - 1) * menu->space) / n;
    if (f <= 0) {
        hl_menu_raise(HL_MENU_ERR_SIZE, menu->name);
        return 0;
    }
    return f;
}

// Sets the rectangle of a text in row k, with f as the row height. Align 1 centres, 2 and 4 start
// at the left edge, 3 ends at the right edge, and other values leave an empty rectangle. In a menu
// at x 160 and 320 wide, a width of 100 starts at 270 when centred and at 380 when right aligned.
void place(const HL_MENU *menu, HL_MENU_TEXT *t, int32_t align, int64_t width, int64_t f,
           int64_t k) {
    const HL_RECT &m = menu->rect;
    int64_t x;
    switch (align) {
    case 1:
        x = m.x + ((int64_t(m.w) - width) >> 1);
        break;
    case 2:
    case 4:
        x = m.x;
        break;
    case 3:
        x = m.x + int64_t(m.w) - width;
        break;
    default:
        t->rect = HL_RECT{0, 0, 0, 0};
        return;
    }
    t->rect.x = clamp16(x);
    // Each row starts one height and one gap below the last: with f 40, space 10 and the menu at y
    // 120, row 2 starts at 220.
    t->rect.y = clamp16((f + menu->space) * k + m.y);
    t->rect.w = clampu16(width);
    t->rect.h = clampu16(f);
}

// hl_menu_layout_fixed divides by the cell height, so it asks here first.
bool font_loaded(const HL_FONT *font) {
    return font && font->cell_width && font->cell_height && font->count > 0;
}

// The same addresses are handed to hl_dsp_rect_remove when a line or the menu is freed, so these
// blocks must not move while registered.
void register_rects(HL_MENU *menu) {
    for (int32_t k = 0; k < menu->line_count; k++) {
        HL_MENU_LINE *l = menu->lines[k];
        for (int32_t i = 0; l && i < l->option_count; i++)
            if (l->texts[i])
                hl_dsp_rect_add(&l->texts[i]->rect);
    }
    hl_dsp_rect_add(&menu->rect);
}

// Fills a menu that the caller has already zeroed. Once the name is allocated, each failure goes
// through hl_menu_free and leaves the menu zeroed again. The result of line_core is not checked,
// so a return of 1 does not promise that every row exists.
int load_core(HL_MENU *menu, const HL_STRFILE *sf, const char *file, const char *section,
              HL_MENU_DRAW_CB draw, HL_MENU_NOTIFY_CB notify, HL_FONT *font, int32_t flags) {
    const size_t n = std::strlen(section);
    menu->name = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (!menu->name) {
        hl_menu_raisef(HL_MENU_ERR_MEMORY, "%s [%s]", file, section);
        return 0;
    }
    std::memcpy(menu->name, section, n + 1);
    name_block(menu->name, section);

    int32_t lines = 0;
    if (!(hl_strfile_int(sf, section, "NumLines", &lines) ||
          hl_strfile_int(sf, section, "NbLines", &lines)) ||
        lines < 1) {
        hl_menu_raisef(HL_MENU_ERR_LINE, "%s [%s]", file, section);
        hl_menu_free(menu);
        return 0;
    }
    if (lines > kMaxLines)
        lines = kMaxLines;
    menu->line_count = lines;

    char text[256];
    int x, y, w, h;
    // All four numbers are needed. Otherwise the menu takes the middle half of the screen, which
    // is 160,120 and 320 by 240 on a 640 by 480 screen.
    if (hl_strfile_string(sf, section, "Position", text, sizeof text) >= 0 &&
        std::sscanf(text, "%d,%d,%d,%d", &x, &y, &w, &h) == 4) {
        menu->pos_x = clamp16(x);
        menu->pos_y = clamp16(y);
        menu->pos_w = clamp16(w);
        menu->pos_h = clamp16(h);
    } else {
        menu->pos_x = menu->pos_y = 25;
        menu->pos_w = menu->pos_h = 50;
        hl_menu_raisef(HL_MENU_ERR_POSITION, "%s [%s]", file, section);
    }
    // The layouts at the end read menu->rect, so it has to be worked out before them.
    pixel_rect(menu);

    // These keys are optional: the defaults are set first, and a missing key is not reported.
    menu->timeout = 10000;
    menu->delay = 500;
    menu->transparency = 50;
    menu->space = 10000;
    menu->escape = 1;
    int32_t def = 0;
    hl_strfile_int(sf, section, "Timeout", &menu->timeout);
    hl_strfile_int(sf, section, "Delay", &menu->delay);
    hl_strfile_int(sf, section, "Transparency", &menu->transparency);
    hl_strfile_int(sf, section, "Space", &menu->space);
    hl_strfile_int(sf, section, "Default", &def);
    hl_strfile_int(sf, section, "Escape", &menu->escape);
    // Default counts from 1, so 3 selects row 2. Zero or a number past the last line gives -1, and
    // hl_menu_start then looks for a line itself.
    menu->default_line = (def >= 1 && def <= lines) ? def - 1 : -1;
    menu->current = menu->default_line;

    // The zeroed array matters, because rows that line_core can't build have to read as null
    // later.
    menu->lines =
        static_cast<HL_MENU_LINE **>(hl_mem_calloc(lines, int32_t(sizeof(HL_MENU_LINE *))));
    if (!menu->lines) {
        hl_menu_raisef(HL_MENU_ERR_MEMORY, "%s [%s]", file, section);
        hl_menu_free(menu);
        return 0;
    }
    name_block(menu->lines, section);
    for (int32_t k = 0; k < lines; k++)
        line_core(menu, k, sf, file, section);

    // Bit 0 of the flags picks the proportional layout.
    if (flags & 1)
        hl_menu_layout_proportional(menu, font);
    else
        hl_menu_layout_fixed(menu, font);
    menu->draw = draw;
    menu->notify = notify;
    return 1;
}

// The file's text (hl_mem) or null with Menu error 1.
char *file_text(const char *file, int32_t *size) {
    char *text = (file && hl_io_file_exists(file, 3))
                     ? static_cast<char *>(hl_io_file_load(file, size))
                     : nullptr;
    if (!text)
        hl_menu_raise(HL_MENU_ERR_FILE, file);
    return text;
}

} // namespace

HL_MENU_STATE &hl_menu_state(void) {
    return g_menu;
}

// Also decides whether memory blocks get names, so that work is skipped when reporting is off.
bool hl_menu_reporting(void) {
    return (g_menu.config && g_menu.config->report) || hl_error_report_all;
}

// Works before hl_menu_init as well: the report setting is then 0 and the module id -1.
void hl_menu_raise(int32_t code, const char *detail) {
    const HL_MODULE_CONFIG report = {g_menu.config ? g_menu.config->report : 0};
    hl_error_raise(g_menu.module, code, &report, detail);
}

// The text is cut to the size of the shared detail buffer, which the next call overwrites.
void hl_menu_raisef(int32_t code, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_menu.detail, sizeof g_menu.detail, format, args);
    va_end(args);
    hl_menu_raise(code, g_menu.detail);
}

// A repeated call replaces the config but keeps the module id from the first registration.
int hl_menu_init(HL_MENU_CONFIG *config) {
    g_menu.config = config;
    if (g_menu.module < 0)
        g_menu.module = hl_error_register("Menu", hl_menu_messages);
    return 1;
}

int hl_menu_load(HL_MENU *menu, const char *file, const char *section, HL_MENU_DRAW_CB draw,
                 HL_MENU_NOTIFY_CB notify, HL_FONT *font, int32_t flags) {
    if (!menu || !file || !section) {
        hl_menu_raise(HL_MENU_ERR_POINTER);
        return 0;
    }
    // The old contents are wiped, not freed, so a menu that is already loaded has to go through
    // hl_menu_free first. If the file can't be loaded, the menu is left zeroed.
    std::memset(menu, 0, sizeof *menu);
    int32_t size = 0;
    char *text = file_text(file, &size);
    if (!text)
        return 0;
    HL_STRFILE sf;
    hl_strfile_open(&sf, text, size);
    const int r = load_core(menu, &sf, file, section, draw, notify, font, flags);
    // The name and the texts have been copied into blocks of their own, so the file's text can go
    // now.
    hl_mem_free(text);
    return r;
}

// Here the text stays the caller's and is not freed. The name only appears in error details, and
// null counts as empty.
int hl_menu_load_text(HL_MENU *menu, const char *text, int32_t size, const char *name,
                      const char *section, HL_MENU_DRAW_CB draw, HL_MENU_NOTIFY_CB notify,
                      HL_FONT *font, int32_t flags) {
    if (!menu || !section) {
        hl_menu_raise(HL_MENU_ERR_POINTER);
        return 0;
    }
    std::memset(menu, 0, sizeof *menu);
    HL_STRFILE sf;
    hl_strfile_open(&sf, text, size);
    return load_core(menu, &sf, name ? name : "", section, draw, notify, font, flags);
}

// Replaces a single row. No layout runs here, so the new texts have empty rectangles until one of
// the layout functions is called.
int hl_menu_line_load(HL_MENU *menu, int32_t row, const char *file, const char *section) {
    if (!menu || !section)
        return 0;
    int32_t size = 0;
    char *text = file_text(file, &size);
    if (!text)
        return 0;
    HL_STRFILE sf;
    hl_strfile_open(&sf, text, size);
    // The old line goes before the new one is read, so if line_core fails the row ends up empty
    // and does not keep its old content.
    if (menu->lines && row >= 0 && row < menu->line_count && menu->lines[row]) {
        hl_menu_line_free(menu->lines[row]);
        menu->lines[row] = nullptr;
    }
    const int r = line_core(menu, row, &sf, file, section);
    hl_mem_free(text);
    return r;
}

// Scales each text by the ratio of row height to font cell height, up to the menu's width. A text
// measured at 200 with cells 20 high and rows 40 high wants 400, and is cut to 320 in a menu of
// that width. Without a loaded font the widths are 0.
void hl_menu_layout_fixed(HL_MENU *menu, HL_FONT *font) {
    if (!menu || !menu->lines)
        return;
    const int64_t f = row_height(menu);
    const int64_t pw = menu->rect.w;
    const int64_t ch = font_loaded(font) ? font->cell_height : 0;
    for (int32_t k = 0; k < menu->line_count; k++) {
        HL_MENU_LINE *l = menu->lines[k];
        for (int32_t i = 0; l && i < l->option_count; i++) {
            HL_MENU_TEXT *t = l->texts[i];
            if (!t)
                continue;
            const int64_t mw = hl_font_text_size(font, t->text, nullptr, l->font == 1 ? 88 : 64);
            int64_t width = ch ? f * mw / ch : 0;
            if (width > pw)
                width = pw;
            place(menu, t, l->align, width, f, k);
        }
    }
    register_rects(menu);
}

// Scales all texts by one factor, so that the widest fills the menu. The first pass finds the
// widest and the second sets the rectangles: with a widest of 400 and a menu 320 wide, a text of
// 100 gets 80. List options count even when not selected.
void hl_menu_layout_proportional(HL_MENU *menu, HL_FONT *font) {
    if (!menu || !menu->lines)
        return;
    int64_t widest = 0;
    for (int32_t k = 0; k < menu->line_count; k++) {
        HL_MENU_LINE *l = menu->lines[k];
        for (int32_t i = 0; l && i < l->option_count; i++) {
            if (!l->texts[i])
                continue;
            const int64_t mw =
                hl_font_text_size(font, l->texts[i]->text, nullptr, l->font == 1 ? 24 : 0);
            if (mw > widest)
                widest = mw;
        }
    }
    const int64_t f = row_height(menu);
    const int64_t pw = menu->rect.w;
    for (int32_t k = 0; k < menu->line_count; k++) {
        HL_MENU_LINE *l = menu->lines[k];
        for (int32_t i = 0; l && i < l->option_count; i++) {
            HL_MENU_TEXT *t = l->texts[i];
            if (!t)
                continue;
            // Nothing measurable was found, and the division below would be by zero.
            if (widest == 0) {
                t->rect = HL_RECT{0, 0, 0, 0};
                continue;
            }
            const int64_t mw = hl_font_text_size(font, t->text, nullptr, l->font == 1 ? 24 : 0);
            // Align 4 stretches the rectangle over the whole menu width whatever the text
            // measures.
            const int64_t width = l->align == 4 ? pw : mw * pw / widest;
            place(menu, t, l->align, width, f, k);
        }
    }
    register_rects(menu);
}

// Does not clear the menu's pointer to the line; the caller has to null or drop it.
int hl_menu_line_free(HL_MENU_LINE *line) {
    if (!line)
        return 0;
    for (int32_t i = 0; line->texts && i < line->option_count; i++) {
        if (HL_MENU_TEXT *t = line->texts[i]) {
            // The rectangle lies inside the text's block, so it is unregistered before that block
            // is freed.
            hl_dsp_rect_remove(&t->rect);
            hl_mem_free(t);
        }
    }
    std::memset(line, 0, sizeof *line);
    hl_mem_free(line);
    return 1;
}

// Copes with a half-loaded menu, since parts not yet built are null and skipped. The HL_MENU
// itself belongs to the caller, and zeroing it means a second call finds no blocks to free.
int hl_menu_free(HL_MENU *menu) {
    if (!menu)
        return 0;
    if (menu->name)
        hl_mem_free(menu->name);
    if (menu->lines) {
        for (int32_t k = 0; k < menu->line_count; k++)
            hl_menu_line_free(menu->lines[k]);
        hl_mem_free(menu->lines);
    }
    hl_dsp_rect_remove(&menu->rect);
    std::memset(menu, 0, sizeof *menu);
    return 1;
}
