// Resize lists: registered rectangles and points keep their base values and are rescaled to
// the virtual screen's present size.
#include "hl_dsp_resize.h"

#include <cstdio>

#include "dsp_app_internal.h"
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

// Keeps registered rectangles and float points in step with the size of the virtual screen. Each
// item gets a list entry holding a pointer to the caller's data and a base copy of its values;
// scaling writes base times factor through that pointer, so repeated resizes start from the base
// and do not pile up rounding. Both lists hang off one file-wide object and must be created before
// anything is added. The caller's data has to outlive its entry, since a rescale writes to it.
struct ResizeLists {
    HL_LIST *rects = nullptr;
    HL_LIST *points = nullptr;
};
// A null pointer here means the list does not exist: adds are then refused, and lookups and
// rescales do nothing.
ResizeLists g_lists;

// Truncates toward zero, as the cast of a float does; the product stays a float so that
// 100 x 1.01875f gives 101 and not a double's rounding.
int16_t trunc16(float v) {
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Works from the entry's base values, never from the rectangle's present ones. With a base width
// of 640 and a screen of 800, sx is 1.25 and a base x of 101 becomes 126, cut from 126.25.
void rect_scale(HL_RESIZE_RECT *e, float sx, float sy) {
    e->rect->x = trunc16(float(e->x) * sx);
    e->rect->w = static_cast<uint16_t>(static_cast<int32_t>(sx * float(e->w)));
    e->rect->y = trunc16(float(e->y) * sy);
    e->rect->h = static_cast<uint16_t>(static_cast<int32_t>(sy * float(e->h)));
}

void rect_base_from(HL_RESIZE_RECT *e, const HL_RECT *r) {
    e->x = r->x;
    e->y = r->y;
    e->w = static_cast<int16_t>(r->w);
    e->h = static_cast<int16_t>(r->h);
}

void point_scale(HL_RESIZE_POINT_FLOAT *e, float sx, float sy) {
    e->point[0] = e->x * sx;
    e->point[1] = e->y * sy;
}

// Matches by address and not by content, so two equal rectangles in different places are different
// keys. The first match wins; a null list or an unknown key gives null.
template <class Entry, class Key> Entry *find(HL_LIST *list, const Key *key) {
    if (!list)
        return nullptr;
    for (HL_LIST_NODE *n = list->head; n; n = n->next) {
        Entry *e = static_cast<Entry *>(n->data);
        if (e && e->rect_or_point() == key)
            return e;
    }
    return nullptr;
}

// Adds no fields, only the accessor through which find can serve both kinds of entry.
struct RectEntry : HL_RESIZE_RECT {
    const HL_RECT *rect_or_point() const { return rect; }
};
struct PointEntry : HL_RESIZE_POINT_FLOAT {
    const float *rect_or_point() const { return point; }
};

// Unlinks and frees the first entry that holds key: 1, else 0.
template <class Entry, class Key> int remove_entry(HL_LIST *list, const Key *key) {
    Entry *e = find<Entry>(list, key);
    if (!e)
        return 0;
    // Unlinking comes first, so that the list does not keep a pointer to freed memory.
    hl_list_remove(list, e);
    hl_mem_free(e);
    return 1;
}

// Empties the list but keeps the list itself, ready for new entries. The callers' rectangles and
// points stay at their last scaled values.
void free_all(HL_LIST *list) {
    if (!list)
        return;
    while (list->head)
        hl_mem_free(hl_list_pop_front(list));
}

// The format must take a string and then an integer, in that order.
void warn(const char *format, const char *file, int line, const char *caption) {
    char text[512];
    std::snprintf(text, sizeof text, format, file ? file : "", line);
    hl_error_message_box(text, caption, 0);
}

} // namespace

// A list that exists is kept with its entries, so a repeated call only creates what is missing,
// also after a failure halfway.
int hl_dsp_resize_lists_create(void) {
    if (!g_lists.rects && !hl_list_create(&g_lists.rects))
        return 0;
    if (!g_lists.points && !hl_list_create(&g_lists.points))
        return 0;
    return 1;
}

// Entries are freed before their lists, because they are reached through the list heads. Resetting
// the pointers lets a later create start afresh.
void hl_dsp_resize_lists_destroy(void) {
    hl_dsp_rect_free_all();
    hl_dsp_point_float_free_all();
    if (g_lists.rects)
        hl_list_destroy(g_lists.rects);
    if (g_lists.points)
        hl_list_destroy(g_lists.points);
    g_lists = ResizeLists{};
}

// Present size over base size: 800x600 on a base of 640x480 gives 1.25 both ways. On 0 the outputs
// are left unset, so callers must test the result before using them.
int hl_dsp_resize_factors(float *sx, float *sy) {
    const HL_DSP_APP *app = hl_dsp_state()->app;
    const HL_BITMAP *v = hl_dsp_data()->virtual_screen;
    if (!app || !v || v->width == 0 || v->height == 0 || app->virtual_w == 0 || app->virtual_h == 0)
        return 0;
    *sx = float(uint16_t(v->width)) / float(app->virtual_w);
    *sy = float(uint16_t(v->height)) / float(app->virtual_h);
    return 1;
}

// ---- Rectangles ----

int hl_dsp_rect_add(HL_RECT *rect) {
    if (!g_lists.rects || !rect)
        return 0;
    auto *e = static_cast<RectEntry *>(hl_mem_malloc(int32_t(sizeof(RectEntry))));
    if (!e)
        return 0;
    if (hl_dsp_data()->log)
        hl_mem_name(e, "hl_dsp_rect_add");
    e->rect = rect;
    // The values found now count as base-size ones. If the screen already differs from the base,
    // the caller's rectangle changes before this call returns.
    rect_base_from(e, rect);
    float sx, sy;
    if (hl_dsp_resize_factors(&sx, &sy))
        rect_scale(e, sx, sy);
    if (!hl_list_append(g_lists.rects, e)) {
        hl_mem_free(e);
        return 0;
    }
    return 1;
}

int hl_dsp_rect_add_dbg(const char *file, int line, HL_RECT *rect) {
    // Duplicates are looked for only while logging is on.
    if (hl_dsp_data()->log && find<RectEntry>(g_lists.rects, rect)) {
        warn("Warning: Rectangle already added to the resize list. file %s, line %d", file, line,
             "in hl_dsp_rect_add ()");
        return 0;
    }
    if (!hl_dsp_rect_add(rect))
        return 0;
    // The add appends, so the last entry is the one just made.
    if (void *e = hl_list_last(g_lists.rects))
        hl_mem_name_file_line(e, "hl_dsp_rect_add", file, line);
    return 1;
}

int hl_dsp_rect_remove(HL_RECT *rect) {
    return remove_entry<RectEntry>(g_lists.rects, rect);
}

int hl_dsp_rect_remove_dbg(const char *, int, HL_RECT *rect) {
    return hl_dsp_rect_remove(rect);
}

// Takes over values the caller has written into a registered rectangle. With bit 0 of flags they
// are base-size: 100 at factor 1.25 becomes the base and the rectangle turns into 125. Without it
// they are present-size: 125 stays and the base becomes 100. When there are no factors, the values
// become the base as they are.
int hl_dsp_rect_modify(HL_RECT *rect, int flags) {
    RectEntry *e = find<RectEntry>(g_lists.rects, rect);
    if (!e)
        return 0;
    rect_base_from(e, rect);
    float sx, sy;
    if (!hl_dsp_resize_factors(&sx, &sy))
        return 1;
    if (flags & 1) {
        rect_scale(e, sx, sy);
    } else {
        e->x = trunc16(float(rect->x) / sx);
        e->w = trunc16(float(rect->w) / sx);
        e->y = trunc16(float(rect->y) / sy);
        e->h = trunc16(float(rect->h) / sy);
    }
    return 1;
}

int hl_dsp_rect_modify_dbg(const char *file, int line, HL_RECT *rect, int flags) {
    const int r = hl_dsp_rect_modify(rect, flags);
    if (!r)
        warn("Warning: Rectangle not in the resize list. file %s, line %d", file, line,
             "in hl_dsp_rect_modify ()");
    return r;
}

// Call it after the virtual screen has its new size, since the factors are read from there.
void hl_dsp_rect_rescale_all(void) {
    float sx, sy;
    if (!g_lists.rects || !hl_dsp_resize_factors(&sx, &sy))
        return;
    for (HL_LIST_NODE *n = g_lists.rects->head; n; n = n->next)
        if (n->data)
            rect_scale(static_cast<RectEntry *>(n->data), sx, sy);
}

void hl_dsp_rect_free_all(void) {
    free_all(g_lists.rects);
}

// ---- Points ----

int hl_dsp_point_float_add(float *point) {
    if (!g_lists.points || !point)
        return 0;
    auto *e = static_cast<PointEntry *>(hl_mem_malloc(int32_t(sizeof(PointEntry))));
    if (!e)
        return 0;
    if (hl_dsp_data()->log)
        hl_mem_name(e, "hl_dsp_point_float_add");
    // Points stay float throughout, so unlike rectangles they lose no fraction to truncation.
    e->point = point;
    e->x = point[0];
    e->y = point[1];
    float sx, sy;
    if (hl_dsp_resize_factors(&sx, &sy))
        point_scale(e, sx, sy);
    if (!hl_list_append(g_lists.points, e)) {
        hl_mem_free(e);
        return 0;
    }
    return 1;
}

int hl_dsp_point_float_add_dbg(const char *file, int line, float *point) {
    if (hl_dsp_data()->log && find<PointEntry>(g_lists.points, point)) {
        warn("Warning: Point_float already added to the resize list. file %s, line %d", file, line,
             "in hl_dsp_point_float_add ()");
        return 0;
    }
    if (!hl_dsp_point_float_add(point))
        return 0;
    if (void *e = hl_list_last(g_lists.points))
        hl_mem_name_file_line(e, "hl_dsp_point_float_add", file, line);
    return 1;
}

int hl_dsp_point_float_remove(float *point) {
    return remove_entry<PointEntry>(g_lists.points, point);
}

int hl_dsp_point_float_remove_dbg(const char *, int, float *point) {
    return hl_dsp_point_float_remove(point);
}

// Works in the same two directions as the rectangle version: at factor 1.25 a point coordinate of
// 10 becomes 12.5 with bit 0 set; without it the 10 stays and its base becomes 8.
int hl_dsp_point_float_modify(float *point, int flags) {
    PointEntry *e = find<PointEntry>(g_lists.points, point);
    if (!e)
        return 0;
    e->x = point[0];
    e->y = point[1];
    float sx, sy;
    if (!hl_dsp_resize_factors(&sx, &sy))
        return 1;
    if (flags & 1) {
        point_scale(e, sx, sy);
    } else {
        e->x = point[0] / sx;
        e->y = point[1] / sy;
    }
    return 1;
}

int hl_dsp_point_float_modify_dbg(const char *file, int line, float *point, int flags) {
    const int r = hl_dsp_point_float_modify(point, flags);
    if (!r)
        warn("Warning: Point_float not in the resize list. file %s, line %d", file, line,
             "in hl_dsp_point_float_modify ()");
    return r;
}

void hl_dsp_point_float_rescale_all(void) {
    float sx, sy;
    if (!g_lists.points || !hl_dsp_resize_factors(&sx, &sy))
        return;
    for (HL_LIST_NODE *n = g_lists.points->head; n; n = n->next)
        if (n->data)
            point_scale(static_cast<PointEntry *>(n->data), sx, sy);
}

void hl_dsp_point_float_free_all(void) {
    free_all(g_lists.points);
}
