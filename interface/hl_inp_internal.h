// The input module's state, shared by its own files only.
#pragma once
#include <cstdint>

#include "hl_inp.h"

struct HL_INP_JOY {
    uint32_t id;      // the platform's device in this slot; 0: the slot is empty
    uint32_t seen_id; // the device last found in the slot (kept out when the check dropped it)
    int32_t axes;     // axes given a range: 2 or 4
};

struct HL_INP_STATE {
    HL_INP_CONFIG *config;
    int32_t id; // the module's error id
    int32_t started;
    int32_t mouse, keyboard; // the devices are set up
    HL_INP_JOY joys[HL_INP_JOY_MAX];
    int32_t joy_count;
    int32_t more_box_shown; // the box about a 17th joystick came once
    int32_t deactivated;
    int32_t swapped; // the system swaps the mouse buttons
    HL_INP_MOUSE raw;
    int32_t paste;            // 0 idle, 1 requested, 2 done
    int32_t mouse_clear_mode; // 1 cleared every poll, 2 added up
    uint8_t keys[HL_INP_KEYS], keys_prev[HL_INP_KEYS];
    uint8_t mouse_st[HL_INP_DEVICE_CODES], mouse_prev[HL_INP_DEVICE_CODES];
    uint8_t joy[HL_INP_JOY_MAX][HL_INP_DEVICE_CODES], joy_prev[HL_INP_JOY_MAX][HL_INP_DEVICE_CODES];
};

HL_INP_STATE *hl_inp_state(void);
void hl_inp_raise(int32_t code);
int32_t hl_inp_joy_read(int32_t joystick);
void hl_inp_joy_drop(int32_t joystick);
void hl_inp_mouse_read(void);
