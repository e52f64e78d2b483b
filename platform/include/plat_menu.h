// The window menu: an in-memory model of menus, sub-menus and items that the program edits
// as it would a native menu bar. It is never drawn (the game runs full screen); an item's
// command reaches the window procedure as WM_COMMAND through plat_menu_invoke.
//
// Menus are numbers (0 for none). Items are addressed by position or by command id; a search
// by command id also looks inside sub-menus. Menu templates are registered per name and
// language, in place of the menu resources of the program's executable.
#pragma once
#include "plat_window.h"

#include <cstdint>

typedef uint32_t plat_menu_t;

inline constexpr uint32_t PLAT_MF_STRING = 0x0000;
inline constexpr uint32_t PLAT_MF_BYCOMMAND = 0x0000;
inline constexpr uint32_t PLAT_MF_UNCHECKED = 0x0000;
inline constexpr uint32_t PLAT_MF_ENABLED = 0x0000;
inline constexpr uint32_t PLAT_MF_GRAYED = 0x0001;
inline constexpr uint32_t PLAT_MF_DISABLED = 0x0002;
inline constexpr uint32_t PLAT_MF_CHECKED = 0x0008;
inline constexpr uint32_t PLAT_MF_POPUP = 0x0010; // the id argument is a sub-menu
inline constexpr uint32_t PLAT_MF_BYPOSITION = 0x0400;
inline constexpr uint32_t PLAT_MF_SEPARATOR = 0x0800;

plat_menu_t plat_menu_create(void);
// Destroys the menu and its sub-menus (a menu attached to a window is detached first).
int plat_menu_destroy(plat_menu_t m);
int plat_menu_exists(plat_menu_t m);

// Appends or inserts (before position pos; -1 appends) an item. flags: PLAT_MF_SEPARATOR,
// PLAT_MF_POPUP (id is a plat_menu_t that the new item then owns), PLAT_MF_GRAYED,
// PLAT_MF_DISABLED, PLAT_MF_CHECKED. 1 on success.
int plat_menu_append(plat_menu_t m, uint32_t flags, uintptr_t id, const char *text);
int plat_menu_insert(plat_menu_t m, int pos, uint32_t flags, uintptr_t id, const char *text);
// Removes an item; a sub-menu is only detached (RemoveMenu) or also destroyed (DeleteMenu).
int plat_menu_remove(plat_menu_t m, uint32_t item, uint32_t flags);
int plat_menu_delete(plat_menu_t m, uint32_t item, uint32_t flags);
// Replaces an item's flags, id and text (ModifyMenu).
int plat_menu_modify(plat_menu_t m, uint32_t item, uint32_t flags, uintptr_t id, const char *text);

int plat_menu_item_count(plat_menu_t m); // -1 for no menu
plat_menu_t plat_menu_submenu(plat_menu_t m, int pos);
// The command id at a position; -1 for a sub-menu, a separator or no item.
int32_t plat_menu_item_id(plat_menu_t m, int pos);
// Copies the item's text (cut to fit); its length, or -1 when there is no such item.
int plat_menu_item_text(plat_menu_t m, uint32_t item, uint32_t flags, char *out, int size);
// The item's state bits (PLAT_MF_GRAYED, _DISABLED, _CHECKED, _POPUP, _SEPARATOR), or -1.
int32_t plat_menu_item_state(plat_menu_t m, uint32_t item, uint32_t flags);
// CheckMenuItem and EnableMenuItem: the previous check or enable state, or -1 without item.
int32_t plat_menu_check(plat_menu_t m, uint32_t item, uint32_t flags);
int32_t plat_menu_enable(plat_menu_t m, uint32_t item, uint32_t flags);

// The window's menu bar: attaching a menu replaces the previous one, which is not destroyed.
plat_menu_t plat_window_menu(plat_window_t w);
int plat_window_set_menu(plat_window_t w, plat_menu_t m);
void plat_window_draw_menu_bar(plat_window_t w); // nothing to draw; kept for the callers

// Chooses the item with that command id from the window's menu: when it exists, enabled,
// WM_COMMAND(id) is queued for the window. 1 when queued.
int plat_menu_invoke(plat_window_t w, uint32_t id);

// Menu templates, one per (name, language id), written as text:
//   POPUP "&Game"
//     MENUITEM "&Back to Game", 40004
//     MENUITEM SEPARATOR
//     MENUITEM "Item", 40010, GRAYED, CHECKED
//   END
// Tabs in item texts are written \t. 1 when the text parsed; the template replaces an earlier
// one of the same name and language.
int plat_menu_template_add(const char *name, uint16_t langid, const char *text);
// The language ids registered for a name, in registration order; returns the number found.
int plat_menu_template_languages(const char *name, uint16_t *out, int max);
// Builds a new menu bar from a template; 0 when none is registered for that name and language.
plat_menu_t plat_menu_template_load(const char *name, uint16_t langid);
void plat_menu_templates_clear(void);
