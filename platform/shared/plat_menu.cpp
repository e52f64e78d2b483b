// The window menu model and the menu templates.
#include "plat_internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
// Keeps menus as plain data, with numbered handles into a map, and builds them either call by call
// or from template text. A menu hangs in one place at most: its owner field names the menu above
// it, or its window field the window that shows it. The editing calls keep both ends of such a
// link in step. Most calls on an item first go through locate, which finds the menu that really
// holds it. Template text is parsed by the same create and append calls that a program uses, and
// choosing an item posts a command message to the window.
struct Item {
    uint32_t flags = 0; // PLAT_MF_GRAYED | _DISABLED | _CHECKED | _POPUP | _SEPARATOR
    uint32_t id = 0;
    plat_menu_t sub = 0;
    std::string text;
};
// Links are handles rather than pointers, so each is looked up again through get and a menu that
// has gone is simply not found.
struct Menu {
    std::vector<Item> items;
    plat_menu_t owner = 0; // the menu holding this one as a sub-menu
    // The other half of PlatWin::menu; whoever changes one must change the other. It stays 0 while
    // owner is set, since a sub-menu cannot be a window's menu.
    plat_window_t window = 0;
};

// A map keeps its elements in place when others are added or erased, so a pointer from get holds
// until that very menu is erased.
std::map<plat_menu_t, Menu> g_menus;
// Starts at 1 because 0 means "no menu" in the owner, sub and window links.
plat_menu_t g_next_menu = 1;

struct Template {
    std::string name;
    uint16_t langid;
    std::string text;
};
std::vector<Template> g_templates;

// What an item may store of a caller's flags. Lookup flags such as PLAT_MF_BYPOSITION arrive in
// the same argument and are dropped by this mask.
constexpr uint32_t STATE_BITS =
    PLAT_MF_GRAYED | PLAT_MF_DISABLED | PLAT_MF_CHECKED | PLAT_MF_POPUP | PLAT_MF_SEPARATOR;

Menu *get(plat_menu_t m) {
    auto it = g_menus.find(m);
    return it == g_menus.end() ? nullptr : &it->second;
}

// Finds an item by position, or by command id anywhere below the menu.
bool locate(plat_menu_t m, uint32_t item, uint32_t flags, plat_menu_t *where, int *pos) {
    Menu *mm = get(m);
    if (!mm)
        return false;
    if (flags & PLAT_MF_BYPOSITION) {
        if (item >= mm->items.size())
            return false;
        *where = m;
        *pos = int(item);
        return true;
    }
    // The menu's own items are tried before any sub-menu is entered, so with a duplicate id the
    // nearer item wins, even if the sub-menu stands above it. Popups and separators are passed
    // over because their id stays 0 and would match a search for command 0.
    for (size_t i = 0; i < mm->items.size(); i++) {
        const Item &it = mm->items[i];
        if (!(it.flags & (PLAT_MF_POPUP | PLAT_MF_SEPARATOR)) && it.id == item) {
            *where = m;
            *pos = int(i);
            return true;
        }
    }
    for (size_t i = 0; i < mm->items.size(); i++)
        if (mm->items[i].sub && locate(mm->items[i].sub, item, flags, where, pos))
            return true;
    return false;
}

// Fills out only on success. It checks a sub-menu but does not link it: the caller must set the
// sub-menu's owner once the item is in place.
bool make_item(uint32_t flags, uintptr_t id, const char *text, Item *out) {
    Item it;
    it.flags = flags & STATE_BITS;
    if (flags & PLAT_MF_SEPARATOR) {
        // A separator drops every other state bit, and wins if PLAT_MF_POPUP is given too.
        it.flags = PLAT_MF_SEPARATOR;
    } else if (flags & PLAT_MF_POPUP) {
        Menu *sub = get(plat_menu_t(id));
        // A menu that already hangs under another menu or on a window is refused, which keeps it
        // to one place.
        if (!sub || sub->owner || sub->window)
            return false;
        it.sub = plat_menu_t(id);
    } else {
        it.id = uint32_t(id);
    }
    it.text = text ? text : "";
    *out = it;
    return true;
}

// Erases a menu and everything below it, but leaves links from above alone; callers cut those
// first.
void destroy_tree(plat_menu_t m) {
    Menu *mm = get(m);
    if (!mm)
        return;
    // The handles are copied out because the erase below destroys the item list. Erasing before
    // descending also means that a handle met again finds nothing and ends there.
    std::vector<plat_menu_t> subs;
    for (const Item &it : mm->items)
        if (it.sub)
            subs.push_back(it.sub);
    g_menus.erase(m);
    for (plat_menu_t s : subs)
        destroy_tree(s);
}

// ---- template text ----
struct Parser {
    // Points into the caller's text, which must outlive the parser.
    const char *p;
    bool ok = true;

    // Commas count as space, so "Open", 101, GRAYED and the same words without commas read alike.
    // The loop starts over after a // comment, as more space or another comment may follow.
    void skip_space() {
        for (;;) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
                p++;
            if (*p == '/' && p[1] == '/') {
                while (*p && *p != '\n')
                    p++;
                continue;
            }
            return;
        }
    }
    // Takes the keyword only if no letter or digit follows: END is not found in ENDING. On a
    // mismatch just the space before it is consumed, so the next keyword can be tried at the same
    // spot.
    bool word(const char *w) {
        skip_space();
        size_t n = strlen(w);
        if (strncmp(p, w, n) == 0 && !isalnum(static_cast<unsigned char>(p[n]))) {
            p += n;
            return true;
        }
        return false;
    }
    bool quoted(std::string &out) {
        skip_space();
        if (*p != '"')
            return false;
        p++;
        out.clear();
        while (*p && *p != '"') {
            // A backslash takes the next character with it, so \" puts a quote in the text instead
            // of ending it. \t and \n become a tab and a newline; any other character stands for
            // itself.
            if (*p == '\\' && p[1]) {
                p++;
                out += *p == 't' ? '\t' : *p == 'n' ? '\n' : *p;
            } else {
                out += *p;
            }
            p++;
        }
        if (*p != '"')
            return false;
        p++;
        return true;
    }
    bool number(uint32_t &out) {
        skip_space();
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        unsigned long v = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            v = v * 10 + unsigned(*p - '0');
            if (v > 0xFFFFFFFFul)
                return false;
            p++;
        }
        out = uint32_t(v);
        return true;
    }
    // Reads any number of state words in any order and stops, without an error, at the first word
    // that is none of them.
    uint32_t options() {
        uint32_t f = 0;
        for (;;) {
            if (word("GRAYED"))
                f |= PLAT_MF_GRAYED;
            else if (word("INACTIVE") || word("DISABLED"))
                f |= PLAT_MF_DISABLED;
            else if (word("CHECKED"))
                f |= PLAT_MF_CHECKED;
            else
                return f;
        }
    }
    // Items up to END (or the end of the text at the top level) into menu m.
    bool items(plat_menu_t m, int depth) {
        // Bounds the recursion, so deeply nested text is refused instead of using up the stack.
        if (depth > 16)
            return false;
        for (;;) {
            skip_space();
            // Running out of text is the proper end at the top level only; inside a popup it means
            // a missing END. The test for END below is the reverse.
            if (!*p)
                return depth == 0;
            if (word("END"))
                return depth > 0;
            if (word("POPUP")) {
                std::string text;
                if (!quoted(text))
                    return false;
                uint32_t f = options();
                // The result is not looked at: BEGIN is optional, while END is required.
                word("BEGIN");
                plat_menu_t sub = plat_menu_create();
                if (!items(sub, depth + 1)) {
                    // The sub-menu is not attached to m yet, so destroying m would not reach it.
                    // Whatever was already appended to it goes with it.
                    plat_menu_destroy(sub);
                    return false;
                }
                plat_menu_append(m, PLAT_MF_POPUP | f, sub, text.c_str());
            } else if (word("MENUITEM")) {
                if (word("SEPARATOR")) {
                    plat_menu_append(m, PLAT_MF_SEPARATOR, 0, nullptr);
                    continue;
                }
                std::string text;
                uint32_t id = 0;
                if (!quoted(text) || !number(id))
                    return false;
                plat_menu_append(m, options(), id, text.c_str());
            } else {
                return false;
            }
        }
    }
};
} // namespace

plat_menu_t plat_menu_create(void) {
    plat_menu_t m = g_next_menu++;
    g_menus[m] = Menu();
    return m;
}

// Cuts the links from the window and from the owning menu before the tree goes, so that neither
// keeps the handle of a menu that no longer exists.
int plat_menu_destroy(plat_menu_t m) {
    Menu *mm = get(m);
    if (!mm)
        return 0;
    if (mm->window)
        if (PlatWin *w = plat_win_get(mm->window))
            w->menu = 0;
    if (mm->owner)
        if (Menu *o = get(mm->owner))
            for (size_t i = 0; i < o->items.size(); i++)
                if (o->items[i].sub == m) {
                    o->items.erase(o->items.begin() + long(i));
                    break;
                }
    destroy_tree(m);
    return 1;
}

// The handle counter is not set back, so a handle kept from before does not find a menu made
// afterwards.
void plat_menus_clear(void) {
    for (auto &m : g_menus)
        if (m.second.window)
            if (PlatWin *w = plat_win_get(m.second.window))
                w->menu = 0;
    g_menus.clear();
}

int plat_menu_exists(plat_menu_t m) {
    return get(m) != nullptr;
}

// A negative pos, or one at or past the end, appends: with two items, 1 inserts between them,
// while 2 and -1 both add at the end. A menu cannot be put into itself.
int plat_menu_insert(plat_menu_t m, int pos, uint32_t flags, uintptr_t id, const char *text) {
    Menu *mm = get(m);
    Item it;
    if (!mm || (flags & PLAT_MF_POPUP && plat_menu_t(id) == m) || !make_item(flags, id, text, &it))
        return 0;
    mm = get(m);
    if (it.sub)
        get(it.sub)->owner = m;
    if (pos < 0 || size_t(pos) >= mm->items.size())
        mm->items.push_back(it);
    else
        mm->items.insert(mm->items.begin() + pos, it);
    return 1;
}

int plat_menu_append(plat_menu_t m, uint32_t flags, uintptr_t id, const char *text) {
    return plat_menu_insert(m, -1, flags, id, text);
}

// The shared part of remove and delete. The item goes either way; they differ in what becomes of
// its sub-menu. Removal clears the owner, so the sub-menu lives on and can be attached again.
static int take_out(plat_menu_t m, uint32_t item, uint32_t flags, bool destroy) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return 0;
    Menu *mm = get(where);
    // Read before the erase, which destroys the item.
    plat_menu_t sub = mm->items[size_t(pos)].sub;
    mm->items.erase(mm->items.begin() + pos);
    if (sub) {
        if (destroy)
            destroy_tree(sub);
        else if (Menu *s = get(sub))
            s->owner = 0;
    }
    return 1;
}

int plat_menu_remove(plat_menu_t m, uint32_t item, uint32_t flags) {
    return take_out(m, item, flags, false);
}

int plat_menu_delete(plat_menu_t m, uint32_t item, uint32_t flags) {
    return take_out(m, item, flags, true);
}

// Replaces an item where it stands. State bits come from flags alone: a checked item modified
// without PLAT_MF_CHECKED loses its mark.
int plat_menu_modify(plat_menu_t m, uint32_t item, uint32_t flags, uintptr_t id, const char *text) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return 0;
    Item &old = get(where)->items[size_t(pos)];
    if (flags & PLAT_MF_POPUP) {
        if (plat_menu_t(id) != old.sub) {
            Item it;
            // Checked before the old sub-menu is let go, so a refusal leaves the item as it was.
            if (!make_item(flags, id, text, &it))
                return 0;
            if (old.sub)
                if (Menu *s = get(old.sub))
                    s->owner = 0;
            get(it.sub)->owner = where;
            get(where)->items[size_t(pos)] = it;
            return 1;
        }
        // The same sub-menu stays attached and only state and text change; make_item would refuse
        // it here, as it already has an owner.
        old.flags = (flags & STATE_BITS) | PLAT_MF_POPUP;
        old.text = text ? text : "";
        return 1;
    }
    if (old.sub)
        if (Menu *s = get(old.sub))
            s->owner = 0; // the sub-menu is let go, as the system does, not destroyed
    Item it;
    // With the popup bit masked off, make_item has no case left that fails, so its result is not
    // tested.
    make_item(flags & ~PLAT_MF_POPUP, id, text, &it);
    get(where)->items[size_t(pos)] = it;
    return 1;
}

int plat_menu_item_count(plat_menu_t m) {
    Menu *mm = get(m);
    return mm ? int(mm->items.size()) : -1;
}

plat_menu_t plat_menu_submenu(plat_menu_t m, int pos) {
    Menu *mm = get(m);
    if (!mm || pos < 0 || size_t(pos) >= mm->items.size())
        return 0;
    return mm->items[size_t(pos)].sub;
}

int32_t plat_menu_item_id(plat_menu_t m, int pos) {
    Menu *mm = get(m);
    if (!mm || pos < 0 || size_t(pos) >= mm->items.size())
        return -1;
    const Item &it = mm->items[size_t(pos)];
    return (it.flags & (PLAT_MF_POPUP | PLAT_MF_SEPARATOR)) ? -1 : int32_t(it.id);
}

// Returns the full length even if the copy is cut: "Options" with size 4 gives "Opt" and 7. A null
// out just asks for the length.
int plat_menu_item_text(plat_menu_t m, uint32_t item, uint32_t flags, char *out, int size) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return -1;
    const std::string &t = get(where)->items[size_t(pos)].text;
    if (out && size > 0)
        snprintf(out, size_t(size), "%s", t.c_str());
    return int(t.size());
}

int32_t plat_menu_item_state(plat_menu_t m, uint32_t item, uint32_t flags) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return -1;
    return int32_t(get(where)->items[size_t(pos)].flags);
}

// flags both says how to find the item and carries the new mark; without PLAT_MF_CHECKED the mark
// is cleared. Returns the earlier mark, or -1 if there is no such item.
int32_t plat_menu_check(plat_menu_t m, uint32_t item, uint32_t flags) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return -1;
    Item &it = get(where)->items[size_t(pos)];
    int32_t old = int32_t(it.flags & PLAT_MF_CHECKED);
    it.flags = (it.flags & ~PLAT_MF_CHECKED) | (flags & PLAT_MF_CHECKED);
    return old;
}

int32_t plat_menu_enable(plat_menu_t m, uint32_t item, uint32_t flags) {
    plat_menu_t where = 0;
    int pos = 0;
    if (!locate(m, item, flags, &where, &pos))
        return -1;
    Item &it = get(where)->items[size_t(pos)];
    int32_t old = int32_t(it.flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    // Both bits are replaced together, so flags with neither of them enables the item.
    it.flags = (it.flags & ~(PLAT_MF_GRAYED | PLAT_MF_DISABLED)) |
               (flags & (PLAT_MF_GRAYED | PLAT_MF_DISABLED));
    return old;
}

plat_menu_t plat_window_menu(plat_window_t w) {
    PlatWin *win = plat_win_get(w);
    return win ? win->menu : 0;
}

// Passing 0 takes the window's menu away. The menu that was there is released, not destroyed, and
// a menu shown by another window moves over from it.
int plat_window_set_menu(plat_window_t w, plat_menu_t m) {
    PlatWin *win = plat_win_get(w);
    if (!win)
        return 0;
    Menu *mm = m ? get(m) : nullptr;
    if (m && (!mm || mm->owner))
        return 0;
    if (mm && mm->window && mm->window != w)
        if (PlatWin *other = plat_win_get(mm->window))
            other->menu = 0;
    // Must come before the new link is set: if m is already this window's menu, old and mm are the
    // same, and clearing last would leave it with no window.
    if (win->menu)
        if (Menu *old = get(win->menu))
            old->window = 0;
    win->menu = m;
    if (mm)
        mm->window = w;
    return 1;
}

// Does nothing: menus are only data here, and no bar is drawn from them.
void plat_window_draw_menu_bar(plat_window_t) {}

// Returns 0 without posting if the window has no menu, the id is not in it, or the item is grayed
// or disabled.
int plat_menu_invoke(plat_window_t w, uint32_t id) {
    plat_menu_t m = plat_window_menu(w);
    int32_t st = plat_menu_item_state(m, id, PLAT_MF_BYCOMMAND);
    if (st < 0 || (st & (PLAT_MF_GRAYED | PLAT_MF_DISABLED)))
        return 0;
    return plat_post_message(w, PLAT_WM_COMMAND, id, 0);
}

int plat_menu_template_add(const char *name, uint16_t langid, const char *text) {
    if (!name || !text)
        return 0;
    // Parse once to refuse a broken template now rather than at load time.
    plat_menu_t probe = plat_menu_create();
    Parser ps{text};
    bool ok = ps.items(probe, 0);
    // Takes the sub-menus built during the trial along with it, whether the parse succeeded or
    // not.
    plat_menu_destroy(probe);
    if (!ok)
        return 0;
    // Name and language together are the key; adding the same pair again replaces the text. Menus
    // loaded earlier stay as they are.
    for (Template &t : g_templates)
        if (t.name == name && t.langid == langid) {
            t.text = text;
            return 1;
        }
    g_templates.push_back({name, langid, text});
    return 1;
}

// Returns how many languages there are, not how many were written: three with max 2 fills two
// entries and returns 3. A null out only counts.
int plat_menu_template_languages(const char *name, uint16_t *out, int max) {
    int n = 0;
    for (const Template &t : g_templates)
        if (name && t.name == name) {
            if (out && n < max)
                out[n] = t.langid;
            n++;
        }
    return n;
}

// Parses the text afresh each time, so every load gives a separate menu, which the caller may edit
// and must attach or destroy. The language must match exactly; there is no fallback to another.
plat_menu_t plat_menu_template_load(const char *name, uint16_t langid) {
    for (const Template &t : g_templates)
        if (name && t.name == name && t.langid == langid) {
            plat_menu_t m = plat_menu_create();
            Parser ps{t.text.c_str()};
            if (!ps.items(m, 0)) {
                plat_menu_destroy(m);
                return 0;
            }
            return m;
        }
    return 0;
}

void plat_menu_templates_clear(void) {
    g_templates.clear();
}
