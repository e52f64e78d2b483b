// The per-language on-screen messages and the credits.
#include "game_messages.h"

#include "game_links.h"
#include "game_loop.h"
#include "game_rules.h"
#include "hl_dsp_resize.h"
#include "hl_io.h"
#include "hl_mem.h"

#include <cstdio>
#include <cstring>

// Loads a language's messages and credit lines from ini files and prints a message on request.
// game_messages_load builds a heap list that goes back to game_messages_free, while the credits
// sit in the one shared game_credits. A message holds a plain text and perhaps a format;
// game_message_show fills the format with a live game value when game_format_fits accepts it, and
// prints the plain text otherwise. Formats come from files, so that check has to stand before an
// snprintf that uses one.
GAME_MESSAGE_LIST *game_messages = nullptr;
GAME_CREDITS game_credits = {};

namespace {

// The rectangle of a message whose Rect is missing or unreadable.
constexpr HL_RECT DEFAULT_RECT = {10, 50, 300, 40};

char *copy_text(const char *s) {
    size_t n = std::strlen(s) + 1;
    // The size includes the ending zero. A failed allocation gives null, which game_message_show
    // takes as no text or no format.
    char *p = static_cast<char *>(hl_mem_malloc((int32_t)n));
    if (p)
        std::memcpy(p, s, n);
    return p;
}

// Reads a key quietly (missing keys and sections are expected here).
int32_t quiet_string(const char *section, const char *key, char *buffer, int32_t size,
                     const char *file) {
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET);
    buffer[0] = 0;
    int32_t n = hl_io_ini_get_string(section, key, buffer, size, file);
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET_FLIP);
    return n;
}

int quiet_int(const char *section, const char *key, int32_t *out, const char *file) {
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET);
    int32_t n = hl_io_ini_get_int(section, key, out, file);
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET_FLIP);
    return n > 0;
}

// x and y above 0 are percent of 640 and 480, 0 or less are pixels; w and h are percent.
HL_RECT parse_rect(const char *value) {
    int x, y, w, h;
    char tail;
    // The extra %c catches trailing characters: "10,10,50,10" followed by a space yields 5
    // matches, not 4, and gets the default rectangle just as a value with too few numbers does.
    if (!value || std::sscanf(value, "%d,%d,%d,%d%c", &x, &y, &w, &h, &tail) != 4)
        return DEFAULT_RECT;
    HL_RECT r;
    // "50,-20,100,10" becomes x 320, y 20, w 640 and h 48. The multiplication has to come first,
    // as 50 / 100 in integers is 0.
    r.x = (int16_t)(x > 0 ? x * 640 / 100 : -x);
    r.y = (int16_t)(y > 0 ? y * 480 / 100 : -y);
    r.w = (uint16_t)(w * 640 / 100);
    r.h = (uint16_t)(h * 480 / 100);
    return r;
}

} // namespace

int game_format_fits(const char *format, char kind) {
    if (!format)
        return 0;
    // The first conversion that does not match kind rejects the format, since snprintf would read
    // an argument of the wrong type. "Score %05d" passes for 'd': 0 is a flag, 5 the width, and
    // the count ends at 1. "%d of %d" ends at 2 and fails, as does a text with no conversion,
    // because callers pass exactly one value.
    int conversions = 0;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        if (*p == '%')
            continue;
        while (*p && std::strchr("-+ #0", *p))
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.') {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        char c = *p;
        // The l of %ld or a star used as width arrives here as c and is refused. Testing c itself
        // matters for a lone % at the end, because strchr also finds the ending zero.
        bool fits = kind == 's' ? c == 's' : (c && std::strchr("diuxXo", c) != nullptr);
        if (!fits)
            return 0;
        conversions++;
        if (!*p)
            break;
    }
    return conversions == 1;
}

GAME_MESSAGE_LIST *game_messages_load(const char *file) {
    if (!file || !hl_io_file_exists(file, 3))
        return nullptr;
    int32_t count = 0;
    if (!quiet_int("Messages", "NumMessages", &count, file) || count < 1)
        return nullptr;
    if (count > GAME_MESSAGES_MAX)
        count = GAME_MESSAGES_MAX;
    auto *list = static_cast<GAME_MESSAGE_LIST *>(hl_mem_calloc(1, sizeof(GAME_MESSAGE_LIST)));
    if (!list)
        return nullptr;
    // Messages are numbered from 1, so one extra slot lets entries[count] be used directly and
    // slot 0 stays null. Messages that fail to load stay null too, and both showing and freeing
    // skip them.
    list->entries =
        static_cast<GAME_MESSAGE **>(hl_mem_calloc(count + 1, (int32_t)sizeof(GAME_MESSAGE *)));
    if (!list->entries) {
        hl_mem_free(list);
        return nullptr;
    }
    hl_mem_name(list->entries, file);
    list->count = count;

    char key[24], section[256], value[GAME_MESSAGE_TEXT_MAX];
    for (int32_t i = 1; i <= count; i++) {
        std::snprintf(key, sizeof key, "Message_%02d", (int)i);
        // The value of Message_01 names the section that holds that message's keys. A missing one
        // is reported and leaves a gap, so later messages keep their numbers.
        if (quiet_string("Messages", key, section, sizeof section, file) <= 0 || !section[0]) {
            char text[600];
            std::snprintf(text, sizeof text, "Sorry, I can't find Message %s in %s", key, file);
            hl_error_message_box(text, nullptr, 0);
            continue;
        }
        auto *m = static_cast<GAME_MESSAGE *>(hl_mem_calloc(1, sizeof(GAME_MESSAGE)));
        if (!m)
            continue;
        if (quiet_string(section, "Text", value, sizeof value, file) > 0)
            m->text = copy_text(value);
        if (quiet_string(section, "Format", value, sizeof value, file) > 0 &&
            std::strcmp(value, " ") != 0)
            m->format = copy_text(value);
        bool has_rect = quiet_string(section, "Rect", value, sizeof value, file) > 0;
        m->rect = has_rect ? parse_rect(value) : DEFAULT_RECT;
        // The call gets an address inside the entry, so game_messages_free makes the matching
        // remove call before it frees the entry.
        hl_dsp_rect_add(&m->rect);
        int32_t font = 1;
        if (!quiet_int(section, "Font", &font, file))
            font = 1;
        m->flags = font == 1 ? 268 : 260;
        list->entries[i] = m;
    }
    return list;
}

void game_messages_free(GAME_MESSAGE_LIST *list) {
    if (!list)
        return;
    for (int32_t i = 1; i <= list->count; i++) {
        GAME_MESSAGE *m = list->entries[i];
        if (!m)
            continue;
        hl_mem_free(m->text);
        hl_mem_free(m->format);
        hl_dsp_rect_remove(&m->rect);
        hl_mem_free(m);
    }
    hl_mem_free(list->entries);
    hl_mem_free(list);
}

void game_message_show(GAME_MESSAGE_LIST *list, int32_t n) {
    if (!list || n < 1 || n > list->count)
        return;
    GAME_MESSAGE *m = list->entries[n];
    if (!m || !m->text)
        return;
    char text[GAME_MESSAGE_TEXT_MAX];
    const char *shown = m->text;
    if (m->format) {
        bool done = false;
        // Only the numbers listed here have a value to insert; for others the format is ignored.
        // The highscore slot and the chain are shown one higher than stored, so slot 0 prints as
        // 1.
        switch (n) {
        case 3:
        case 6:
        case 10:
        case 12:
        case 13:
        case 14: {
            int32_t value = 0;
            if (n == 3)
                value = game_score;
            else if (n == 6)
                value = game_ticks_pending();
            else if (n == 10)
                value = game_highscore_slot + 1;
            else if (n == 12)
                value = game_round;
            else if (n == 13)
                value = game_blocks_left;
            else
                value = game_chain + 1;
            if (game_format_fits(m->format, 'd')) {
                std::snprintf(text, sizeof text, m->format, (int)value);
                done = true;
            }
            break;
        }
        case 11:
            if (game_format_fits(m->format, 's')) {
                std::snprintf(text, sizeof text, m->format, game_initials_shown);
                done = true;
            }
            break;
        default:
            break;
        }
        if (done)
            shown = text;
    }
    // Texts from files are printed as they are, never read as a format.
    hl_font_print(&game_main_font, &game_screen, &m->rect, m->flags, "%s", shown);
}

void game_credits_forget(void) {
    for (auto &line : game_credits.lines)
        line[0] = 0;
    game_credits.count = 0;
    game_credits.loaded = 0;
}

void game_credits_read(const char *file) {
    game_credits_forget();
    int32_t count = 0;
    if (!file || !quiet_int("Credits", "NumLines", &count, file))
        count = 0;
    if (count < 0)
        count = 0;
    if (count > GAME_CREDITS_LINES)
        count = GAME_CREDITS_LINES;
    // Lines whose key is missing still count, and their slots stay blank from the clearing above.
    // Keys start at Line_00, unlike the messages, which start at 1.
    game_credits.count = count;
    char key[16], value[GAME_MESSAGE_TEXT_MAX];
    for (int32_t i = 0; i < count; i++) {
        std::snprintf(key, sizeof key, "Line_%02d", (int)i);
        // A longer line is cut to the 49 characters the slot holds.
        if (quiet_string("Credits", key, value, sizeof value, file) > 0)
            std::snprintf(game_credits.lines[i], GAME_CREDITS_LINE_SIZE, "%s", value);
    }
    // Set even when the file is null or has no lines, so loaded means that a read was tried, not
    // that there is text.
    game_credits.loaded = 1;
}
