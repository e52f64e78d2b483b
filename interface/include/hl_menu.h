// File-defined menus: a menu is one section of a string file listing its lines, their kinds,
// the values they report and their texts. The module lays a menu out on the virtual screen,
// draws it with a bitmap font and turns input codes into cursor moves and reports. It knows
// nothing of the game: the draw callback may choose a line's option or rewrite its text just
// before it is drawn, and the notify callback receives the values of 1000 and up of the lines
// the player acts on.
//
// Menu file keys (section [name]; NN and MM are two-digit numbers 01, 02, ...):
//   NumLines or NbLines   number of lines, 1 to 99 (required)
//   Position              "x,y,w,h": x, y > 0 percent of the screen, <= 0 pixels (negated);
//                         w, h percent (default 25,25,50,50)
//   Timeout (10000 ms), Delay (500 ms), Transparency (50 %), Space (10000 px: set it),
//   Default (1-based line with the cursor first), Escape (value of Escape and time-out, 1)
//   Type_NN               kind 1 static, 2 rewritten text, 4 item, 8 option list, 64 option
//                         list shown only, 128 rewritten item; plus flags 0x10 hardware 3D only,
//                         0x20 not with hardware 3D, 0x100 hidden when the window mode is
//                         forced, 0x200 hidden when the virtual size is fixed
//   NumOptions_NN or NbOptions_NN (kinds 8 and 64, 1 to 99), Value_NN, Notif_NN (2 select,
//   4 up, 8 down, 16 left, 32 right), Font_NN (1 proportional), Align_NN (1 centre, 2 left,
//   3 right, 4 full width), Line_NN (one option) or Line_NN_MM (option MM)
//
// Window thread only.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"
#include "hl_error.h"

struct HL_FONT;

struct HL_MENU_CONFIG {
    int32_t report; // non-zero: errors are shown and allocations named
    int32_t screen_width;
    int32_t screen_height; // what Position percentages refer to (640 x 480)
};

// One text of a line. A rewrite (kinds 2 and 128) may hold at most `length` characters: use
// hl_menu_text_set, which cuts a longer text.
struct HL_MENU_TEXT {
    int32_t length; // the length at load
    HL_RECT rect;   // layout rectangle, registered in the resize list
    char *text;     // length + 1 bytes, in the same allocation
};

struct HL_MENU_LINE {
    int32_t type;  // kind | flag bits
    int32_t value; // reported to the notify callback (0 for kinds without one)
    int32_t font;  // 1 proportional, else fixed
    int32_t align; // 1 centre, 2 left, 3 right, 4 full width
    int32_t notif; // input codes that report the value
    int32_t option_count;
    int32_t current_option; // chosen by the draw callback; 0 at load
    HL_MENU_TEXT **texts;   // option_count entries, null for a missing text
};

typedef void (*HL_MENU_DRAW_CB)(HL_MENU_LINE *line);
typedef void (*HL_MENU_NOTIFY_CB)(int32_t value, int32_t code, HL_MENU_LINE *line);

struct HL_MENU {
    char *name;
    int16_t pos_x, pos_y, pos_w, pos_h; // Position as read
    HL_RECT rect;                       // in pixels, registered in the resize list
    int32_t timeout;
    int32_t delay;
    int32_t transparency;
    uint32_t last_input; // system tick count of the last accepted input
    int32_t escape;
    int32_t active;
    HL_MENU_DRAW_CB draw;
    HL_MENU_NOTIFY_CB notify;
    int32_t space;
    int32_t line_count;
    int32_t default_line; // 0-based, -1 none
    int32_t current;      // 0-based, -1 none
    HL_MENU_LINE **lines; // null entries for lines that failed to load
};

struct HL_MENU_CURSOR {
    HL_BITMAP *picture; // may be null
    HL_RECT *source;    // its source rectangle (null: all of it)
    uint8_t colour;     // highlight box colour (palette index)
};

// Line kinds and flag bits.
enum : int32_t {
    HL_MENU_STATIC = 1,
    HL_MENU_VARIABLE = 2,
    HL_MENU_ITEM = 4,
    HL_MENU_LIST = 8,
    HL_MENU_LIST_SHOWN = 64,
    HL_MENU_ITEM_VARIABLE = 128,
    HL_MENU_HARDWARE_3D_ONLY = 0x10,
    HL_MENU_NOT_HARDWARE_3D = 0x20,
    HL_MENU_HIDE_FORCED_WINDOW = 0x100,
    HL_MENU_HIDE_FIXED_SIZE = 0x200,
};

// Input codes.
enum : int32_t {
    HL_MENU_INPUT_NONE = 0,
    HL_MENU_INPUT_ESCAPE = 1,
    HL_MENU_INPUT_SELECT = 2,
    HL_MENU_INPUT_UP = 4,
    HL_MENU_INPUT_DOWN = 8,
    HL_MENU_INPUT_LEFT = 16,
    HL_MENU_INPUT_RIGHT = 32,
};

// Draw flags.
enum : int32_t {
    HL_MENU_DRAW_BOX = 2,
    HL_MENU_DRAW_CURSOR_LEFT = 4,
    HL_MENU_DRAW_CURSOR_RIGHT = 8,
    HL_MENU_DRAW_TRANSLUCENT = 0x40,
};

// Codes of the module "Menu".
enum : int32_t {
    HL_MENU_ERR_POINTER = 0,
    HL_MENU_ERR_FILE = 1,
    HL_MENU_ERR_FORMAT = 2,
    HL_MENU_ERR_MEMORY = 3,
    HL_MENU_ERR_POSITION = 4,
    HL_MENU_ERR_LINE = 5,
    HL_MENU_ERR_SIZE = 6,
    HL_MENU_ERR_TOO_LONG = 7,
};
extern const char *const hl_menu_messages[];

int hl_menu_init(HL_MENU_CONFIG *config);
// Loads and lays out the menu of section in file (flags bit 0: proportional layout): 1 or 0.
int hl_menu_load(HL_MENU *menu, const char *file, const char *section, HL_MENU_DRAW_CB draw,
                 HL_MENU_NOTIFY_CB notify, HL_FONT *font, int32_t flags);
// The same from a menu file's text in memory; name is used in messages.
int hl_menu_load_text(HL_MENU *menu, const char *text, int32_t size, const char *name,
                      const char *section, HL_MENU_DRAW_CB draw, HL_MENU_NOTIFY_CB notify,
                      HL_FONT *font, int32_t flags);
// Reads the keys of line row (0-based) into menu->lines[row]: 1 or 0.
int hl_menu_line_load(HL_MENU *menu, int32_t row, const char *file, const char *section);
void hl_menu_layout_proportional(HL_MENU *menu, HL_FONT *font);
void hl_menu_layout_fixed(HL_MENU *menu, HL_FONT *font);
int hl_menu_line_free(HL_MENU_LINE *line);
int hl_menu_free(HL_MENU *menu);
// Chooses the first current line if there is none, opens (bit 0 set) or closes, stamps the
// input time.
void hl_menu_start(HL_MENU *menu, int32_t open);
// Acts on one input code: 1 when the input was taken, else 0.
int hl_menu_input(HL_MENU *menu, int32_t code);
void hl_menu_draw(HL_MENU *menu, HL_FONT *font, HL_BITMAP *target, HL_MENU_CURSOR *cursor,
                  int32_t flags);
// Rewrites a text in place, cut to its length at load: 1, or 0 when it was cut (Menu error 7)
// or there is no text.
int hl_menu_text_set(HL_MENU_TEXT *text, const char *value);
// The line's text at its current option, or null (no line, an option out of range, no text).
HL_MENU_TEXT *hl_menu_line_text(HL_MENU_LINE *line);
