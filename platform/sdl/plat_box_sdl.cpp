#include "plat_sys.h"

#include <SDL.h>

// A box has the buttons its type asks for; the answer is the pressed button's id.
int plat_message_box(const char *text, const char *caption, uint32_t type) {
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    switch (type & 0xF) {
    case PLAT_MB_OKCANCEL:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDOK, "OK"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDCANCEL, "Cancel"};
        count = 2;
        break;
    case PLAT_MB_YESNO:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, PLAT_IDNO, "No"};
        count = 2;
        break;
    default:
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                      PLAT_IDOK, "OK"};
        count = 1;
        break;
    }
    uint32_t flags = SDL_MESSAGEBOX_INFORMATION;
    uint32_t icon = type & 0xF0;
    if (icon == PLAT_MB_ICONERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == PLAT_MB_ICONEXCLAMATION)
        flags = SDL_MESSAGEBOX_WARNING;
    SDL_MessageBoxData data{flags, nullptr, caption ? caption : "", text ? text : "",
                            count, buttons, nullptr};
    int pressed = PLAT_IDOK;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // No display to show it on: the text still reaches the user on the terminal.
        fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return buttons[0].buttonid;
    }
    return pressed;
}
