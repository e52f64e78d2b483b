// Players and their bindings.
#include "hl_play.h"

#include "hl_inp.h"
#include "hl_list.h"
#include "hl_mem.h"

#include <cstring>

// Merges keyboard, mouse and joystick state into one value per action for each player. hl_play_add
// stores pointers to state bytes for every action, the setup calls swap single pointers, and
// hl_play_update reads through them into the caller's input record. The player blocks belong to
// the shared list, but the input records stay with the caller and have to outlive their
// registration. hl_play_init comes first, since without the list no player can be added or
// updated.
const char *const hl_play_messages[] = {
    "Passed a NULL player",
    "Tried to remove a player never registered",
    "Trying to assign control that doesn't exist",
    " ",
    "Trying to assign a configuration out of limit in hl_play_setup",
    nullptr,
};

namespace {
struct PlayState {
    HL_MODULE_CONFIG *config = nullptr;
    int32_t id = -1;
    HL_LIST *players = nullptr;
    // Only counts up, so removing a player does not make its number available again.
    int32_t next_id = 0;
};
PlayState g_play;

void raise(int32_t code) {
    hl_error_raise(g_play.id, code, g_play.config);
}

// Gives the middle index of the binding table: 0 for keyboard, 1 for mouse and 2 for joystick.
int source_of(int32_t code) {
    switch (hl_play_control_kind(code)) {
    case 0:
        return 0;
    case 400:
        return 1;
    default:
        return 2;
    }
}

// hl_play_control_kind returns 0 both for a keyboard code and for an unknown one, so validity
// needs this separate test.
bool is_control(int32_t code) {
    return (code >= 0 && code < HL_INP_KEYS) ||
           (code >= HL_INP_MOUSE_FIRST && code < HL_INP_MOUSE_FIRST + HL_INP_DEVICE_CODES) ||
           (code >= HL_INP_JOY_FIRST && code < HL_INP_JOY_FIRST + HL_INP_DEVICE_CODES);
}

// A state that is never set: keyboard code 0.
const uint8_t *never() {
    return hl_inp_state_ref(0, 0);
}

// Applies f to every player bound to the record; false when there is none.
template <typename F> bool each_player_of(HL_PLAYER_INPUT *input, F f) {
    // One record can be registered more than once, so the walk goes on after the first match.
    bool found = false;
    if (!g_play.players)
        return false;
    for (HL_LIST_NODE *n = g_play.players->head; n; n = n->next) {
        auto *p = static_cast<HL_PLAYER *>(n->data);
        if (p->input == input) {
            found = true;
            f(p);
        }
    }
    return found;
}

// Replaces only the slot of the code's own device, so a new key leaves the mouse and joystick
// bindings of that action alone. An unknown code is reported and changes nothing.
void bind(HL_PLAYER *p, int a, int32_t code, int c) {
    const uint8_t *ref = hl_play_control(code, p->id);
    if (ref)
        p->binding[a][source_of(code)][c] = ref;
}
} // namespace

int32_t hl_play_init(HL_MODULE_CONFIG *config) {
    if (!config)
        return 0;
    // Everything starts afresh, including the player numbers, which begin at 0 again.
    g_play = PlayState();
    g_play.config = config;
    g_play.id = hl_error_register("Player", hl_play_messages);
    if (!hl_list_create(&g_play.players))
        return 0;
    return 1;
}

int32_t hl_play_control_kind(int32_t code) {
    if (code >= 0 && code < HL_INP_KEYS)
        return 0;
    if (code >= HL_INP_MOUSE_FIRST && code < HL_INP_MOUSE_FIRST + HL_INP_DEVICE_CODES)
        return 400;
    if (code >= HL_INP_JOY_FIRST && code < HL_INP_JOY_FIRST + HL_INP_DEVICE_CODES)
        return 500;
    raise(HL_PLAY_ERR_NO_CONTROL);
    return 0;
}

const uint8_t *hl_play_control(int32_t code, int32_t player_id) {
    if (!is_control(code)) {
        raise(HL_PLAY_ERR_NO_CONTROL);
        return nullptr;
    }
    const uint8_t *ref = hl_inp_state_ref(code, player_id);
    if (!ref) // a joystick code of a player past the 16 joysticks: never set
        return never();
    return ref;
}

// Clears the caller's record and registers a player for it with the default bindings. Without a
// list, or when memory runs out, it returns 0.
int32_t hl_play_add(HL_PLAYER_INPUT *input) {
    if (!input) {
        raise(HL_PLAY_ERR_NULL);
        return 0;
    }
    if (!g_play.players)
        return 0;
    memset(input, 0, sizeof *input);
    auto *p = static_cast<HL_PLAYER *>(hl_mem_malloc(int32_t(sizeof(HL_PLAYER))));
    if (!p)
        return 0;
    memset(p, 0, sizeof *p);
    p->id = g_play.next_id;
    p->input = input;
    // Only the first configuration is active at the start; the setup calls turn on the others.
    p->enabled[0] = 1;
    const uint8_t *joy = hl_inp_joy_states(p->id);
    p->joystick = joy;
    const bool swapped = hl_inp_mouse_swapped() != 0;
    static const int32_t keys[HL_PLAY_ACTIONS] = {200, 208, 203, 205, 23, 24, 57, 28, 28, 1};
    // Not static like the other tables, because the button order depends on the swap setting read
    // in this call. A player keeps the order it was added with.
    const int32_t mouse[HL_PLAY_ACTIONS] = {
        400, 401, 402, 403, 404, 405, swapped ? 409 : 408, swapped ? 408 : 409, 28, 1};
    static const int32_t joys[HL_PLAY_ACTIONS] = {500, 501, 502, 503, 504, 505, 508, 509, 28, 1};
    // All configurations get the defaults, also those not enabled yet. A later setup that leaves
    // some actions out therefore still finds working bindings for them.
    for (int a = 0; a < HL_PLAY_ACTIONS; a++)
        for (int c = 0; c < HL_PLAY_CONFIGS; c++) {
            p->binding[a][0][c] = hl_play_control(keys[a], p->id);
            // Only the first player has the mouse.
            p->binding[a][1][c] = p->id == 0 ? hl_play_control(mouse[a], p->id) : never();
            p->binding[a][2][c] = hl_play_control(joys[a], p->id);
        }
    if (!hl_list_append(g_play.players, p)) {
        hl_mem_free(p);
        return 0;
    }
    // The number is used up only once the player is in the list, so a failed add does not skip
    // one.
    g_play.next_id++;
    return 1;
}

// Configurations count from 1 here and from 0 in the tables. A code of -1 keeps the present
// binding, and the other configurations stay as they are.
int32_t hl_play_setup(HL_PLAYER_INPUT *input, int32_t configuration, int32_t c0, int32_t c1,
                      int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6, int32_t c7,
                      int32_t c8, int32_t c9) {
    if (configuration < 1 || configuration > HL_PLAY_CONFIGS) {
        raise(HL_PLAY_ERR_CONFIG);
        return 0;
    }
    if (!input) {
        raise(HL_PLAY_ERR_NULL);
        return 0;
    }
    const int32_t codes[HL_PLAY_ACTIONS] = {c0, c1, c2, c3, c4, c5, c6, c7, c8, c9};
    const int c = configuration - 1;
    const bool found = each_player_of(input, [&](HL_PLAYER *p) {
        p->enabled[c] = 1;
        for (int a = 0; a < HL_PLAY_ACTIONS; a++)
            if (codes[a] != -1)
                bind(p, a, codes[a], c);
    });
    if (!found) {
        raise(HL_PLAY_ERR_NOT_REGISTERED);
        return 0;
    }
    return 1;
}

// Works like hl_play_setup but can also take a device off an action. Codes -2, -3 and -4 silence
// keyboard, mouse and joystick; -1 and anything below -4 leave the binding alone.
int32_t hl_play_setup_record(HL_PLAYER_INPUT *input, const HL_PLAY_CODES *codes,
                             int32_t configuration) {
    if (configuration < 1 || configuration > HL_PLAY_CONFIGS) {
        raise(HL_PLAY_ERR_CONFIG);
        return 0;
    }
    if (!input || !codes) {
        raise(HL_PLAY_ERR_NULL);
        return 0;
    }
    const int c = configuration - 1;
    const bool found = each_player_of(input, [&](HL_PLAYER *p) {
        p->enabled[c] = 1;
        for (int a = 0; a < HL_PLAY_ACTIONS; a++) {
            const int32_t code = codes->code[a];
            if (code >= 0)
                bind(p, a, code, c);
            else if (code >= -4 && code <= -2)
                p->binding[a][-code - 2][c] = never();
        }
    });
    if (!found) {
        raise(HL_PLAY_ERR_NOT_REGISTERED);
        return 0;
    }
    return 1;
}

// Refreshes the input record of every player from the bound state bytes. The return value is 0
// with or without players, so it tells the caller nothing.
int32_t hl_play_update(void) {
    if (!g_play.players)
        return 0;
    for (HL_LIST_NODE *n = g_play.players->head; n; n = n->next) {
        auto *p = static_cast<HL_PLAYER *>(n->data);
        if (p->joystick)
            memcpy(p->input->joystick, p->joystick, sizeof p->input->joystick);
        else
            memset(p->input->joystick, 0, sizeof p->input->joystick);
        for (int a = 0; a < HL_PLAY_ACTIONS; a++) {
            uint8_t v = 0;
            // Within a configuration the devices are combined with OR, so any one of them can
            // trigger the action. The first enabled configuration with a non-zero result ends the
            // search.
            for (int c = 0; c < HL_PLAY_CONFIGS && !v; c++) {
                if (!p->enabled[c])
                    continue;
                for (int src = 0; src < HL_PLAY_SOURCES; src++)
                    if (p->binding[a][src][c])
                        v |= *p->binding[a][src][c];
            }
            p->input->action[a] = v;
        }
    }
    return 0;
}

int32_t hl_play_remove(HL_PLAYER_INPUT *input) {
    if (!input) {
        raise(HL_PLAY_ERR_NULL);
        return 0;
    }
    bool found = false;
    if (g_play.players) {
        HL_LIST_NODE *n = g_play.players->head;
        while (n) {
            auto *p = static_cast<HL_PLAYER *>(n->data);
            // Step on before the removal, since the current node leaves the list with its player.
            n = n->next;
            if (p->input == input) {
                hl_list_remove(g_play.players, p);
                hl_mem_free(p);
                found = true;
            }
        }
    }
    if (!found) {
        raise(HL_PLAY_ERR_NOT_REGISTERED);
        return 0;
    }
    return 1;
}

// Frees the players and then the list, but does not touch the callers' input records. Afterwards
// hl_play_add returns 0 until hl_play_init has made a new list.
void hl_play_remove_all(void) {
    if (!g_play.players)
        return;
    while (void *p = hl_list_pop_front(g_play.players))
        hl_mem_free(p);
    hl_list_destroy(g_play.players);
    g_play.players = nullptr;
}
