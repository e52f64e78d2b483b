// The game's frame and its on-screen texts: the board seen through the cell engine, the landing
// shake, the next-piece preview, the per-language messages and, in the attract mode, the credits.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"

struct HL_FONT;

// One on-screen message of the messages file.
struct GAME_MESSAGE {
    char *text;    // the text shown
    char *format;  // a format with one conversion, or null
    HL_RECT rect;  // screen pixels, in the resize list
    int32_t flags; // print flags: 268 for Font 1, else 260
};

// count entries, 1 to count; an entry is null when its section is missing.
struct GAME_MESSAGE_LIST {
    int32_t count;
    GAME_MESSAGE **entries; // count + 1 slots, [0] unused
};

// The most messages a file may list (its keys are Message_01 to Message_99).
#define GAME_MESSAGES_MAX 99
// A formatted message is cut to this many bytes with its NUL.
#define GAME_MESSAGE_TEXT_MAX 256

// The credits: up to 128 lines of 49 characters.
#define GAME_CREDITS_LINES 128
#define GAME_CREDITS_LINE_SIZE 50
struct GAME_CREDITS {
    char lines[GAME_CREDITS_LINES][GAME_CREDITS_LINE_SIZE];
    int32_t count;
    int32_t current;
    int32_t timer;           // 75 at load
    uint32_t last_decrement; // tick count of the last timer step
    int32_t loaded;
    HL_RECT rect; // (100, 160, 460, 50), in the resize list while the game is set up
};
extern GAME_CREDITS game_credits;

// The messages in force (null: none), the main font and the screen bitmap every text goes to.
extern GAME_MESSAGE_LIST *game_messages;
extern HL_FONT game_main_font;
extern HL_BITMAP game_screen;
// The option Background: the level's background is drawn behind the world.
extern int32_t game_option_background;
// A frame was asked for by a resize before it could be drawn.
extern int32_t game_redraw_pending;

GAME_MESSAGE_LIST *game_messages_load(const char *file);
void game_messages_free(GAME_MESSAGE_LIST *list);
void game_message_show(GAME_MESSAGE_LIST *list, int32_t n);
// 1 when format has exactly one conversion and it is of the kind given ('d' an int, 's' a
// string), so that it can be filled with the message's value; flags, width and precision are
// allowed, '*' and "%n" are not.
int game_format_fits(const char *format, char kind);

void game_credits_read(const char *file);
void game_credits_forget(void);

// One game frame into the screen; nothing before a level is loaded.
void game_frame(void);
void game_display_changed(void);
void game_present_frame(void);
