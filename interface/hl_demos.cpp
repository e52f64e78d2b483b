// The attract playlist: reading it, stepping through its items and drawing the current one.
#include "hl_demos.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "hl_blit.h"
#include "hl_dsp_screen.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_inp.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

// Reads a playlist of music, picture, animation and game items from an ini file and plays it one
// step at a time. hl_demos_init stores the configuration that supplies the screen, the palette and
// the callbacks; without it the items still advance, but those parts are left out. hl_demos_step
// drives the rest: it ends an item that is due, starts the next one and draws it into the frame.
// Position, start_state and item_started in HL_DEMOS carry the progress between steps.
// hl_demos_stop suspends or resumes that same record.
const char *const hl_demos_messages[] = {
    "Invalid demos pointer",
    "Couldn't find the demos file",
    "Invalid demos file format",
    "Not enough free memory to load the demos",
    "Couldn't load the demos palette",
    "Invalid demo type",
    "A character is defined more than once in the demos",
    "Couldn't reallocate the memory to load an animated demo",
    nullptr,
};

namespace {
// One record serves the whole module. Only the pointer to the configuration is held, so the caller
// has to keep it alive.
struct DemosState {
    HL_DEMOS_CONFIG *config = nullptr;
    int32_t id = -1;
};
DemosState g_demos;

// More items than this are taken for a damaged file.
constexpr int32_t MAX_ITEMS = 10000;
constexpr int32_t ARGUMENT_SIZE = 256;

void raise(int32_t code, const char *detail = nullptr) {
    HL_MODULE_CONFIG c{g_demos.config ? g_demos.config->report : 0};
    hl_error_raise(g_demos.id, code, &c, detail);
}

HL_DEMOS_CONFIG *cfg() {
    return g_demos.config;
}

HL_BITMAP *screen() {
    return cfg() ? cfg()->screen : nullptr;
}

void call_before() {
    if (cfg() && cfg()->before)
        cfg()->before();
}
void call_started(char *arg) {
    if (cfg() && cfg()->started)
        cfg()->started(arg);
}

// Null means either a position outside the list or an entry left null by hl_demos_load; callers
// treat both as nothing to play.
HL_DEMOS_ITEM *current(HL_DEMOS *d) {
    if (d->position < 0 || d->position >= d->count)
        return nullptr;
    return d->items[d->position];
}

void free_picture(HL_DEMOS *d) {
    hl_bit_free(&d->picture);
    memset(&d->picture, 0, sizeof d->picture);
}

// Ends the current item: its resources are released and a game item is told to stop (only
// when its start ran). With advance, the position moves to the next item.
void end_item(HL_DEMOS *d, bool advance, bool restore_palette) {
    HL_DEMOS_ITEM *it = current(d);
    if (it) {
        switch (it->type) {
        case HL_DEMOS_MUSIC:
            break;
        case HL_DEMOS_PICTURE:
            free_picture(d);
            if (restore_palette && cfg() && cfg()->palette)
                hl_pal_set(cfg()->palette);
            break;
        case HL_DEMOS_ANIMATION:
            // An animation still running is closed through hl_demos_anim_close, which also blanks
            // the screen and puts the palette back. One that finished by itself had that done in
            // draw_item and arrives here with state 0.
            if (d->animation_state)
                hl_demos_anim_close(d);
            anim_close(&d->animation);
            d->animation_state = 0;
            break;
        case HL_DEMOS_GAME:
            // item_started is cleared below, so a game is told to stop once, even when
            // hl_demos_stop ends the item and the resuming step ends it again.
            if (d->item_started && cfg() && cfg()->game_stop)
                cfg()->game_stop(it->argument);
            break;
        default:
            raise(HL_DEMOS_ERR_TYPE);
            break;
        }
    }
    d->item_started = 0;
    // The position wraps: with three items, 1 moves to 2 and 2 moves to 0.
    if (advance)
        d->position = d->position + 1 < d->count ? d->position + 1 : 0;
}

// Starts the item at the position; false when it is skipped (it then ends at once).
bool start_item(HL_DEMOS *d, int32_t flags) {
    HL_DEMOS_ITEM *it = current(d);
    // Taken before any loading, so the time spent opening an item counts towards its own time.
    const uint32_t now = plat_tick_count();
    // Set first so that each early return leaves the item due, and the next pass of hl_demos_step
    // moves past it.
    d->start_state = HL_DEMOS_END_NEXT;
    if (!it)
        return false; // an item whose key was missing
    switch (it->type) {
    case HL_DEMOS_MUSIC:
        // A track that is already current plays on without a restart, and the before and started
        // callbacks are not called for it.
        if (!(d->music && strcmp(d->music, it->argument) == 0)) {
            call_before();
            if (d->music)
                hl_demos_music_stop(d);
            hl_demos_music_start(d, it->argument);
            // Points into the item's argument and is not a copy. It stays set through
            // hl_demos_stop, which is how the track can be restarted on resume.
            d->music = it->argument;
            call_started(it->argument);
        }
        break;
    case HL_DEMOS_PICTURE: {
        call_before();
        free_picture(d);
        hl_bit_load(&d->picture, it->argument, 1);
        HL_BITMAP *s = screen();
        // Resized once here, so that later draws start from a picture that already has the
        // screen's size.
        if (s && d->picture.pixels &&
            (d->picture.width != s->width || d->picture.height != s->height)) {
            const HL_RECT to{0, 0, uint16_t(s->width), uint16_t(s->height)};
            hl_bit_resize(&d->picture, &to, nullptr);
        }
        if ((flags & HL_DEMOS_SET_PALETTE) && d->picture.palette)
            hl_pal_set(d->picture.palette);
        call_started(it->argument);
        break;
    }
    case HL_DEMOS_ANIMATION:
        if (flags & HL_DEMOS_MENU_OPEN)
            return false;
        call_before();
        // A file that does not open skips the item after the before callback has run, but without
        // the started one.
        if (hl_demos_anim_open(d) != 1)
            return false;
        call_started(it->argument);
        break;
    case HL_DEMOS_GAME:
        if (flags & HL_DEMOS_MENU_OPEN)
            return false; // game items are skipped while a menu is open
        call_before();
        if (cfg() && cfg()->game_start)
            cfg()->game_start(it->argument);
        call_started(it->argument);
        break;
    default:
        // An unknown type is reported, yet it still counts as started and holds its place until
        // its time is up.
        raise(HL_DEMOS_ERR_TYPE);
        break;
    }
    d->item_started = 1;
    d->start = now;
    d->start_state = HL_DEMOS_RUNNING;
    return true;
}

// Draws the current item into the frame; false when its animation has stopped.
bool draw_item(HL_DEMOS *d) {
    HL_DEMOS_ITEM *it = current(d);
    if (!it)
        return true;
    switch (it->type) {
    case HL_DEMOS_MUSIC:
        break;
    case HL_DEMOS_PICTURE:
        if (screen() && d->picture.pixels)
            hl_bit_copy_transp(screen(), &d->picture, nullptr, nullptr, HL_BIT_SCALE);
        break;
    case HL_DEMOS_ANIMATION:
        // Alt alone (as in Alt+Tab) does not end the animation.
        hl_inp_key_set(56, 0);
        hl_inp_key_set(184, 0);
        // Only a playing animation (1) turns to ending (2). hl_demos_anim_step then takes neither
        // its frame branch nor its fade branch and finishes at once.
        if (hl_inp_any_key() && d->animation_state == 1)
            d->animation_state = 2;
        hl_demos_anim_step(d);
        // State 0 means that the step has just finished the animation; false sends hl_demos_step
        // on to the next item within the same call.
        if (d->animation_state == 0) {
            hl_demos_anim_close(d);
            return false;
        }
        break;
    case HL_DEMOS_GAME:
        if (cfg() && cfg()->game_draw)
            cfg()->game_draw(it->argument);
        break;
    default:
        raise(HL_DEMOS_ERR_TYPE);
        break;
    }
    return true;
}

char *copy_text(const char *text) {
    const size_t n = strlen(text);
    char *c = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (c)
        memcpy(c, text, n + 1);
    return c;
}
} // namespace

int32_t hl_demos_init(HL_DEMOS_CONFIG *config) {
    // A null config leaves an earlier one in force.
    if (config)
        g_demos.config = config;
    g_demos.id = hl_error_register("Demos", hl_demos_messages);
    return 1;
}

HL_DEMOS *hl_demos_load(const char *file, const char *section) {
    if (!file || !section || !hl_io_file_exists(file, 3))
        return nullptr;
    // The mode set here spans all the key reads and is set back at the single exit below.
    hl_io_ini_set_mode(file, KEEP_OPEN);
    int32_t count = 0;
    HL_DEMOS *d = nullptr;
    // Either key may hold the count. A count of 0 gives an empty playlist whose items pointer
    // stays null; a count outside 0 to MAX_ITEMS gives a null result.
    if ((hl_io_ini_get_int(section, "NumDemos", &count, file) ||
         hl_io_ini_get_int(section, "NbDemos", &count, file)) &&
        count >= 0 && count <= MAX_ITEMS) {
        d = static_cast<HL_DEMOS *>(hl_mem_calloc(1, int32_t(sizeof(HL_DEMOS))));
        if (d && count > 0) {
            d->items = static_cast<HL_DEMOS_ITEM **>(
                hl_mem_calloc(count, int32_t(sizeof(HL_DEMOS_ITEM *))));
            if (!d->items) {
                hl_mem_free(d);
                d = nullptr;
            }
        }
    }
    if (d) {
        d->count = count;
        // Keys count from 1 and entries from 0: item 7 reads Demo_07, Type_07 and Time_07 into
        // items[6], and item 100 reads Demo_100.
        for (int32_t i = 1; i <= count; i++) {
            char key[32], arg[ARGUMENT_SIZE];
            snprintf(key, sizeof key, "Demo_%02d", i);
            if (!hl_io_ini_get_string(section, key, arg, sizeof arg, file)) {
                char detail[HL_ERROR_TEXT_SIZE];
                snprintf(detail, sizeof detail, "Sorry, I can't find key %s in %s", key, file);
                raise(HL_DEMOS_ERR_FORMAT, detail);
                // The entry keeps the null of the zeroed table, and the playlist steps over it.
                continue;
            }
            auto *it =
                static_cast<HL_DEMOS_ITEM *>(hl_mem_calloc(1, int32_t(sizeof(HL_DEMOS_ITEM))));
            char *a = it ? copy_text(arg) : nullptr;
            if (!a) {
                hl_mem_free(it);
                continue; // no memory: the item is left out like a missing one
            }
            it->argument = a;
            snprintf(key, sizeof key, "Type_%02d", i);
            if (!hl_io_ini_get_int(section, key, &it->type, file))
                it->type = 0;
            snprintf(key, sizeof key, "Time_%02d", i);
            if (!hl_io_ini_get_int(section, key, &it->time, file))
                it->time = 0;
            // Without a time an animation runs until its frames and fade are done, since the
            // elapsed time is compared with the largest value.
            if (it->type == HL_DEMOS_ANIMATION && it->time == 0)
                it->time = INT32_MAX;
            d->items[i - 1] = it;
        }
        d->active = 1;
    }
    hl_io_ini_set_mode(file, KEEP_CLOSE);
    return d;
}

void hl_demos_free(HL_DEMOS *d) {
    if (!d)
        return;
    for (int32_t i = 0; i < d->count; i++)
        if (HL_DEMOS_ITEM *it = d->items[i]) {
            hl_mem_free(it->argument);
            hl_mem_free(it);
        }
    if (d->items)
        hl_mem_free(d->items);
    // The music pointer leads into an argument freed above, but the stop works from the slot
    // number alone.
    if (d->music_slot)
        hl_demos_music_stop(d);
    free_picture(d);
    anim_close(&d->animation);
    memset(d, 0, sizeof *d);
    hl_mem_free(d);
}

void hl_demos_step(HL_DEMOS *d, int32_t flags) {
    if (!d || !d->active || d->count <= 0 || !d->items)
        return;
    // Each skipped item moves on to the next at once; once round the list is the most one step
    // tries, so a playlist of which nothing can start now (only animations and game items
    // while a menu is open) waits for the next step.
    for (int32_t attempt = 0; attempt <= d->count; attempt++) {
        HL_DEMOS_ITEM *it = current(d);
        const uint32_t now = plat_tick_count();
        // The unsigned subtraction survives a wrap of the tick count: a start of 0xFFFFFFF0 and a
        // now of 0x10 give 32. A missing item is due at once.
        const bool due = d->start_state != HL_DEMOS_RUNNING || !it ||
                         int64_t(uint32_t(now - d->start)) > int64_t(it->time);
        if (due) {
            // Before the first step there is nothing to end, and advancing here would skip the
            // first item.
            if (d->start_state != HL_DEMOS_NONE)
                end_item(d, true, false);
            if (!start_item(d, flags))
                continue;
        }
        if (draw_item(d))
            return;
        // Makes the finished animation due, so the next pass ends it and starts its successor in
        // the same step.
        d->start_state = HL_DEMOS_END_NEXT;
    }
}

void hl_demos_stop(HL_DEMOS *d, int32_t flags) {
    if (!d)
        return;
    hl_dsp_update();
    // Bit 0 asks for a resume. Stopping left the position on the interrupted item, so marking that
    // item as ended makes the step carry on with the one after it; a playlist that was never
    // stepped begins at its first item.
    if (flags & 1) {
        d->active = 1;
        if (cfg() && cfg()->resumed)
            cfg()->resumed();
        if (d->music)
            hl_demos_music_start(d, d->music);
        if (d->start_state != HL_DEMOS_NONE)
            d->start_state = HL_DEMOS_END_NEXT;
        hl_demos_step(d, flags);
        return;
    }
    if (d->music)
        hl_demos_music_stop(d);
    end_item(d, false, true);
    d->active = 0;
    if (cfg() && cfg()->stopped)
        cfg()->stopped(d, flags);
}

void hl_demos_music_start(HL_DEMOS *d, const char *file) {
    if (!d || !file || !*file || !cfg())
        return;
    HL_DEMOS_CONFIG *c = cfg();
    // Whatever track the configuration's slot holds is stopped and unloaded before the new one is
    // loaded, even if this playlist did not start it.
    if (c->music_slot && *c->music_slot) {
        if (c->music_stop)
            c->music_stop(*c->music_slot);
        if (c->music_unload)
            c->music_unload(*c->music_slot);
        *c->music_slot = 0;
    }
    const int32_t slot = c->music_load ? c->music_load(file) : 0;
    if (slot && c->music_start)
        c->music_start(slot);
    // A failed load stores 0, which hl_demos_music_stop reads as nothing to stop.
    d->music_slot = slot;
    if (c->music_slot)
        *c->music_slot = slot;
}

void hl_demos_music_stop(HL_DEMOS *d) {
    if (!d || !d->music_slot)
        return;
    HL_DEMOS_CONFIG *c = cfg();
    if (c && c->music_stop)
        c->music_stop(d->music_slot);
    if (c && c->music_unload)
        c->music_unload(d->music_slot);
    d->music_slot = 0;
    if (c && c->music_slot)
        *c->music_slot = 0;
}

int32_t hl_demos_anim_open(HL_DEMOS *d) {
    if (!d)
        return 0;
    // State 0 is closed or finished, 1 playing and 2 ended by a key. It is cleared first so that a
    // failed open returns 0.
    d->animation_state = 0;
    HL_DEMOS_ITEM *it = current(d);
    if (it && anim_open(&d->animation, it->argument, ANIM_FLC)) {
        d->animation_state = 1;
        anim_clear(&d->animation);
        if (screen())
            anim_draw(&d->animation, screen(), 2);
    }
    return d->animation_state;
}

void hl_demos_anim_step(HL_DEMOS *d) {
    if (!d)
        return;
    ANIM *a = &d->animation;
    HL_BITMAP *s = screen();
    // One frame a step at most: every step draws the frame into the frame being built.
    if (d->animation_state == 1 && a->frame < a->frame_count) {
        anim_next_frame(a, 0);
        if (a->palette_changed) {
            hl_pal_set(a->palette);
            a->palette_changed = 0;
        }
        if (s)
            anim_draw(a, s, 2);
        return;
    }
    if (d->animation_state == 1 && a->palette) {
        // After the last frame the picture fades to black, one step each frame.
        static const uint8_t black[3] = {0, 0, 0};
        // A nonzero answer keeps the animation going for another step; on zero the code falls
        // through to the end below.
        if (hl_pal_fade_step(a->palette, 10, 236, black, 10)) {
            hl_pal_set(a->palette);
            if (s)
                anim_draw(a, s, 2);
            return;
        }
    }
    // Reached after the fade, when there is no palette to fade, or at once after a key. The
    // cleared picture is drawn before state 0 tells draw_item that it is over.
    anim_clear(a);
    if (s)
        anim_draw(a, s, 2);
    d->animation_state = 0;
}

void hl_demos_anim_close(HL_DEMOS *d) {
    if (!d)
        return;
    anim_close(&d->animation);
    if (HL_BITMAP *s = screen())
        hl_bit_fill(s, nullptr, 0);
    // hl_demos_anim_step may have installed the animation's own palette, so the configured one is
    // put back for what is drawn next.
    if (cfg() && cfg()->palette)
        hl_pal_set(cfg()->palette);
}
