// Level loading (the .def, the world, the map, the objects), the name lookups, clearing and
// freeing a level, and the loading of one picture file into a texture.
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "gen_gl.h"
#include "gen_tex.h"
#include "hl_convert.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"

// Loads, searches, clears and frees the one level held in engine_level. Load_Level reads both
// files into memory and passes them to engine_level_load_memory, which frees the old level, runs
// the .def pass, sizes the world, reads the map, adds the animated objects and registers them.
// Each stage needs what the one before it left. Errors travel back as text in the caller's buffer,
// and only Load_Level turns them into a program end. Pictures are loaded through a table of
// services, whose real version leads to load_texture.
Engine_Level engine_level;

namespace {
struct TextureSizes {
    int file_height, file_width, tex_height, tex_width;
};
// load_texture hands back only a texture name, so the sizes wait here for real_load_texture and
// load_texture_last_sizes. A picture that cannot be opened leaves the previous sizes standing.
TextureSizes g_last;

// The sizes are copied even when the load failed, and then belong to an earlier picture, so they
// mean something only with a nonzero result.
int real_load_texture(void *, const char *file, int option, Engine_Texture_Info *out) {
    int32_t texture = 0;
    const int ok = load_texture(&texture, file, option);
    out->texture = texture;
    out->file_height = g_last.file_height;
    out->file_width = g_last.file_width;
    out->tex_height = g_last.tex_height;
    out->tex_width = g_last.tex_width;
    return ok;
}

void real_load_background(void *, const char *file) {
    load_background(file);
}

void real_message(void *, const char *text) {
    engine_error("%s", text);
}

const Engine_Level_Services g_real = {real_load_texture, real_load_background, real_message,
                                      nullptr};

// The smallest power of two not below n: 100 gives 128, 64 stays 64, and 0 gives 1. The cap of
// 32768 keeps the result within the 16-bit sides of HL_RECT, so a side of 40000 comes back as
// 32768 and the picture is shrunk.
int next_pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 15))
        p <<= 1;
    return p;
}

// Takes the pointer by reference to null it after freeing, which lets free_level run again, or on
// a level only partly built.
template <typename T> void release(T *&p) {
    if (p)
        engine_free(p);
    p = nullptr;
}

// Compares an upper-cased copy, so the caller's string stays as it is and a stored name matches
// only if it is in upper case. The first match wins. The result is -1 for a null name, for the
// word NULL in any case or when no memory is left, and -10 for a name not in the table. Callers
// must therefore test for below zero, not for -1.
int find_in(const char *name, bool sprites) {
    if (!name)
        return -1;
    const size_t n = std::strlen(name);
    char *copy = static_cast<char *>(hl_mem_malloc(int32_t(n + 1)));
    if (!copy)
        return -1;
    std::memcpy(copy, name, n + 1);
    to_upper_case(copy);
    int found = -10;
    if (std::strcmp(copy, "NULL") == 0) {
        found = -1;
    } else if (sprites && engine_level.sprite_bitmaps) {
        for (int i = 0; i < engine_level.sprite_bitmap_count; i++)
            if (std::strcmp(engine_level.sprite_bitmaps[i].name, copy) == 0) {
                found = i;
                break;
            }
    } else if (!sprites && engine_level.bitmaps) {
        for (int i = 0; i < engine_level.bitmap_count; i++)
            if (std::strcmp(engine_level.bitmaps[i].name, copy) == 0) {
                found = i;
                break;
            }
    }
    hl_mem_free(copy);
    return found;
}
} // namespace

const Engine_Level_Services *engine_level_services_real(void) {
    return &g_real;
}

// Freeing comes first: overwriting the record before that would lose the pointers and texture
// names it holds.
void engine_level_reset(void) {
    free_level();
    engine_level = Engine_Level{};
    g_last = TextureSizes{};
}

int find_bitmap(const char *name) {
    return find_in(name, false);
}

int find_sprite_bitmap(const char *name) {
    return find_in(name, true);
}

// Folds both negative results of the lookup, -1 and -10, into -1.
int find_sprite_animation(const char *name) {
    const int n = find_sprite_bitmap(name);
    if (n < 0)
        return -1;
    return engine_level.sprite_bitmaps[n].animated;
}

// Works in place and changes only a to z, so accented letters and other bytes above 127 keep their
// value.
void to_upper_case(char *text) {
    for (; text && *text; text++)
        if (*text >= 'a' && *text <= 'z')
            *text = char(*text - 'a' + 'A');
}

// The buffer needs ENGINE_LINE_MAX + 1 bytes, the last for the terminator. An empty line in the
// middle of a file gives 0 with an empty buffer, so only the result 1 means the end.
int read_line(HL_FILE *file, char *buffer) {
    int kept = 0;
    int last = 0;
    for (;;) {
        const int32_t c = hl_io_fgetc(file);
        last = c;
        // A byte 0xFF in the file stops the line just as the end of the file does.
        if (c < 0 || c == 0xFF)
            break;
        if (c == 0x0D) {
            // The byte after a carriage return is taken as the second half of the line end and
            // dropped without a look.
            hl_io_fgetc(file);
            break;
        }
        // Control characters vanish from the line, tabs and lone line feeds included.
        if (c < 0x20)
            continue;
        if (kept == ENGINE_LINE_MAX) {
            buffer[kept] = 0;
            engine_fatal("ERROR : Line is too long! ( maximun 9999 )");
        }
        buffer[kept++] = char(c);
    }
    buffer[kept] = 0;
    // A last line without a line end still counts as a line, because something was kept; the call
    // after it reports the end.
    return kept == 0 && (last < 0 || hl_io_feof(file)) ? 1 : 0;
}

// Takes its bounds from the level record, so world_rows and world_columns must be set before the
// call. Objects keep their old registration, which does no harm because move_object looks for the
// object in a list before removing it.
void clear_world(void) {
    Engine_Level &l = engine_level;
    for (int i = 0; l.animated && i < l.animated_count; i++) {
        l.animated[i].active = 1;
        l.animated[i].loop_count = -1;
        l.animated[i].owner = -1;
    }
    // The product is taken in 64 bits: 50000 rows of 50000 columns make 2,500,000,000 cells, more
    // than an int holds.
    const int64_t cells = int64_t(l.world_rows) * l.world_columns;
    for (int64_t i = 0; l.world && i < cells; i++) {
        World_Cell &c = l.world[i];
        c = World_Cell{};
        c.brightness = 15;
    }
    for (int64_t i = 0; l.cell_lists && i < cells; i++)
        l.cell_lists[i].count = 0;
    for (int i = 0; l.estuff && i < ENGINE_MAX_OBJECTS; i++)
        l.estuff[i].sprite_bitmap = -1;
}

// Textures go before the tables, since their names are stored in them. The counts and world sizes
// fall to 0 along with the pointers, because the bounds checks elsewhere, such as the cell lookup
// of move_object, rely on them.
void free_level(void) {
    Engine_Level &l = engine_level;
    release(l.cell_lists);
    release(l.world);
    for (int i = 0; l.sprite_bitmaps && i < l.sprite_bitmap_count; i++) {
        if (l.sprite_bitmaps[i].texture)
            delete_texture(l.sprite_bitmaps[i].texture);
        l.sprite_bitmaps[i].texture = 0;
    }
    for (int i = 0; l.bitmaps && i < l.bitmap_count; i++) {
        if (l.bitmaps[i].texture)
            delete_texture(l.bitmaps[i].texture);
        l.bitmaps[i].texture = 0;
    }
    free_background();
    release(l.atlas);
    release(l.anim_objects);
    release(l.moving);
    release(l.animated);
    release(l.sprite_bitmaps);
    release(l.bitmaps);
    release(l.estuff);
    release(l.objects);
    release(l.sprites);
    release(l.tiles);
    l.object_count = 0;
    l.bitmap_count = l.sprite_bitmap_count = l.animated_count = 0;
    l.moving_count = l.anim_object_count = 0;
    l.atlas_size = 0;
    l.world_rows = l.world_columns = 0;
}

// Returns 0, or 2 with the reason in fatal. After a failure the half-built level stays in
// engine_level until the next load or free_level releases it.
int engine_level_load_memory(const uint8_t *def, size_t def_size, const uint8_t *map,
                             size_t map_size, int map_exists, const char *def_name,
                             const char *map_name, int create_animated_objects,
                             const Engine_Level_Services *services, char *fatal,
                             size_t fatal_size) {
    Engine_Fatal err{fatal, fatal_size, 0};
    if (fatal && fatal_size)
        fatal[0] = 0;
    const char *d = def_name ? def_name : "";
    free_level(); // a level still loaded would otherwise be lost with its memory
    Engine_Level &l = engine_level;
    if (!engine_def_read(def, def_size, def_name, map_name, services, &err))
        return 2;

    // The world, sized by the settings the whole file left.
    const Engine_State &s = engine_state;
    // Checked only now because the world's size is final once the whole .def has been read.
    for (int i = 0; i < l.moving_count; i++) {
        const Moving_Cell &m = l.moving[i];
        if (m.row < 0 || m.row >= s.world_rows || m.column < 0 || m.column >= s.world_columns) {
            engine_fatal_set(&err,
                             "Moving cell (z:%d, x:%d) lies outside the world of %d rows and %d "
                             "columns in Load_Level(%s, %s)",
                             m.row, m.column, s.world_rows, s.world_columns, d,
                             engine_name(map_name));
            return 2;
        }
    }
    const int64_t cells = int64_t(s.world_rows) * s.world_columns;
    const int64_t world_bytes = cells * int64_t(sizeof(World_Cell));
    const int64_t list_bytes = cells * int64_t(sizeof(Cell_Object_List));
    // The byte count is compared with INT32_MAX first, since engine_alloc takes an int and a
    // larger count would be cut.
    if (world_bytes > INT32_MAX || !(l.world = static_cast<World_Cell *>(
                                         engine_alloc(int(world_bytes), "world in load level")))) {
        engine_fatal_set(&err, "Not enough memory for 'world' in Load_Level (%s, %s)", d,
                         engine_name(map_name));
        return 2;
    }
    if (list_bytes > INT32_MAX || !(l.cell_lists = static_cast<Cell_Object_List *>(engine_alloc(
                                        int(list_bytes), "tiles obj in load level")))) {
        engine_fatal_set(&err, "Not enough memory for 'tiles_obj' in Load_Level (%s, %s)", d,
                         engine_name(map_name));
        return 2;
    }
    // Set only once both tables exist, and before clear_world and engine_map_read, which take
    // their limits from here.
    l.world_rows = s.world_rows;
    l.world_columns = s.world_columns;
    // Cells the map does not cover keep this state: no tile and full brightness.
    clear_world();

    // A missing map is no error and leaves an empty world. The notice sounds only if a map was
    // named.
    if (!map_exists) {
        l.object_count = 0;
        if (map_name)
            engine_notify(100, 100);
    } else if (!engine_map_read(map, map_size, def_name, map_name, fatal, fatal_size)) {
        return 2;
    }

    if (create_animated_objects) {
        for (int i = 0; i < l.anim_object_count; i++) {
            Animated_Object &a = l.anim_objects[i];
            if (l.object_count >= ENGINE_LAST_OBJECT) {
                engine_fatal_set(&err, "I cant create more objects\n\n");
                return 2;
            }
            // object_count is also the highest number in use, and numbering starts at 1, so the
            // first object added after a map with 40 goes into slot 41.
            const int n = ++l.object_count;
            World_Object &o = l.objects[n];
            // The field object holds a sprite number up to here and the number of the created
            // object from the assignment below, so this read has to come first.
            o.sprite = a.object;
            o.x = a.X[0];
            o.y = a.Y[0];
            o.z = a.Z[0];
            o.mirror_u = o.mirror_v = 0;
            o.tint = 0;
            o.brightness = 15;
            a.object = int16_t(n);
            a.created = 1;
        }
    }
    // The sprite's size and bitmap from the .def replace the ones stored in the map. This must
    // precede the registration, which uses the width to find the cells an object covers.
    for (int i = 1; i <= l.object_count; i++)
        if (!engine_assign_sprite(i, &err))
            return 2;
    register_objects(1);
    return 0;
}

// Returns 1 when the .def cannot be read and 0 on success. Every other failure goes to
// engine_fatal; by then the file buffers are freed, and the message survives in its own array.
uint8_t Load_Level(const char *def_path, const char *map_path, int create_animated_objects) {
    int32_t def_size = 0;
    uint8_t *def = static_cast<uint8_t *>(hl_io_file_load(def_path, &def_size));
    if (!def)
        return 1;
    int32_t map_size = 0;
    uint8_t *map =
        map_path ? static_cast<uint8_t *>(hl_io_file_load(map_path, &map_size)) : nullptr;
    char fatal[600];
    const int result = engine_level_load_memory(
        def, size_t(def_size), map, size_t(map_size), map != nullptr, def_path, map_path,
        create_animated_objects, &g_real, fatal, sizeof fatal);
    hl_mem_free(def);
    if (map)
        hl_mem_free(map);
    if (result != 0)
        engine_fatal("%s", fatal);
    return 0;
}

int load_texture(int32_t *texture, const char *file, int option) {
    if (texture)
        *texture = 0;
    if (!file)
        return 0;
    char name[256];
    std::snprintf(name, sizeof name, "%s", file);
    bool nearest = false;
    const size_t n = std::strlen(name);
    // An exclamation mark at the end of the name asks for unsmoothed pixels and is cut off before
    // opening: "wall.bmp!" opens wall.bmp with GL_NEAREST.
    if (n && name[n - 1] == '!') {
        name[n - 1] = 0;
        nearest = true;
    }
    HL_BITMAP b{};
    if (!hl_bit_load(&b, name, option)) {
        hl_error_message_box("Can't load bitmap!", name, 0);
        return 0;
    }
    const int h = uint16_t(b.height), w = uint16_t(b.width);
    g_last.file_height = h;
    g_last.file_width = w;
    const int ph = next_pow2(h), pw = next_pow2(w);
    // A picture of 100 by 60 becomes 128 by 64. The file sizes are noted before this step and the
    // texture sizes after it.
    if (ph != h || pw != w) {
        const HL_RECT dst{0, 0, uint16_t(pw), uint16_t(ph)};
        hl_bit_resize(&b, &dst, nullptr);
    }
    if (b.bpp != 32)
        hl_bit_convert(&b, 32 | HL_BIT_CONVERT_KEY);
    const GLuint name_gl = gen_gl_new_texture();
    gen_gl_fn.glBindTexture(GL_TEXTURE_2D, name_gl);
    // The upload reads four bytes for each pixel, so pixels of another depth must not reach it.
    if (b.bpp == 32 && b.pixels) {
        gen_tex_unpack_packed_rows();
        gen_gl_fn.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, uint16_t(b.width), uint16_t(b.height), 0,
                               GL_RGBA, GL_UNSIGNED_BYTE, b.pixels);
    }
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    // OpenGL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this
    // line the texture would be incomplete.
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gen_gl_fn.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // The bind above went past the OpenGL layer's cache.
    gen_gl_reset_bind_cache();
    g_last.tex_height = uint16_t(b.height);
    g_last.tex_width = uint16_t(b.width);
    hl_bit_free(&b);
    if (texture)
        *texture = int32_t(name_gl);
    return 1;
}

void load_texture_last_sizes(int *file_height, int *file_width, int *tex_height, int *tex_width) {
    if (file_height)
        *file_height = g_last.file_height;
    if (file_width)
        *file_width = g_last.file_width;
    if (tex_height)
        *tex_height = g_last.tex_height;
    if (tex_width)
        *tex_width = g_last.tex_width;
}

void delete_texture(int32_t name) {
    gen_gl_delete_texture(GLuint(name));
}

// Copies the part that fits into an atlas 256 bytes wide and returns 1 if a copied byte was zero.
// Zeros in the part cut off do not count.
int copy_to_tile_atlas(int rows, int stride, const uint8_t *source, uint8_t *atlas, int offset,
                       int max_columns, int max_rows) {
    const int n_rows = rows < max_rows ? rows : max_rows;
    const int n_cols = stride < max_columns ? stride : max_columns;
    int zero = 0;
    for (int r = 0; r < n_rows; r++)
        for (int c = 0; c < n_cols; c++) {
            // The source row still steps by the full stride when columns are cut. With offset
            // 16448, row 2 and column 3 land at 16448 + 512 + 3 = 16963.
            const uint8_t v = source[int64_t(r) * stride + c];
            atlas[int64_t(offset) + int64_t(r) * 256 + c] = v;
            if (!v)
                zero = 1;
        }
    return zero;
}
