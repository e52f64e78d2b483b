// The language table and the Language submenu of the window menu.
#include "hl_dsp_language.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "dsp_app_internal.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"

namespace {

// Keys are numbered with two digits ("Included_%02d").
constexpr int32_t kMaxLanguages = 99;
constexpr int32_t kValueSize = 256;

// Items the last build put into the submenu.
int32_t g_items = 0;

// Returns a heap copy including the terminating zero, or null when memory runs out. The caller
// owns it and releases it with hl_mem_free.
char *copy(const char *text) {
    const size_t n = std::strlen(text);
    char *p = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (p)
        std::memcpy(p, text, n + 1);
    return p;
}

// The value of the key, or false when it is missing (missing keys are not reported).
bool get(const char *file, const char *section, const char *key, char *value) {
    // A length of 0 can mean an empty value or a missing key, so only then is the failure query
    // asked to tell them apart.
    const int32_t n = hl_io_ini_get_string(section, key, value, kValueSize, file);
    return n > 0 || !hl_io_ini_last_failed(1);
}

// Leaves *out untouched when the key is missing, so callers store their default there first. Text
// without leading digits reads as 0 and still counts as found. Values beyond 32 bits are clamped:
// 3000000000 becomes 2147483647.
bool get_int(const char *file, const char *section, const char *key, int32_t *out) {
    char value[kValueSize];
    if (!get(file, section, key, value))
        return false;
    long long v = std::strtoll(value, nullptr, 10);
    *out = int32_t(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
    return true;
}

// Copies before freeing, so a failed allocation keeps the old text and the field never loses a
// value it had.
void replace(char **field, const char *value) {
    char *p = copy(value);
    if (!p)
        return;
    if (*field)
        hl_mem_free(*field);
    *field = p;
}

// On entry e->Name holds the section name taken from the Language_NN key. It is copied to a local
// buffer first because the Name key replaces that field while the later reads still need the
// section. Without a Name key the entry keeps its section name and its other fields stay zero.
void read_entry(const char *file, HL_LANGUAGE *e) {
    char value[kValueSize];
    char section[kValueSize];
    std::snprintf(section, sizeof section, "%s", e->Name);
    if (!get(file, section, "Name", value))
        return;
    replace(&e->Name, value);
    if (get(file, section, "Abbreviation", value))
        replace(&e->Abbreviation, value);
    if (get(file, section, "Fullscreen", value))
        replace(&e->Fullscreen, value);
    if (get(file, section, "Window", value))
        replace(&e->Window, value);
    e->Number = 0;
    get_int(file, section, "Number", &e->Number);
    e->Characters = 1;
    get_int(file, section, "Characters", &e->Characters);
}

// Accepts null and half-filled entries, because slots of the table can be empty and the optional
// texts may never have been read.
void free_entry(HL_LANGUAGE *e) {
    if (!e)
        return;
    for (char *p : {e->Name, e->Abbreviation, e->Fullscreen, e->Window})
        if (p)
            hl_mem_free(p);
    hl_mem_free(e);
}

// Builds the table in two passes, first the slots from the Languages section, then each language's
// own section. Returns null without a usable count or memory; otherwise the caller owns the table
// and frees it with hl_dsp_languages_free.
HL_LANGUAGES *load(const char *file) {
    int32_t count = 0;
    // NbLanguages is read only when NumLanguages is missing, not when it holds a bad number.
    if (!get_int(file, "Languages", "NumLanguages", &count) &&
        !get_int(file, "Languages", "NbLanguages", &count))
        return nullptr;
    if (count < 1)
        return nullptr;
    if (count > kMaxLanguages)
        count = kMaxLanguages;
    HL_LANGUAGES *l = static_cast<HL_LANGUAGES *>(hl_mem_calloc(1, sizeof(HL_LANGUAGES)));
    if (!l)
        return nullptr;
    l->entries = static_cast<HL_LANGUAGE **>(hl_mem_calloc(count, sizeof(HL_LANGUAGE *)));
    if (!l->entries) {
        hl_mem_free(l);
        return nullptr;
    }
    l->count = count;
    int32_t def = 0;
    get_int(file, "Languages", "Default", &def);
    get_int(file, "Languages", "MultiLanguages", &l->multi_languages);

    char key[32], value[kValueSize];
    // Keys count from 1 and slots from 0, so Language_03 lands in entries[2]. A language that is
    // not included, or fails to load, leaves its slot null instead of moving the others up,
    // because the slot index also picks the menu template and the command id. Code that walks
    // entries must therefore test for null.
    for (int32_t i = 1; i <= count; i++) {
        int32_t included = 0;
        std::snprintf(key, sizeof key, "Included_%02d", int(i));
        if (!get_int(file, "Languages", key, &included) || !included)
            continue;
        std::snprintf(key, sizeof key, "Language_%02d", int(i));
        if (!get(file, "Languages", key, value)) {
            char text[2 * HL_IO_PATH_MAX];
            std::snprintf(text, sizeof text, "Sorry, I can't find language %s in %s", key, file);
            hl_error_message_box(text, nullptr, 0);
            continue;
        }
        HL_LANGUAGE *e = static_cast<HL_LANGUAGE *>(hl_mem_calloc(1, sizeof(HL_LANGUAGE)));
        if (!e)
            continue;
        e->Name = copy(value);
        if (!e->Name) {
            hl_mem_free(e);
            continue;
        }
        l->entries[i - 1] = e;
    }
    for (int32_t i = 0; i < count; i++)
        if (l->entries[i])
            read_entry(file, l->entries[i]);

    l->current = 0;
    // Default counts from 1. With five slots, Default=3 selects index 2 if that slot is filled,
    // while Default=9 or an empty slot falls back to the first filled one. Zero or a missing key
    // keeps index 0.
    if (def != 0) {
        if (def >= 1 && def <= count && l->entries[def - 1]) {
            l->current = def - 1;
        } else {
            for (int32_t i = 0; i < count; i++)
                if (l->entries[i]) {
                    l->current = i;
                    break;
                }
        }
    }
    // The saved choice overrides Default. It is a language's Number, not its slot, and a number
    // that matches no entry leaves the default selection in place.
    if (l->multi_languages) {
        const char *ini = hl_io_config_path();
        int32_t number = 0;
        if (ini && hl_io_file_exists(ini, 3) && get_int(ini, "Application", "Language", &number))
            hl_dsp_language_select(l, number);
    }
    return l;
}

} // namespace

HL_LANGUAGES *hl_dsp_languages_load(const char *file) {
    if (!file || !hl_io_file_exists(file, 3))
        return nullptr;
    const int kept = hl_io_ini_set_mode(file, KEEP_OPEN);
    // Loading probes for keys that may be absent, so both quiet modes go on before it. All
    // failures inside load come back here as null, so the flips and the conditional close below
    // run in those cases too.
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET);
    HL_LANGUAGES *l = load(file);
    hl_io_ini_set_mode(file, HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(file, HL_IO_INI_SECTIONS_QUIET_FLIP);
    if (kept)
        hl_io_ini_set_mode(file, KEEP_CLOSE);
    return l;
}

// Matches on Number, and the first match wins. When nothing matches it returns 0 and the current
// selection stays as it was.
int hl_dsp_language_select(HL_LANGUAGES *l, int32_t number) {
    if (!l || !l->entries)
        return 0;
    for (int32_t i = 0; i < l->count; i++)
        if (l->entries[i] && l->entries[i]->Number == number) {
            l->current = i;
            return 1;
        }
    return 0;
}

// Null also stands for an empty slot at a valid index, so callers need only this one test.
HL_LANGUAGE *hl_dsp_language_current(HL_LANGUAGES *l) {
    if (!l || !l->entries || l->current < 0 || l->current >= l->count)
        return nullptr;
    return l->entries[l->current];
}

// Tries the current language, then the first entry with a non-empty abbreviation, then the
// built-in default, so the result is never null. It may point into the table and is then valid
// only until the table is freed.
const char *hl_dsp_language_abbreviation(const HL_LANGUAGES *l) {
    HL_LANGUAGE *e = hl_dsp_language_current(const_cast<HL_LANGUAGES *>(l));
    if (e && e->Abbreviation && *e->Abbreviation)
        return e->Abbreviation;
    for (int32_t i = 0; l && l->entries && i < l->count; i++)
        if (l->entries[i] && l->entries[i]->Abbreviation && *l->entries[i]->Abbreviation)
            return l->entries[i]->Abbreviation;
    return HL_DSP_LANGUAGE_DEFAULT_ABBREVIATION;
}

void hl_dsp_language_save(HL_LANGUAGES *l) {
    HL_LANGUAGE *e = hl_dsp_language_current(l);
    if (!l || !l->multi_languages || !e)
        return;
    // Stores the Number under the same section and key that load reads back at the next start.
    if (const char *ini = hl_io_config_path())
        hl_io_ini_set_int("Application", "Language", e->Number, ini);
}

int hl_dsp_languages_free(HL_LANGUAGES *l) {
    if (!l)
        return 0;
    for (int32_t i = 0; l->entries && i < l->count; i++)
        free_entry(l->entries[i]);
    if (l->entries)
        hl_mem_free(l->entries);
    std::memset(l, 0, sizeof *l);
    hl_mem_free(l);
    HL_DSP_STATE *s = hl_dsp_state();
    // Only a pointer to this very table is cleared, so freeing a separately loaded table leaves
    // the application's own one in use.
    if (s->app && s->app->languages == l)
        s->app->languages = nullptr;
    return 1;
}

void hl_dsp_language_menu_build(void) {
    HL_DSP_STATE *s = hl_dsp_state();
    HL_DSP_APP *app = s->app;
    if (!app || !s->window)
        return;
    const plat_menu_t bar = s->held_menu ? s->held_menu : plat_window_menu(s->window);
    const plat_menu_t game = plat_menu_submenu(bar, app->game_menu_pos);
    if (!game)
        return;
    HL_LANGUAGES *l = app->languages;
    // With nothing to choose from, the whole Language item is taken out of the game menu. The test
    // looks at the number of slots, not of filled entries.
    if (!l || !l->multi_languages || l->count == 1) {
        plat_menu_delete(game, uint32_t(app->language_menu_pos), PLAT_MF_BYPOSITION);
        g_items = 0;
        return;
    }
    const plat_menu_t sub = plat_menu_submenu(game, app->language_menu_pos);
    if (!sub)
        return;
    // Everything in the submenu goes: the placeholder of a freshly loaded menu as well as the
    // languages of an earlier build.
    for (int32_t k = plat_menu_item_count(sub) - 1; k >= 0; k--)
        plat_menu_remove(sub, uint32_t(k), PLAT_MF_BYPOSITION);
    g_items = 0;
    HL_LANGUAGE *now = hl_dsp_language_current(l);
    for (int32_t i = 0; l->entries && i < l->count; i++) {
        g_items++;
        HL_LANGUAGE *e = l->entries[i];
        if (!e)
            continue;
        // The command id follows the slot, not the position in the menu. If slot 1 is empty, slot
        // 2 becomes the second item but still gets the first id plus 2, so the id leads straight
        // back to its entry.
        plat_menu_append(sub, PLAT_MF_STRING, uint32_t(HL_DSP_CMD_LANGUAGE_FIRST + i),
                         e->Name ? e->Name : "");
        if (now && e->Number == now->Number)
            plat_menu_check(sub, uint32_t(HL_DSP_CMD_LANGUAGE_FIRST + i), PLAT_MF_CHECKED);
    }
}
