// Moving an object: out of the cell lists it was entered in, to its new place, into the lists
// of the cells its width covers. On its own so that a program with a double of the object calls
// pulls in nothing of this.
#include "engine_internal.h"

namespace {
Cell_Object_List *cell_list(int64_t row, int64_t column) {
    const Engine_Level &l = engine_level;
    if (row < 0 || column < 0 || row >= l.world_rows || column >= l.world_columns)
        return nullptr;
    return &l.cell_lists[row * l.world_columns + column];
}
} // namespace

void move_object(int object, double x, double y, double z) {
    Engine_Level &l = engine_level;
    if (!l.objects || object < 0 || object >= ENGINE_MAX_OBJECTS)
        return;
    World_Object &o = l.objects[object];
    const int cs = engine_state.cell_size > 0 ? engine_state.cell_size : 1;
    const bool lists = l.cell_lists != nullptr;
    const int k = o.reg_width / cs;
    o.reg_width = o.width;
    if (lists && o.reg_column != ENGINE_NONE) {
        for (int j = 0; j <= k + 1; j++) {
            Cell_Object_List *c = cell_list(o.reg_row, int64_t(o.reg_column) + j);
            if (!c)
                continue;
            for (int i = 0; i < c->count; i++) {
                if (c->objects[i] != object)
                    continue;
                for (int m = i + 1; m < c->count; m++)
                    c->objects[m - 1] = c->objects[m];
                c->count--;
                break;
            }
        }
    }
    o.x = x;
    o.y = y;
    o.z = z;
    const int64_t row = engine_trunc(z / cs);
    const int64_t first = engine_trunc((x - (o.reg_width + 1) / 2) / cs);
    // A place the int16 registration cannot name lies far outside any world: the object is
    // then in no list, and nothing is left behind to be taken out later.
    if (row < INT16_MIN || row > INT16_MAX || first < INT16_MIN || first > INT16_MAX ||
        first == ENGINE_NONE) {
        o.reg_column = ENGINE_NONE;
        o.reg_row = 0;
        return;
    }
    o.reg_row = int16_t(row);
    o.reg_column = int16_t(first);
    if (!lists)
        return;
    const int span = o.width / cs + 1;
    for (int i = 0; i <= span; i++) {
        Cell_Object_List *c = cell_list(row, first + i);
        if (c && c->count < ENGINE_CELL_LIST_MAX)
            c->objects[c->count++] = int16_t(object);
    }
}
