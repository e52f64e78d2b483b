#include "plat_internal.h"
#include "plat_sys.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Tests and CI runs have nobody to press a button: the box goes to the terminal instead.
bool unattended() {
    const char *t = getenv("VELMO_TEST");
    const char *ci = getenv("CI");
    return (t && *t && *t != '0') || (ci && *ci && *ci != '0' && strcmp(ci, "false") != 0);
}
} // namespace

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
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                          SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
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
    // Owned by the program's main window, so that the window manager keeps it in front of it.
    PlatWin *owner = plat_win_main();
    SDL_Window *parent =
        owner && owner->visible ? static_cast<SDL_Window *>(owner->native) : nullptr;
    SDL_MessageBoxData data{flags,   parent, caption ? caption : "", text ? text : "", count,
                            buttons, nullptr};
    int pressed = PLAT_IDOK;
    // SDL's box runs its own loop on its own connection to the display: the program's queued
    // messages stay queued until it closes.
    if (unattended() || SDL_ShowMessageBox(&data, &pressed) != 0) {
        // No display to show it on: the text still reaches the user on the terminal.
        fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return buttons[0].buttonid;
    }
    return pressed;
}
