// File-defined menus: opening, input, drawing and text rewrites.
#include "hl_menu.h"
#include "hl_menu_internal.h"

#include <cstring>

#include "hl_blit.h"
#include "hl_dsp.h"
#include "hl_font.h"
#include "plat_sys.h"

namespace {

// Runs a loaded menu: it picks the starting line, turns input codes into moves, callbacks or
// opening and closing, and draws the lines with a cursor. hl_menu_start comes first, as it stamps
// the time from which hl_menu_input measures both the input delay and the idle timeout. Input and
// drawing meet in menu->current and menu->active. Lines hidden by the display's present state are
// passed over by both navigation and drawing.
int32_t kind_of(int32_t type) {
    return type & ~(HL_MENU_HARDWARE_3D_ONLY | HL_MENU_NOT_HARDWARE_3D |
                    HL_MENU_HIDE_FORCED_WINDOW | HL_MENU_HIDE_FIXED_SIZE);
}

// One matching condition is enough, so a line with both hardware flags is hidden in either case.
// The display is asked on each call, so a changed mode counts at once.
bool hidden(const HL_MENU_LINE *l) {
    const int32_t hw = hl_dsp_hardware_3d();
    const int32_t flags = hl_dsp_config_flags();
    if ((l->type & HL_MENU_HARDWARE_3D_ONLY) && !hw)
        return true;
    if ((l->type & HL_MENU_NOT_HARDWARE_3D) && hw)
        return true;
    if ((l->type & HL_MENU_HIDE_FORCED_WINDOW) &&
        (flags & (HL_DSP_FLAG_FORCE_WINDOW | HL_DSP_FLAG_FORCE_FULLSCREEN)))
        return true;
    if ((l->type & HL_MENU_HIDE_FIXED_SIZE) && (flags & HL_DSP_FLAG_FIXED_SIZE))
        return true;
    return false;
}

// Also takes the -1 of an unset current or default line and gives null for it.
HL_MENU_LINE *line_at(HL_MENU *menu, int32_t k) {
    return (menu->lines && k >= 0 && k < menu->line_count) ? menu->lines[k] : nullptr;
}

bool navigable(const HL_MENU_LINE *l) {
    if (!l || hidden(l))
        return false;
    const int32_t k = kind_of(l->type);
    return k == HL_MENU_ITEM || k == HL_MENU_LIST || k == HL_MENU_ITEM_VARIABLE;
}

// Leaves out HL_MENU_ITEM_VARIABLE, which navigable() accepts: such a line can be reached by
// moving but is not chosen by hl_menu_start.
bool item_or_list(const HL_MENU_LINE *l) {
    if (!l || hidden(l))
        return false;
    const int32_t k = kind_of(l->type);
    return k == HL_MENU_ITEM || k == HL_MENU_LIST;
}

// The next navigable line from the current one in direction step, wrapping; the current line
// when no other qualifies.
void move(HL_MENU *menu, int32_t step) {
    const int32_t n = menu->line_count;
    if (n < 1)
        return;
    // With no current line the search starts just outside the rows, so a step down lands on row 0
    // and a step up on the last row.
    int32_t k = menu->current < 0 || menu->current >= n ? (step > 0 ? -1 : n) : menu->current;
    for (int32_t tries = 0; tries < n; tries++) {
        // Adding n before the second remainder keeps the result from going negative: with 5 rows,
        // row 0 and step -1 give 4.
        k = ((k + step) % n + n) % n;
        if (k == menu->current)
            return;
        if (navigable(line_at(menu, k))) {
            menu->current = k;
            return;
        }
    }
}

// notif is a mask of the input codes the line answers to; for other codes the value is 0, which
// triggers nothing.
int32_t line_value(HL_MENU_LINE *l, int32_t code) {
    return (l && (l->notif & code)) ? l->value : 0;
}

} // namespace

HL_MENU_TEXT *hl_menu_line_text(HL_MENU_LINE *line) {
    if (!line || !line->texts || line->current_option < 0 ||
        line->current_option >= line->option_count)
        return nullptr;
    return line->texts[line->current_option];
}

// Rewrites a text in place within the length it was loaded with. A longer value is cut, reported
// and returns 0: "Volume 100" in a text loaded with 8 characters becomes "Volume 1". The length
// itself is not changed, so a shortened text can grow back later.
int hl_menu_text_set(HL_MENU_TEXT *text, const char *value) {
    if (!text || !text->text)
        return 0;
    if (!value)
        value = "";
    size_t n = std::strlen(value);
    int ok = 1;
    if (n > size_t(text->length)) {
        hl_menu_raise(HL_MENU_ERR_TOO_LONG, value);
        n = size_t(text->length);
        ok = 0;
    }
    // The value may overlap the text's own buffer, which memcpy would not allow.
    std::memmove(text->text, value, n);
    text->text[n] = 0;
    return ok;
}

void hl_menu_start(HL_MENU *menu, int32_t open) {
    if (!menu)
        return;
    // A current line that is already set is kept, so reopening returns to it. Otherwise the
    // default line is tried, then the rows from the last one up.
    if (menu->current == -1) {
        HL_MENU_LINE *d = line_at(menu, menu->default_line);
        if (item_or_list(d)) {
            menu->current = menu->default_line;
        } else {
            for (int32_t k = menu->line_count - 1; k >= 0; k--)
                if (item_or_list(line_at(menu, k))) {
                    menu->current = k;
                    break;
                }
        }
    }
    menu->active = open & 1;
    menu->last_input = plat_tick_count();
}

int hl_menu_input(HL_MENU *menu, int32_t code) {
    if (!menu)
        return 0;
    const uint32_t now = plat_tick_count();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32.
    const uint32_t since = now - menu->last_input;
    if (menu->delay > 0 && since < uint32_t(menu->delay))
        return 0;
    // A closed menu listens to escape alone, which is how it can be opened again.
    if (!menu->active && code != HL_MENU_INPUT_ESCAPE)
        code = HL_MENU_INPUT_NONE;
    HL_MENU_LINE *current = line_at(menu, menu->current);
    int32_t value = 0;
    switch (code) {
    case HL_MENU_INPUT_NONE:
        // Idle calls return without touching last_input, so the idle time adds up across them.
        // Once it reaches the timeout, the call is treated as escape; a negative timeout turns
        // this off.
        if (!menu->active || menu->timeout < 0 || since < uint32_t(menu->timeout))
            return 0;
        code = HL_MENU_INPUT_ESCAPE;
        value = menu->escape;
        break;
    case HL_MENU_INPUT_ESCAPE:
        value = menu->escape;
        break;
    case HL_MENU_INPUT_SELECT:
    case HL_MENU_INPUT_LEFT:
    case HL_MENU_INPUT_RIGHT:
        value = line_value(current, code);
        break;
    case HL_MENU_INPUT_UP:
        // The value comes from the line being left, and the callback below gets that line too, not
        // the one moved to.
        value = line_value(current, code);
        move(menu, -1);
        break;
    case HL_MENU_INPUT_DOWN:
        value = line_value(current, code);
        move(menu, 1);
        break;
    default:
        return 0;
    }
    menu->last_input = now;
    // Values from 1000 up go to the callback, 1 opens or closes the menu, and others do nothing.
    // All of them still count as handled input and restart the delay.
    if (value >= 1000) {
        if (menu->notify)
            menu->notify(value, code, current);
    } else if (value == 1) {
        menu->active = !menu->active;
    }
    return 1;
}

void hl_menu_draw(HL_MENU *menu, HL_FONT *font, HL_BITMAP *target, HL_MENU_CURSOR *cursor,
                  int32_t flags) {
    if (!menu || !font || !target || !menu->active || !menu->lines)
        return;
    int64_t current_c = 0;
    HL_MENU_TEXT *current_text = nullptr;
    for (int32_t k = 0; k < menu->line_count; k++) {
        HL_MENU_LINE *l = menu->lines[k];
        if (!l || !hl_menu_line_text(l) || hidden(l))
            continue;
        const int32_t kind = kind_of(l->type);
        if (menu->draw && (kind == HL_MENU_VARIABLE || kind == HL_MENU_LIST ||
                           kind == HL_MENU_LIST_SHOWN || kind == HL_MENU_ITEM_VARIABLE))
            menu->draw(l);
        // The callback may have chosen an option out of range or one without text.
        HL_MENU_TEXT *t = hl_menu_line_text(l);
        if (!t)
            continue;
        if ((kind == HL_MENU_VARIABLE || kind == HL_MENU_ITEM_VARIABLE) &&
            std::strlen(t->text) > size_t(t->length)) {
            hl_menu_raise(HL_MENU_ERR_TOO_LONG, t->text);
            t->text[t->length] = 0;
        }
        HL_RECT m;
        const int64_t mw = hl_font_text_size(font, t->text, &m, l->font == 1 ? 8 : 0);
        // The text's width once scaled to the row height: 200 by 20 in a row 40 high gives 400. A
        // result wider than the rectangle becomes 0, which the code below takes as filling the
        // whole rectangle.
        int64_t c = m.h ? mw * t->rect.h / m.h : 0;
        if (c > t->rect.w)
            c = 0;
        const int32_t p = (c != 0 || t->rect.w < menu->rect.w) ? 324 : 260;
        const int32_t pflags = (l->font == 1 ? 8 : 0) | (l->align == 1 ? 2 : 0) | p;
        const bool is_current = k == menu->current;
        if (!(flags & HL_MENU_DRAW_TRANSLUCENT)) {
            if (is_current && cursor &&
                (flags & ~(HL_MENU_DRAW_CURSOR_LEFT | HL_MENU_DRAW_CURSOR_RIGHT)) ==
                    HL_MENU_DRAW_BOX) {
                HL_RECT box = {int16_t(t->rect.x - 1), int16_t(t->rect.y - 1),
                               uint16_t(t->rect.w + 2), uint16_t(t->rect.h + 2)};
                // The box is one pixel larger on each side and shrinks to the centred text: with x
                // 100, width 300 and c 100 it starts at 199 and is 102 wide.
                if (c != 0) {
                    box.x = int16_t(t->rect.x + (int64_t(t->rect.w) - c) / 2 - 1);
                    box.w = uint16_t(c + 2);
                }
                hl_bit_fill(target, &box, cursor->colour);
            }
        } else {
            // The current line and the kinds that can't be navigated to get 0; the other lines get
            // the menu's transparency.
            const bool solid = is_current || kind == HL_MENU_STATIC || kind == HL_MENU_VARIABLE ||
                               kind == HL_MENU_LIST_SHOWN;
            hl_bit_translucency_set(solid ? 0 : menu->transparency);
        }
        // A menu text is printed as it stands: a '%' in it is a character, not a format.
        hl_font_print(font, target, &t->rect, pflags, "%s", t->text);
        if (is_current) {
            current_c = c;
            current_text = t;
        }
    }
    if (!cursor || !cursor->picture || !current_text ||
        !(flags & (HL_MENU_DRAW_CURSOR_LEFT | HL_MENU_DRAW_CURSOR_RIGHT)))
        return;
    const HL_RECT &r = current_text->rect;
    const int64_t sw = cursor->source ? cursor->source->w : uint16_t(cursor->picture->width);
    const int64_t sh = cursor->source ? cursor->source->h : uint16_t(cursor->picture->height);
    if (sh == 0)
        return;
    // The picture keeps its proportions at row height: 32 by 16 in a row 40 high becomes 80 wide.
    const int64_t h = r.h, w = sw * h / sh;
    // Moves the cursors inwards from the rectangle's edges to those of the centred text.
    const int64_t shift = current_c ? (int64_t(r.w) - current_c) / 2 : 0;
    auto put = [&](int64_t x) {
        HL_RECT d = {int16_t(x), r.y, uint16_t(w), uint16_t(h)};
        hl_bit_copy_transp(target, cursor->picture, &d, cursor->source,
                           HL_BIT_SCALE | HL_BIT_SCALE_UNIFORM);
    };
    if (flags & HL_MENU_DRAW_CURSOR_LEFT)
        put(r.x - w - 2 + shift);
    if (flags & HL_MENU_DRAW_CURSOR_RIGHT)
        put(int64_t(r.x) + r.w + 2 - shift);
}
