// Map files: the objects placed in the world and every world cell, little-endian, field by
// field (59-byte object records, 22-byte cell records).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "hl_io.h"
#include "hl_mem.h"

namespace {


// A file cut short reads as zeros past its end.
int get0(Engine_Bytes *in) {
    const int c = in->get();
    return c < 0 ? 0 : c;
}

// The order of these reads is the file layout and must match write_object: 10 + 3 + 16 + 24 + 4 +
// 2 = 59 bytes. Going field by field keeps the padding of the struct out of the file.
void read_object(Engine_Bytes *in, World_Object *o) {
    o->sprite = engine_get16(in);
    o->sprite_bitmap = engine_get16(in);
    o->height = engine_get16(in);
    o->width = engine_get16(in);
    o->reg_width = engine_get16(in);
    o->translucency = uint8_t(get0(in));
    o->mirror_u = uint8_t(get0(in));
    o->mirror_v = uint8_t(get0(in));
    for (int i = 0; i < 8; i++)
        o->p[i] = engine_get16(in);
    o->x = engine_get_double(in);
    o->y = engine_get_double(in);
    o->z = engine_get_double(in);
    o->reg_column = engine_get16(in);
    o->reg_row = engine_get16(in);
    o->tint = int8_t(get0(in));
    o->brightness = int8_t(get0(in));
}

// Mirrors write_cell: 2 + 2 + 8 + 8 + 2 = 22 bytes. Tint and brightness are signed here, so a byte
// 0xFF becomes -1, which engine_map_read later replaces.
void read_cell(Engine_Bytes *in, World_Cell *c) {
    c->tile = engine_get16(in);
    c->spare[0] = uint8_t(get0(in));
    c->spare[1] = uint8_t(get0(in));
    for (int i = 0; i < 4; i++)
        c->up[i] = engine_get16(in);
    for (int i = 0; i < 4; i++)
        c->down[i] = engine_get16(in);
    c->tint = int8_t(get0(in));
    c->brightness = int8_t(get0(in));
}


// Counts every byte but stores only those that fit, so a run with capacity 0 measures the size a
// map needs.
struct Writer {
    uint8_t *out;
    size_t capacity;
    size_t n;
    void u8(int v) {
        if (n < capacity)
            out[n] = uint8_t(v);
        n++;
    }
    void i16(int v) {
        // Low byte first: 300 is written as 2C 01 and -2 as FE FF.
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void i32(int32_t v) {
        for (int i = 0; i < 4; i++)
            u8(int((uint32_t(v) >> (8 * i)) & 0xFF));
    }
    void f64(double d) {
        uint64_t v;
        // Takes the bits of the double unchanged; the shifts below then give the same byte order
        // on any machine.
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; i++)
            u8(int((v >> (8 * i)) & 0xFF));
    }
};

void write_object(Writer &w, const World_Object &o) {
    w.i16(o.sprite);
    w.i16(o.sprite_bitmap);
    w.i16(o.height);
    w.i16(o.width);
    w.i16(o.reg_width);
    w.u8(o.translucency);
    w.u8(o.mirror_u);
    w.u8(o.mirror_v);
    for (int i = 0; i < 8; i++)
        w.i16(o.p[i]);
    w.f64(o.x);
    w.f64(o.y);
    w.f64(o.z);
    w.i16(o.reg_column);
    w.i16(o.reg_row);
    w.u8(uint8_t(o.tint));
    w.u8(uint8_t(o.brightness));
}

void write_cell(Writer &w, const World_Cell &c) {
    w.i16(c.tile);
    w.u8(c.spare[0]);
    w.u8(c.spare[1]);
    for (int i = 0; i < 4; i++)
        w.i16(c.up[i]);
    for (int i = 0; i < 4; i++)
        w.i16(c.down[i]);
    w.u8(uint8_t(c.tint));
    w.u8(uint8_t(c.brightness));
}

} // namespace

// Needs the objects, tiles and world tables allocated and the world sizes set. Returns 1, or 0
// with the reason in fatal, in which case objects and cells may already be partly overwritten.
int engine_map_read(const uint8_t *data, size_t size, const char *def_name, const char *map_name,
                    char *fatal, size_t fatal_size) {
    Engine_Fatal err{fatal, fatal_size, 0};
    Engine_Level &l = engine_level;
    const Engine_State &s = engine_state;
    const char *m = engine_name(map_name);
    Engine_Bytes in{data, size, 0};
    int16_t first = engine_get16(&in);
    int32_t saved_cell = 0;
    bool tagged = false;
    int n;
    // A tagged file goes on with its cell size and then the object count. In an old file this
    // first value is itself the count.
    if (first == MAP_FORMAT_TAG) {
        tagged = true;
        saved_cell = engine_get32(&in);
        n = engine_get16(&in);
        // Positions are divided by it below.
        if (saved_cell <= 0) {
            engine_fatal_set(&err, "Wrong cell size %d in the map file %s", saved_cell, m);
            return 0;
        }
    } else {
        n = first;
        std::printf("Reading a map saved in the OLD format...\n");
        engine_notify(100, 100);
    }
    // Records 0 to n must fit the objects table, with room left for the objects the game makes.
    if (n < 0 || n > ENGINE_LAST_OBJECT) {
        engine_fatal_set(&err, "Wrong number of objects %d in the map file %s (it must be 0 to %d)",
                         n, m, ENGINE_LAST_OBJECT);
        return 0;
    }
    // The count is the highest object number, so a count of 3 is followed by four records, 0 to 3.
    for (int i = 0; i <= n; i++) {
        World_Object &o = l.objects[i];
        read_object(&in, &o);
        // A NaN or an infinity would spoil the cell numbers worked out from the position.
        if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z)) {
            engine_fatal_set(&err, "Wrong position of object %d in the map file %s", i, m);
            return 0;
        }
    }
    l.object_count = int16_t(n);
    // Keeps objects in their cells when the cell size has changed: saved with 100 and loaded with
    // 50, x 300 becomes 150. The height y does not depend on the cell size. An old file names no
    // cell size, so its positions stay.
    if (tagged) {
        for (int i = 0; i <= n; i++) {
            l.objects[i].x = l.objects[i].x * s.cell_size / saved_cell;
            l.objects[i].z = l.objects[i].z * s.cell_size / saved_cell;
        }
    }
    int rows = engine_get16(&in);
    const int columns = engine_get16(&in);
    if (rows != l.world_rows || columns != l.world_columns) {
        std::printf("WARNING!. Height or Size of the world\nhas changed.\n");
        engine_notify(1000, 150);
    }
    // Surplus rows can be left unread since nothing follows them. Surplus columns cannot: their
    // cells are read and dropped below, or the next row would start at the wrong byte.
    if (rows > l.world_rows)
        rows = l.world_rows;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            World_Cell cell;
            read_cell(&in, &cell);
            if (c >= l.world_columns)
                continue;
            // Tile 0 means an empty cell. Cells outside the world were skipped before this test,
            // so an undefined tile there does not stop the load.
            if (cell.tile != 0 && (cell.tile < 1 || cell.tile > ENGINE_MAX_TILES - 1 ||
                                   !l.tiles[cell.tile].defined)) {
                engine_fatal_set(&err,
                                 "Tile number %d used in the map file %s is not defined in the "
                                 "def file %s!",
                                 cell.tile, m, engine_name(def_name));
                return 0;
            }
            l.world[int64_t(r) * l.world_columns + c] = cell;
        }
    }
    // Covers the whole world, including cells the file did not reach. engine_light adds tint * 16
    // + brightness, so a brightness of 20 with tint 2 would give 52, the same as tint 3 with
    // brightness 4.
    const int64_t cells = int64_t(l.world_rows) * l.world_columns;
    for (int64_t i = 0; i < cells; i++) {
        World_Cell &c = l.world[i];
        if (c.tint < 0 || c.tint > 15)
            c.tint = 0;
        if (c.brightness < 0 || c.brightness > 15)
            c.brightness = 15;
    }
    return 1;
}

// Returns the size the whole map needs, even when out is null or too small. objects must hold
// object_count + 1 entries, because record 0 is written too.
size_t engine_map_write(uint8_t *out, size_t capacity, const World_Cell *cells, int rows,
                        int columns, const World_Object *objects, int object_count) {
    Writer w{out, out ? capacity : 0, 0};
    w.i16(MAP_FORMAT_TAG);
    // Stored so that a later load with another cell size can rescale the positions.
    w.i32(engine_state.cell_size);
    w.i16(object_count);
    for (int i = 0; i <= object_count; i++)
        write_object(w, objects[i]);
    w.i16(rows);
    w.i16(columns);
    for (int64_t i = 0; i < int64_t(rows) * columns; i++)
        write_cell(w, cells[i]);
    return w.n;
}

int save_map(const char *path, const World_Cell *cells, int rows, int columns,
             const World_Object *objects, int object_count) {
    if (object_count < 0)
        object_count = 0;
    // The first pass only measures; the second, with the same arguments, fills a buffer of exactly
    // that size.
    const size_t size = engine_map_write(nullptr, 0, cells, rows, columns, objects, object_count);
    uint8_t *bytes = size <= size_t(INT32_MAX)
                         ? static_cast<uint8_t *>(hl_mem_malloc(int32_t(size)))
                         : nullptr;
    // Opened only once the memory is there, because "wb" empties an existing map at once.
    HL_FILE *f = bytes ? hl_io_fopen(path, "wb") : nullptr;
    if (!f) {
        if (bytes)
            hl_mem_free(bytes);
        engine_fatal("Cant create map file!");
    }
    engine_map_write(bytes, size, cells, rows, columns, objects, object_count);
    // A short write, as on a full disk, gives the result 0.
    const int ok = hl_io_fwrite(bytes, 1, int32_t(size), f) == int32_t(size);
    hl_io_fclose(f);
    hl_mem_free(bytes);
    return ok;
}
