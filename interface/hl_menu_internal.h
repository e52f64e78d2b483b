// State and helpers shared by the menu module's files.
#pragma once
#include <cstdint>

#include "hl_error.h"
#include "hl_menu.h"

struct HL_MENU_STATE {
    HL_MENU_CONFIG *config;
    int32_t module; // -1 until registered
    char detail[HL_ERROR_TEXT_SIZE];
};
HL_MENU_STATE &hl_menu_state(void);

bool hl_menu_reporting(void);
void hl_menu_raise(int32_t code, const char *detail = nullptr);
void hl_menu_raisef(int32_t code, const char *format, ...) __attribute__((format(printf, 2, 3)));
