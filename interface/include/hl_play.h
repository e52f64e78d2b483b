// The player module: each player's bindings turn the input module's control states into the
// ten action bytes of the game's player record, once per pass right after hl_inp_poll.
//
// Every action can be bound, in each of five configurations, to one keyboard, one mouse and
// one joystick control; the first enabled configuration that gives a non-zero result decides
// the action, the OR of its three bound state bytes.
#pragma once
#include <cstdint>

#include "hl_error.h"

enum : int32_t {
    HL_PLAY_ACTIONS = 10,
    HL_PLAY_SOURCES = 3, // keyboard, mouse, joystick
    HL_PLAY_CONFIGS = 5,
};

// The game's player record (the game owns it; hl_play_add zeroes it).
struct HL_PLAYER_INPUT {
    uint8_t action[HL_PLAY_ACTIONS]; // 0 inactive; 0x80 key or button, 1-128 a direction
    uint8_t joystick[40];            // the player's joystick states, codes 500-539
};

struct HL_PLAYER {
    int32_t id; // 0, 1, 2 ... in the order added; also the number of the player's joystick
    uint8_t enabled[HL_PLAY_CONFIGS];
    const uint8_t *binding[HL_PLAY_ACTIONS][HL_PLAY_SOURCES][HL_PLAY_CONFIGS];
    const uint8_t *joystick; // the 40 state bytes of the player's joystick
    HL_PLAYER_INPUT *input;
};

// hl_play_setup_record's ten codes.
struct HL_PLAY_CODES {
    int16_t code[HL_PLAY_ACTIONS];
};

// Module "Player" (3 is never raised).
extern const char *const hl_play_messages[];
enum : int32_t {
    HL_PLAY_ERR_NULL = 0,
    HL_PLAY_ERR_NOT_REGISTERED = 1,
    HL_PLAY_ERR_NO_CONTROL = 2,
    HL_PLAY_ERR_CONFIG = 4,
};

int32_t hl_play_init(HL_MODULE_CONFIG *config);
int32_t hl_play_add(HL_PLAYER_INPUT *input);
// Enables the configuration (1-5) and binds action a to code c[a] in it (-1 keeps it).
int32_t hl_play_setup(HL_PLAYER_INPUT *input, int32_t configuration, int32_t c0, int32_t c1,
                      int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6, int32_t c7,
                      int32_t c8, int32_t c9);
// As hl_play_setup; -2, -3, -4 bind that action's keyboard, mouse or joystick source to a
// state that is never set.
int32_t hl_play_setup_record(HL_PLAYER_INPUT *input, const HL_PLAY_CODES *codes,
                             int32_t configuration);
int32_t hl_play_update(void);
int32_t hl_play_remove(HL_PLAYER_INPUT *input);
void hl_play_remove_all(void);
const uint8_t *hl_play_control(int32_t code, int32_t player_id);
int32_t hl_play_control_kind(int32_t code); // 0 keyboard, 400 mouse, 500 joystick
