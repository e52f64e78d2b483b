// Start-up and shutdown of the engine's buffers, allocation, the fatal-error box, the sound
// hook, the notification hooks, the editor font and the transparency tables.
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "gen_bit.h"
#include "hl_dsp.h"
#include "hl_error.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

// Owns the engine's global buffers and reports failures through a message box. Allocation goes
// through engine_alloc, which zeroes and names the block and returns null after showing the box,
// so callers test the result and usually turn null into engine_fatal. Buffers are global pointers
// where null means not allocated; the release functions test for that and set null again, so init
// and free can be repeated. The loaders sit above readers that work from memory and treat missing
// bytes as zero. The sound hook and notification count share g_setup, which engine_setup_reset
// clears.
uint8_t *row_length_table = nullptr;
int32_t *cua = nullptr;
uint8_t *editor_font = nullptr;
uint8_t editor_font_table[256];
int8_t transparency_count = 0;
uint8_t *transparency_tables[ENGINE_MAX_TRANSP_TABLES];

namespace {
struct EngineSetup {
    // Null means silence; engine_play_sound then does nothing.
    void (*play_sound)(int n);
    int notifications;
};
EngineSetup g_setup;

// Reads a whole file through the file module; null when it cannot be opened.
uint8_t *load_whole(const char *path, size_t *size) {
    int32_t n = 0;
    // The buffer belongs to the caller, which releases it with hl_mem_free as
    // load_transparency_tables does.
    void *data = hl_io_file_load(path, &n);
    *size = data ? size_t(n) : 0;
    return static_cast<uint8_t *>(data);
}
} // namespace

// Reads no other global, so it can run while engine_state is being initialised, before main. The
// centre is half of a 320 by 200 screen, whose last column and row are 319 and 199.
Engine_State engine_state_defaults(void) {
    Engine_State s{};
    s.screen_x_max = 319;
    s.screen_y_max = 199;
    s.centre_x = 160;
    s.centre_y = 100;
    s.background_scale_h = s.background_scale_v = 150;
    s.cell_size = 12;
    s.floor_size = 32;
    s.wall_width = 32;
    s.wall_height = 256;
    s.setting_g = 10;
    s.setting_h = 10;
    s.setting_i = 100;
    s.world_columns = 100;
    s.world_rows = 100;
    s.focal_x = 200;
    s.focal_y = 166;
    s.view_depth = 15;
    s.draw_floors = s.draw_walls = 1;
    s.pitch_percent = 0;
    s.light_cells = s.light_objects = 0;
    s.fog_start = 8;
    s.fog_factor = 1.0;
    s.light_base = s.light_white = 0;
    return s;
}

void engine_fatal_set(Engine_Fatal *f, const char *format, ...) {
    if (f->failed)
        return; // the first message is the one reported
    // Set even when there is no text buffer, so the failure is still recorded.
    f->failed = 1;
    if (f->text && f->size) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(f->text, f->size, format, args);
        va_end(args);
    }
}

// Low byte first, a missing byte counting as 0. The two reads are separate declarators, so lo is
// read before hi. Bytes B4 FB give 0xFBB4, which is -1100 as a signed value, the same as
// MAP_FORMAT_TAG.
int16_t engine_get16(Engine_Bytes *b) {
    const int lo = b->get(), hi = b->get();
    return int16_t(uint16_t((lo < 0 ? 0 : lo) | ((hi < 0 ? 0 : hi) << 8)));
}

int32_t engine_get32(Engine_Bytes *b) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        const int c = b->get();
        // Shifting as unsigned keeps a high byte of 0x80 or more from overflowing a signed int.
        v |= uint32_t(c < 0 ? 0 : c) << (8 * i);
    }
    return int32_t(v);
}

double engine_get_double(Engine_Bytes *b) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) {
        const int c = b->get();
        v |= uint64_t(c < 0 ? 0 : c) << (8 * i);
    }
    double d;
    // Copies the bit pattern instead of converting the number; this needs a 64-bit double in the
    // host's integer byte order.
    std::memcpy(&d, &v, sizeof d);
    return d;
}

void engine_setup_reset(void) {
    if (row_length_table)
        hl_mem_free(row_length_table);
    if (cua)
        hl_mem_free(cua);
    row_length_table = nullptr;
    cua = nullptr;
    free_editor_font();
    free_transparency_tables();
    std::memset(editor_font_table, 0, sizeof editor_font_table);
    transparency_count = 0;
    // Drops the sound hook as well, so it has to be set again after a reset.
    g_setup = EngineSetup{};
}

void engine_reset(void) {
    engine_render_reset();
    engine_level_reset();
    engine_objects_reset();
    engine_setup_reset();
    // Comes last, so whatever the resets above write into the settings is overwritten. It also
    // clears light_base and light_white, which free_transparency_tables leaves alone.
    engine_state = engine_state_defaults();
}

void init_3d_engine(void) {
    Engine_State &s = engine_state;
    s.light_cells = 0;
    s.fog_factor = 1.0;
    s.light_objects = 0;
    s.pitch_percent = 0;
    s.fog_start = 8;
    init_text_3d_glyphs();
    // The textured-quad lists end every frame of the OpenGL layer.
    gen_bit_draw_list_init();
    // A second call keeps the buffer it already has.
    if (!cua)
        cua = static_cast<int32_t *>(engine_alloc(1000, "cua in init 3d engine"));
    if (!cua)
        engine_fatal("Not enough memory!");
    if (!row_length_table)
        row_length_table =
            static_cast<uint8_t *>(engine_alloc(51, "row lenght table in init 3d engine"));
    if (!row_length_table)
        engine_fatal("Not enough memory!");
    // Built once with the settings current now: a later screen size or level keeps it.
    const int half = s.screen_x_max / 2;
    // For each depth step d, finds the largest k from 100 down whose k cells, projected to the
    // right of the centre, still end inside the screen, and stores k + 2. With the default
    // settings and d = 10 the depth is 130: 8 cells reach 147.7 + 159 = 306.7, which fits, and 9
    // reach 325.2, which does not, so the entry is 10. At d = 0 even one cell is too wide and the
    // entry stays 2. The largest entry is 102, which fits a byte.
    for (int d = 0; d <= 50; d++) {
        const double depth = double(s.cell_size) * d + 10.0;
        int entry = 2;
        for (int k = 100; k >= 1; k--) {
            if (double(k) * s.cell_size * s.focal_x / depth + half < s.screen_x_max) {
                entry = k + 2;
                break;
            }
        }
        row_length_table[d] = uint8_t(entry);
    }
}

void deinit_3d_engine(void) {
    // engine_free shows an error box for null, hence the tests here.
    if (cua)
        engine_free(cua);
    if (row_length_table)
        engine_free(row_length_table);
    cua = nullptr;
    row_length_table = nullptr;
}

void *engine_alloc(int size, const char *name) {
    // A size of zero or less takes the same path as a failed allocation.
    void *p = size > 0 ? hl_mem_malloc(size) : nullptr;
    if (!p) {
        engine_error("Can't allocate more memory");
        return nullptr;
    }
    std::memset(p, 0, size_t(size));
    hl_mem_name(p, name);
    return p;
}

void engine_free(void *pointer) {
    if (!pointer) {
        engine_error("Trying to free a NULL pointer");
        return;
    }
    hl_mem_free(pointer);
}

namespace {
void show_error(const char *format, va_list args) {
    // "Error: " and at most 492 characters fit the box's 500 bytes with the end.
    char message[493];
    std::vsnprintf(message, sizeof message, format, args);
    char text[500];
    // The finished message goes in as an argument, so a percent sign in it is not read as a
    // format.
    std::snprintf(text, sizeof text, "Error: %s", message);
    hl_error_message_box(text, "Error", 0);
    hl_dsp_quit();
}
} // namespace

void engine_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    show_error(format, args);
    va_end(args);
}

void engine_fatal(const char *format, ...) {
    va_list args;
    va_start(args, format);
    show_error(format, args);
    va_end(args);
    // Callers such as load_editor_font run straight on after engine_fatal with a null pointer, so
    // this call must not return.
    plat_emergency_exit(1);
}

void engine_quit(void) {
    hl_dsp_quit();
}

void engine_play_sound(int n) {
    if (g_setup.play_sound)
        g_setup.play_sound(n);
}

void engine_play_sound_hook_set(void (*hook)(int n)) {
    g_setup.play_sound = hook;
}

void engine_notify(int, int) {
    // The arguments are ignored; only the number of calls is kept.
    g_setup.notifications++;
}

int engine_notify_count(void) {
    return g_setup.notifications;
}

void background_size_hook(int, int) {}

// ---- Editor font ----

void load_editor_font(const char *path) {
    HL_FILE *f = hl_io_fopen(path, "rb");
    if (!f)
        engine_fatal("Cant open the file %s\n", path);
    if (!editor_font)
        editor_font = static_cast<uint8_t *>(engine_alloc(1792, "mem font 2 in load editor font"));
    if (!editor_font) {
        // Closed first, because engine_fatal ends the program.
        hl_io_fclose(f);
        engine_fatal("Not enough RAM to load the font %s\n", path);
    }
    for (int i = 0; i < 1792; i++) {
        const int32_t c = hl_io_fgetc(f);
        editor_font[i] = uint8_t(c); // past the end: 0xFF, all five pixels lit
    }
    hl_io_fclose(f);
    // A character without an entry keeps 0, which is also the number of 'a'. Lower case takes 0 to
    // 25, upper case 26 to 51 and digits 52 to 61, so 'C' is 28.
    std::memset(editor_font_table, 0, sizeof editor_font_table);
    for (int c = 0; c < 26; c++) {
        editor_font_table['a' + c] = uint8_t(c);
        editor_font_table['A' + c] = uint8_t(26 + c);
    }
    for (int c = 0; c < 10; c++)
        editor_font_table['0' + c] = uint8_t(52 + c);
    // The codes are int because values such as 0xA8 could be negative in a plain char and would
    // then index before the table.
    const struct {
        int code, glyph;
    } rest[] = {{'.', 62},  {',', 63},  {';', 64},  {':', 65},  {0xA8, 66}, {'?', 67},
                {0xAD, 68}, {'!', 69},  {'(', 70},  {')', 71},  {0xA4, 72}, {0xA5, 73},
                {0xA0, 74}, {0x82, 75}, {0xA1, 76}, {0xA2, 77}, {0xA3, 78}, {'-', 79},
                {'$', 80},  {'%', 81},  {'/', 82}};
    for (const auto &r : rest)
        editor_font_table[r.code] = uint8_t(r.glyph);
}

void free_editor_font(void) {
    if (editor_font)
        engine_free(editor_font);
    editor_font = nullptr;
}

// ---- Transparency tables ----

int engine_transparency_read(const uint8_t *data, size_t size, const char *name, char *fatal,
                             size_t fatal_size) {
    Engine_Fatal err{fatal, fatal_size, 0};
    // The old tables go before anything is checked, so a failed read does not bring them back.
    free_transparency_tables();
    Engine_Bytes in{data, size, 0};
    // The count is a signed byte: 0x80 and above turn negative, the loop is skipped, and the
    // result is success with no tables.
    const int count = int8_t(uint8_t(in.get()));
    if (count > ENGINE_MAX_TRANSP_TABLES) {
        engine_fatal_set(&err, "Too many transparency tables (%d) in %s, at most %d", count,
                         name ? name : "", ENGINE_MAX_TRANSP_TABLES);
        return 0;
    }
    for (int i = 0; i < count; i++) {
        uint8_t *t = static_cast<uint8_t *>(
            engine_alloc(65536, "1 tabla trans in load transparency tables"));
        if (!t) {
            engine_fatal_set(&err, "Not enough memory for transparency tables");
            return 0;
        }
        transparency_tables[i] = t;
        // Raised table by table, so after a failed allocation it matches the tables that exist.
        transparency_count = int8_t(i + 1);
        // A file cut short leaves the rest of its table zero.
        const size_t have = in.pos < size ? size - in.pos : 0;
        // With a count of 2 and 65637 bytes, the first table takes 65536 bytes after the count
        // byte and the second takes the last 100.
        const size_t n = have < 65536 ? have : 65536;
        if (n)
            std::memcpy(t, data + in.pos, n);
        in.pos += n;
    }
    transparency_count = int8_t(count < 0 ? 0 : count);
    // With fewer than five tables the light settings are left as they were.
    if (transparency_count >= 5) {
        engine_state.light_base = ENGINE_LIGHT_BASE;
        engine_state.light_white = ENGINE_LIGHT_BASE + 3840;
        engine_notify(100, 100);
    }
    return 1;
}

void load_transparency_tables(const char *path) {
    size_t size = 0;
    uint8_t *data = load_whole(path, &size);
    if (!data)
        engine_fatal("Cant open the transparency file %s\n", path);
    char fatal[300];
    const int ok = engine_transparency_read(data, size, path, fatal, sizeof fatal);
    // The tables are copies and the message has its own buffer, so the file data can go before the
    // result is tested.
    hl_mem_free(data);
    if (!ok)
        engine_fatal("%s", fatal);
}

void free_transparency_tables(void) {
    // Walks every slot instead of trusting transparency_count.
    for (int i = 0; i < ENGINE_MAX_TRANSP_TABLES; i++) {
        if (transparency_tables[i])
            engine_free(transparency_tables[i]);
        transparency_tables[i] = nullptr;
    }
    transparency_count = 0;
}
