// The front end: the nine game menus and their two callbacks, the player's key bindings, the
// help page, the About box, the language selection screen and the per-language files.
#pragma once
#include <cstdint>

#include "hl_bitmap.h"

struct HL_MENU;
struct HL_MENU_LINE;
struct HL_FONT;
struct HL_PLAYER_INPUT;

#define GAME_MENU_COUNT 9
enum : int32_t {
    GAME_MENU_MAIN = 0,
    GAME_MENU_SETUP = 1,
    GAME_MENU_OPTIONS = 2,
    GAME_MENU_QUIT = 3,
    GAME_MENU_HIGHSCORES = 4,
    GAME_MENU_QUIT_GAME = 5,
    GAME_MENU_BOARD = 6,
    GAME_MENU_LEVEL = 7,
    GAME_MENU_HELP = 8,
};
extern const char *const game_menu_names[GAME_MENU_COUNT];
HL_MENU *game_menu(int32_t k);
extern int32_t game_current_menu;
// 1 while the current menu is open.
int game_menu_is_open(void);
void game_menu_open(int32_t k);

void game_menus_load(const char *file);
void game_menus_free(void);
void game_menu_item_text(HL_MENU_LINE *line);
void game_menu_action(int32_t value, int32_t code, HL_MENU_LINE *line);

// The game's one player; its ten action bytes are game_actions.
HL_PLAYER_INPUT *game_player(void);
int game_key_bindings_set(void);
int game_select_released(void);
int game_help_page_open(void);

// The help page.
struct GAME_TEXT_PAGE {
    int32_t state; // 1 open, 2 drawn at least once
    HL_BITMAP background;
    HL_FONT *font;
    int16_t text_x, text_y;
    uint32_t reopen_time;
    int32_t timeout;
    int32_t line_count;
    char **lines;
    HL_RECT area;
};
extern GAME_TEXT_PAGE game_help_page;
extern char game_help_file[256];
// The most lines a page reads.
#define GAME_TEXT_PAGE_LINES_MAX 200

int game_text_page_open(GAME_TEXT_PAGE *page, const char *file);
void game_text_page_release(GAME_TEXT_PAGE *page);
void game_text_page_paint(GAME_TEXT_PAGE *page, HL_BITMAP *target, HL_FONT *font);
void game_text_page_close(GAME_TEXT_PAGE *page);
void game_text_page_draw(GAME_TEXT_PAGE *page, HL_BITMAP *target);
int32_t game_text_page_ensure(GAME_TEXT_PAGE *page, const char *file);
int game_text_page_is_open(void);

// Readers of one string-file key, their arguments in one record.
struct GAME_INI_STRING {
    const char *section;
    const char *key;
    char *buffer;
    int32_t size;
    const char *file;
};
struct GAME_INI_INT {
    const char *section;
    const char *key;
    int32_t *out;
    const char *file;
};
int32_t game_ini_get_string(const GAME_INI_STRING *r);
int32_t game_ini_get_int(const GAME_INI_INT *r);
char *game_string_dup(const char *s);

// Per-language files and the language screen.
void game_language_texts_load(void);
void read_languages(void);
void game_language_screen(void);
void game_language_list_free(void);
// The current language's abbreviation ("EN" when there is none).
const char *game_language_abbreviation(void);

// The About box: the seven texts of the language's AboutBox section, in a modal box.
#define GAME_ABOUT_TEXTS 7
#define GAME_ABOUT_TEXT_SIZE 81
struct GAME_ABOUT {
    char caption[GAME_ABOUT_TEXT_SIZE];
    char items[GAME_ABOUT_TEXTS][GAME_ABOUT_TEXT_SIZE]; // items 101 to 107
};
void game_about_texts(GAME_ABOUT *out);
void game_about_box(void);
