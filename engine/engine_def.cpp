// The level definition file: settings, bitmaps, animated bitmaps, tiles, sprites, moving cells
// and animated objects, one kind per line, read from memory in two passes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine_internal.h"

namespace {

// A name or value of 51 characters is the longest accepted. Every buffer declared as kTokenMax + 1
// depends on the length checks in next_value and file_value, because the later strcpy calls do no
// checking of their own.
constexpr int kTokenMax = 51; // the working buffers hold 52 bytes with the end
// It must hold more than ENGINE_LINE_MAX characters plus the end, since engine_read_line_memory
// checks only against that limit and is never told the buffer's size.
constexpr int kLineBuffer = 11000;

// State of one engine_def_read call, handed to every line handler. It starts zeroed, so no setting
// counts as seen and last holds no sizes yet. Parsed results go to engine_level and engine_state
// instead, and stay there after the call.
struct Reader {
    const Engine_Level_Services *svc;
    Engine_Fatal *err;
    const char *def;
    const char *map;
    // Set by the @d, @e and @f lines. All three are needed before the atlas can be sized, and
    // order_ok refuses bitmap lines until then.
    bool seen_d, seen_e, seen_f;
    bool atlas_made;
    int64_t floor_part; // bytes of the atlas's floor strips
    // Result of the latest successful load; load uses it to prefill the next request.
    Engine_Texture_Info last;
};

// Usable only in a function that returns bool and has the Reader in scope as r. It records the
// text in r.err and returns false, which each caller passes up until engine_def_read stops the
// load.
#define FAIL(...)                                                                                  \
    do {                                                                                           \
        engine_fatal_set(r.err, __VA_ARGS__);                                                      \
        return false;                                                                              \
    } while (0)

// For problems that do not stop the load: the text goes to the caller's service if there is one,
// otherwise to engine_error, and parsing goes on. Text beyond 511 characters is cut.
void message(Reader &r, const char *format, ...) __attribute__((format(printf, 2, 3)));
void message(Reader &r, const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (r.svc && r.svc->message)
        r.svc->message(r.svc->user, text);
    else
        engine_error("%s", text);
}

// A signed decimal number: leading blanks, an optional sign, digits; the first other byte ends
// it and no digits give 0. Values beyond 32 bits stop growing.
int32_t parse_int(const char *s) {
    while (*s == ' ')
        s++;
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        // The test comes before the multiplication, so v stays near 43 billion at most and cannot
        // overflow 64 bits. For 99999999999 it stops at 9999999999, which the clamp below turns
        // into 2147483647. Remaining digits are still stepped over.
        if (v < 4294967296LL)
            v = v * 10 + (*s - '0');
        s++;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return int32_t(v);
}

// Only the space counts. Tabs and other control bytes never get here, as engine_read_line_memory
// drops them.
bool blank(char c) {
    return c == ' ';
}

// A name: from the first non-blank byte to a blank, '=' or the end, upper-cased; then the
// blanks and '=' before the values are skipped.
bool read_name(Reader &r, const char *&p, char out[40]) {
    while (blank(*p))
        p++;
    int n = 0;
    const char *start = p;
    while (*p && !blank(*p) && *p != '=') {
        p++;
        n++;
    }
    // The length is checked before the copy, so ENGINE_NAME_MAX must stay at 39 or less for the
    // 40-byte out. An empty name is not refused here.
    if (n > ENGINE_NAME_MAX)
        FAIL("The name %.39s... is longer than %d characters in Load_Level(%s, %s)", start,
             ENGINE_NAME_MAX, r.def, engine_name(r.map));
    std::memcpy(out, start, size_t(n));
    out[n] = 0;
    to_upper_case(out);
    // Leaves p on the first value, so callers can go straight on to next_value or file_value.
    while (blank(*p) || *p == '=')
        p++;
    return true;
}

// The next value: blanks and commas before it are skipped; it runs to a blank, a comma or the
// end. have is false when nothing is left.
bool next_value(Reader &r, const char *&p, char out[kTokenMax + 1], bool &have) {
    // Runs of separators count as one, so a value cannot be left empty: "1,,2" gives 1 and then 2.
    // The return value is false only for a value that is too long; running out of values is
    // reported through have, and each caller decides whether that is an error.
    while (blank(*p) || *p == ',')
        p++;
    have = *p != 0;
    out[0] = 0;
    if (!have)
        return true;
    const char *start = p;
    while (*p && !blank(*p) && *p != ',')
        p++;
    const size_t n = size_t(p - start);
    if (n > size_t(kTokenMax))
        FAIL("The value %.20s... is longer than %d characters in Load_Level(%s, %s)", start,
             kTokenMax, r.def, engine_name(r.map));
    std::memcpy(out, start, n);
    out[n] = 0;
    return true;
}

// A value that runs to a blank or the end (commas included): bitmap file names.
bool file_value(Reader &r, const char *&p, char out[kTokenMax + 1]) {
    while (blank(*p))
        p++;
    const char *start = p;
    while (*p && !blank(*p))
        p++;
    const size_t n = size_t(p - start);
    if (n > size_t(kTokenMax))
        FAIL("The value %.20s... is longer than %d characters in Load_Level(%s, %s)", start,
             kTokenMax, r.def, engine_name(r.map));
    std::memcpy(out, start, n);
    out[n] = 0;
    return true;
}

// Asks the service for a picture and never fails the level. A picture that cannot be loaded gives
// texture 0, and its sizes begin as those of the last one that did load.
Engine_Texture_Info load(Reader &r, const char *file) {
    Engine_Texture_Info info = r.last;
    info.texture = 0;
    if (r.svc && r.svc->load_texture) {
        if (r.svc->load_texture(r.svc->user, file, 1, &info))
            r.last = info;
        else
            info.texture = 0;
    } else {
        // Without a loader every picture gets texture 0 and sizes of 1, so a definition can be
        // read with no graphics present.
        info = Engine_Texture_Info{0, 1, 1, 1, 1};
        r.last = info;
    }
    return info;
}

// ---- The tile atlas ----

bool atlas_step(Reader &r) {
    // Called before each line of the second pass, so the atlas is made on the first line after @d,
    // @e and @f have all been seen. It is made once; later calls return here.
    if (r.atlas_made || !(r.seen_d && r.seen_e && r.seen_f))
        return true;
    Engine_State &s = engine_state;
    Engine_Level &l = engine_level;
    const int64_t F = l.floor_lines, W = l.wall_lines;
    // Strips lie side by side in bands 256 bytes wide. With 10 floor lines of size 64, four fit in
    // a band, so 1 + 9 / 4 = 3 bands are needed: 3 * 64 * 256 = 49152 bytes. The range check on @d
    // and @e keeps 256 / size at 1 or more.
    const int64_t floors = (1 + (F - 1) / (256 / s.floor_size)) * s.floor_size * 256;
    const int64_t walls = (1 + (W - 1) / (256 / s.wall_width)) * int64_t(s.wall_height) * 256;
    // Wall strips start right after the floor strips, so bitmap_line adds this to each wall
    // offset.
    r.floor_part = floors;
    r.atlas_made = true;
    const int64_t size = floors + walls;
    l.atlas_size = size;
    if (size <= 0)
        return true; // nothing to hold (no strips of either kind)
    // The sum is kept in 64 bits so that this test sees the real size before it is narrowed to int
    // for engine_alloc.
    if (size > INT32_MAX ||
        !(l.atlas = static_cast<uint8_t *>(engine_alloc(int(size), "tile buffer in load level"))))
        FAIL("Sorry, Not enough memory for tiles in Load_Level(%s, %s)", r.def,
             engine_name(r.map));
    return true;
}

// Bitmap offsets are computed from the sizes given by @d, @e and @f, so those lines must come
// before any '#', '$' or '^' line.
bool order_ok(Reader &r) {
    if (!(r.seen_d && r.seen_e && r.seen_f))
        FAIL("ERROR FATAL in Load_Level(%s, %s)", r.def, engine_name(r.map));
    return true;
}

// ---- Line kinds ----

bool setting_line(Reader &r, const char *line) {
    Engine_State &s = engine_state;
    // The key must follow the '@' directly. A key outside a to j is ignored without a message.
    const char key = line[1];
    if (key == 'j') {
        const char *p = line + 2;
        char file[kTokenMax + 1], h[kTokenMax + 1], v[kTokenMax + 1];
        bool have = false;
        if (!next_value(r, p, file, have))
            return false;
        // A missing file name is not reported here, but the scale that must follow it is then
        // missing too, and that stops the load.
        if (have) {
            if (r.svc && r.svc->load_background)
                r.svc->load_background(r.svc->user, file);
        }
        if (!next_value(r, p, h, have))
            return false;
        if (!have)
            FAIL("Parameter missing in Background (hor) in Load_Level(%s, %s)", r.def,
                 engine_name(r.map));
        s.background_scale_h = parse_int(h);
        if (!next_value(r, p, v, have))
            return false;
        if (!have)
            FAIL("Parameter missing in Background (ver) in Load_Level(%s, %s)", r.def,
                 engine_name(r.map));
        s.background_scale_v = parse_int(v);
        // A scale under 100 is reported but kept, and loading goes on; only a missing one is
        // fatal.
        if (s.background_scale_h < 100)
            message(r, "*Scale %d for background should be at least 100 in Load_Level(%s, %s)",
                    s.background_scale_h, r.def, engine_name(r.map));
        if (s.background_scale_v < 100)
            message(r, "Scale %d for background should be at least 100 in Load_Level(%s, %s)",
                    s.background_scale_v, r.def, engine_name(r.map));
        return true;
    }
    if (key < 'a' || key > 'i')
        return true;
    // The number is read right after the key, with only blanks allowed between them. "@d 64" gives
    // 64, while "@d=64" gives 0 and is refused by the range check below.
    const int32_t n = parse_int(line + 2);
    // Cells and bitmap strips are divided by these and the world is sized by them: values the
    // tables cannot hold are refused here.
    if ((key == 'c' || key == 'd' || key == 'e') && (n < 1 || n > 256))
        FAIL("Wrong value %d for @%c (it must be 1 to 256) in Load_Level(%s, %s)", n, key, r.def,
             engine_name(r.map));
    // The upper limit is the largest signed 16-bit value.
    if ((key == 'a' || key == 'b') && (n < 1 || n > 32767))
        FAIL("Wrong value %d for @%c (it must be 1 to 32767) in Load_Level(%s, %s)", n, key,
             r.def, engine_name(r.map));
    switch (key) {
    case 'a': s.world_columns = n; break;
    case 'b': s.world_rows = n; break;
    case 'c': s.cell_size = n; break;
    case 'd': s.floor_size = n; r.seen_d = true; break;
    case 'e': s.wall_width = n; r.seen_e = true; break;
    case 'f': s.wall_height = n; r.seen_f = true; break;
    case 'g': s.setting_g = n; break;
    case 'h': s.setting_h = n; break;
    case 'i': s.setting_i = n; break;
    }
    return true;
}

// '#' floor and '$' wall bitmaps.
bool bitmap_line(Reader &r, const char *line, bool floor) {
    if (!order_ok(r))
        return false;
    Engine_Level &l = engine_level;
    const char *p = line + 1;
    char name[40], value[kTokenMax + 1];
    if (!read_name(r, p, name) || !file_value(r, p, value))
        return false;
    // Names must be unique among all entries of the bitmap table, which floors, walls and '>'
    // animations share.
    if (find_bitmap(name) >= 0)
        FAIL("Bitmap name %s already exist  in Load_Level(%s, %s)", name, r.def,
             engine_name(r.map));
    if (l.bitmap_count >= ENGINE_MAX_BITMAPS - 1)
        FAIL("Too many bitmaps in Load_Level(%s, %s)", r.def, engine_name(r.map));
    char file[kTokenMax + 1];
    std::strcpy(file, value);
    // The file name ends at the first '%' or '#'; what follows are options. "BRICK.PNG%30#" loads
    // BRICK.PNG with percent 30 and hash 1.
    file[std::strcspn(file, "%#")] = 0;
    const char *percent = std::strchr(value, '%');
    const int i = l.bitmap_count;
    Bitmap_Entry &e = l.bitmaps[i];
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, name);
    const Engine_State &s = engine_state;
    if (floor) {
        // The table index doubles as the strip number. With size 64, entry 5 gives pos 320: one
        // full band of 64 * 256 = 16384 bytes plus column 64, so offset 16448. This matches the
        // atlas size only while '#' lines come before everything else that adds to the table.
        const int64_t pos = int64_t(i) * s.floor_size;
        e.offset = int32_t((pos / 256) * s.floor_size * 256 + pos % 256);
    } else {
        // Walls are numbered from the end of the floors, using the count from the first pass. The
        // '$' lines therefore have to follow all '#' lines and come before any '>' line, which
        // also takes a table entry.
        const int64_t q = int64_t(i - l.floor_lines) * s.wall_width;
        e.offset = int32_t(r.floor_part + (q / 256) * s.wall_height * 256 + q % 256);
    }
    // Stored in 8 bits, so a percentage above 255 wraps: 300 becomes 44.
    e.percent = percent ? uint8_t(parse_int(percent + 1)) : 0;
    e.hash = std::strchr(value, '#') ? 1 : 0;
    e.texture = load(r, file).texture;
    l.bitmap_count++;
    return true;
}

// '^' sprite bitmaps.
bool sprite_bitmap_line(Reader &r, const char *line) {
    if (!order_ok(r))
        return false;
    Engine_Level &l = engine_level;
    const char *p = line + 1;
    char name[40], value[kTokenMax + 1];
    if (!read_name(r, p, name) || !file_value(r, p, value))
        return false;
    if (find_sprite_bitmap(name) >= 0)
        FAIL("Sprite Bitmap name %s already exist in Load_Level(%s, %s)", name, r.def,
             engine_name(r.map));
    char file[kTokenMax + 1];
    std::strcpy(file, value);
    file[std::strcspn(file, "%#")] = 0;
    const char *percent = std::strchr(value, '%');
    Sprite_Bitmap_Entry &e = l.sprite_bitmaps[l.sprite_bitmap_count];
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, name);
    e.percent = percent ? uint8_t(parse_int(percent + 1)) : 0;
    const Engine_Texture_Info t = load(r, file);
    e.texture = t.texture;
    // The entry starts with the texture's size as its size and keeps the picture file's size
    // beside it. sprite_line later switches height and width to the file's size when a sprite uses
    // this bitmap.
    e.height = engine_wrap16(t.tex_height);
    e.width = engine_wrap16(t.tex_width);
    e.file_height = engine_wrap16(t.file_height);
    e.file_width = engine_wrap16(t.file_width);
    // Counted first and tested afterwards, so the table never passes with more than
    // ENGINE_MAX_SPRITE_BITMAPS - 1 entries.
    if (++l.sprite_bitmap_count >= ENGINE_MAX_SPRITE_BITMAPS)
        FAIL("Too many Sprite Bitmaps in Load_Level(%s, %s)", r.def, engine_name(r.map));
    return true;
}

// '>' animated floor or wall bitmaps (kind 0) and '<' animated sprite bitmaps (kind 1).
bool animated_line(Reader &r, const char *line, int kind) {
    Engine_Level &l = engine_level;
    if (l.animated_count >= ENGINE_MAX_ANIMATED - 1)
        FAIL("Too many animated Bitmaps in Load_Level(%s, %s)", r.def, engine_name(r.map));
    const int index = l.animated_count;
    Animated_Bitmap &a = l.animated[index];
    std::memset(&a, 0, sizeof a);
    a.kind = uint8_t(kind);
    const char *p = line + 1;
    while (blank(*p))
        p++;
    // A '*' before the name asks for ping-pong play. It has to be taken off here, or read_name
    // would make it part of the name.
    if (*p == '*') {
        a.ping_pong = 1;
        p++;
    }
    char name[40];
    if (!read_name(r, p, name))
        return false;
    if (kind == 0 && find_bitmap(name) >= 0)
        FAIL("Bitmap name %s already exist  in Load_Level(%s, %s)", name, r.def,
             engine_name(r.map));
    // A repeated name is only reported for sprite animations, while the same case for floors and
    // walls above stops the load.
    if (kind == 1 && find_sprite_bitmap(name) >= 0)
        message(r, "Sprite Bitmap name %s already exist in Load_Level(%s, %s)", name, r.def,
                engine_name(r.map));
    int frames = 0;
    for (;;) {
        char frame[kTokenMax + 1], delay[kTokenMax + 1];
        bool have = false;
        if (!next_value(r, p, frame, have))
            return false;
        if (!have)
            break;
        // Tested only once another value has been found, so exactly ENGINE_MAX_FRAMES frames are
        // accepted and one more is refused before anything is written past the arrays.
        if (frames == ENGINE_MAX_FRAMES)
            FAIL("You cant have more than %i frames in animated bitmap %s in Load_Level(%s, %s)",
                 ENGINE_MAX_FRAMES, name, r.def, engine_name(r.map));
        to_upper_case(frame);
        // Frames are looked up while the line is read, so each bitmap must be defined on an
        // earlier line.
        const int n = kind == 0 ? find_bitmap(frame) : find_sprite_bitmap(frame);
        if (n < 0) {
            if (kind == 0)
                FAIL("Bitmap %s doesn't exist in Load_Level(%s, %s)", frame, r.def,
                     engine_name(r.map));
            FAIL("Sprite Bitmap %s doesn't exist in Load_Level(%s, %s)", frame, r.def,
                 engine_name(r.map));
        }
        // Values come in pairs of frame name and delay: "<FIRE=F1,5,F2,8" shows F1 with delay 5
        // and F2 with delay 8. A frame without its delay is fatal.
        if (!next_value(r, p, delay, have))
            return false;
        if (!have)
            FAIL("Delay Parameter missing in animated bitmap %s in Load_Level(%s, %s)", name, r.def,
                 engine_name(r.map));
        a.frames[frames] = int16_t(n);
        a.delays[frames] = engine_wrap16(parse_int(delay));
        frames++;
    }
    if (frames == 0)
        FAIL("Animated bitmap %s should have at least 1 frame in Load_Level(%s, %s)", name, r.def,
             engine_name(r.map));
    a.timer = a.delays[0];
    a.frame_count = uint8_t(frames);
    a.current = 0;
    a.direction = 0;
    a.active = 1;
    a.loop_count = -1;
    // No object owns an animation that comes from the file. asign_animation_to_object copies such
    // an entry and puts the object's number, 0 or more, here.
    a.owner = -1;
    if (kind == 0) {
        if (l.bitmap_count >= ENGINE_MAX_BITMAPS - 1)
            FAIL("Too many bitmaps in Load_Level(%s, %s)", r.def, engine_name(r.map));
        // The animation gets a bitmap entry of its own under its name, filled from its first
        // frame, so tiles can name it like any plain bitmap. own_entry remembers which entry that
        // is.
        const Bitmap_Entry f = l.bitmaps[a.frames[0]];
        Bitmap_Entry &e = l.bitmaps[l.bitmap_count];
        std::memset(&e, 0, sizeof e);
        std::strcpy(e.name, name);
        e.offset = f.offset;
        e.percent = f.percent;
        e.hash = f.hash;
        e.texture = f.texture;
        a.own_entry = int16_t(l.bitmap_count++);
    } else {
        const Sprite_Bitmap_Entry f = l.sprite_bitmaps[a.frames[0]];
        Sprite_Bitmap_Entry &e = l.sprite_bitmaps[l.sprite_bitmap_count];
        std::memset(&e, 0, sizeof e);
        std::strcpy(e.name, name);
        e.percent = f.percent;
        e.texture = f.texture;
        e.height = f.height;
        e.width = f.width;
        e.file_height = f.file_height;
        e.file_width = f.file_width;
        // Links the bitmap entry back to its animation, while own_entry links the other way.
        // asign_animation_to_object sets up the same pair for an object's own copy.
        e.animated = int16_t(index);
        a.own_entry = int16_t(l.sprite_bitmap_count);
        if (++l.sprite_bitmap_count >= ENGINE_MAX_SPRITE_BITMAPS)
            FAIL("Too many Sprite Bitmaps in Load_Level(%s, %s)", r.def, engine_name(r.map));
    }
    l.animated_count++;
    return true;
}

// Declared ahead because the two call each other: handle_line passes ']' lines to numbered_line,
// which feeds the lines it makes back in.
bool handle_line(Reader &r, char *line, bool atlas);

// ']' an animated sprite bitmap of COUNT numbered PNG files: made into COUNT '^' lines and one
// '<' line, handled in turn.
bool numbered_line(Reader &r, const char *line) {
    const char *p = line + 1;
    while (blank(*p))
        p++;
    const bool ping_pong = *p == '*';
    if (ping_pong)
        p++;
    char name[40], base[kTokenMax + 1], count_text[kTokenMax + 1], delay[kTokenMax + 1];
    if (!read_name(r, p, name))
        return false;
    bool h1 = false, h2 = false, h3 = false;
    if (!next_value(r, p, base, h1) || !next_value(r, p, count_text, h2) ||
        !next_value(r, p, delay, h3))
        return false;
    if (!h1 || !h2 || !h3)
        FAIL("Parameters missing in super animated bitmap in Load_Level(%s, %s)", r.def,
             engine_name(r.map));
    const int count = parse_int(count_text);
    // A negative count skips the line without a message. A count of 0 goes on and fails later,
    // because the '<' line made from it has no frames.
    if (count < 0)
        return true;
    if (count > ENGINE_MAX_FRAMES)
        FAIL("You cant have more than %i frames in animated bitmap %s in Load_Level(%s, %s)",
             ENGINE_MAX_FRAMES, name, r.def, engine_name(r.map));
    // At most 40 frames of names and values of bounded length: far below the line buffer.
    char made[kLineBuffer];
    for (int i = 0; i < count; i++) {
        // "]*FIRE=fl,2,5" becomes "^FIRE00=fl00.png", "^FIRE01=fl01.png" and then
        // "<*FIRE=FIRE00,5,FIRE01,5". The added digits count towards the limits, so the name must
        // be two characters shorter than ENGINE_NAME_MAX, and the base name at most 45 characters.
        std::snprintf(made, sizeof made, "^%s%c%c=%s%c%c.png", name, '0' + i / 10, '0' + i % 10,
                      base, '0' + i / 10, '0' + i % 10);
        // Each made line is fully handled before the buffer is used again. The atlas step is
        // turned off because it already ran for the ']' line itself.
        if (!handle_line(r, made, false))
            return false;
    }
    // The '<' line must come last, since animated_line needs every frame name to be in the table.
    int n = std::snprintf(made, sizeof made, "<%s%s=", ping_pong ? "*" : "", name);
    for (int i = 0; i < count; i++)
        n += std::snprintf(made + n, sizeof made - size_t(n), "%s%s%c%c,%s", i ? "," : "", name,
                           '0' + i / 10, '0' + i % 10, delay);
    return handle_line(r, made, false);
}

// Looks a tile value up: upper-cased, a trailing '!' cut (walls) or refused (faces).
bool tile_value(Reader &r, int tile, char *value, bool wall, int16_t *number, int16_t *bang) {
    to_upper_case(value);
    const size_t n = std::strlen(value);
    if (bang)
        *bang = 0;
    // For a wall, "BRICK!" is looked up as BRICK and sets the flag. Writing through bang is sound
    // only because each call with wall true passes a pointer; the floor calls pass null and fail
    // before reaching it.
    if (n && value[n - 1] == '!') {
        if (!wall)
            FAIL("ERROR: You can't use the property '!' for floors - Tile %d in Load_Level(%s, %s)",
                 tile, r.def, engine_name(r.map));
        value[n - 1] = 0;
        *bang = 1;
    }
    const int b = find_bitmap(value);
    // A result of -1 is let through and stored as the tile's number; any other negative result
    // means the name is unknown and stops the load.
    if (b == -10 || (b < 0 && b != -1))
        FAIL("Bitmap name %s doesn't exist in Load_Level(%s, %s)", value, r.def,
             engine_name(r.map));
    *number = int16_t(b);
    return true;
}

bool tile_line(Reader &r, const char *line) {
    const int n = parse_int(line + 1);
    // Tile 0 cannot be defined; numbers start at 1.
    if (n < 1 || n > ENGINE_MAX_TILES - 1)
        FAIL("Wrong tile number %d in Load_Level(%s, %s)", n, r.def, engine_name(r.map));
    Tile_Def &t = engine_level.tiles[n];
    // Reads a field nothing here has set before, so the table must come zeroed from engine_alloc.
    // The same holds for the sprite table.
    if (t.defined)
        FAIL("Tile number %d already defined in Load_Level(%s, %s)", n, r.def, engine_name(r.map));
    t.defined = 1;
    const char *p = line + 1;
    char skip[40];
    // parse_int did not move p, so the number is read again as a name just to step past it and the
    // '='.
    if (!read_name(r, p, skip))
        return false;
    char v[6][kTokenMax + 1];
    for (int i = 0; i < 6; i++) {
        bool have = false;
        if (!next_value(r, p, v[i], have))
            return false;
        if (!have)
            FAIL("Very Few parameters in tile number %d in Load_Level(%s, %s)", n, r.def,
                 engine_name(r.map));
    }
    // The first two values are faces that refuse '!', the other four are walls that may carry it.
    // The chain stops at the first bad name, and values after the sixth are ignored.
    return tile_value(r, n, v[0], false, &t.b1, nullptr) &&
           tile_value(r, n, v[1], false, &t.b2, nullptr) &&
           tile_value(r, n, v[2], true, &t.b3, &t.bang3) &&
           tile_value(r, n, v[3], true, &t.b4, &t.bang4) &&
           tile_value(r, n, v[4], true, &t.b5, &t.bang5) &&
           tile_value(r, n, v[5], true, &t.b6, &t.bang6);
}

bool sprite_line(Reader &r, const char *line) {
    const int n = parse_int(line + 1);
    if (n < 0 || n > ENGINE_MAX_SPRITES - 2)
        FAIL("Wrong sprite number %d in Load_Level(%s, %s)", n, r.def, engine_name(r.map));
    Engine_Level &l = engine_level;
    Sprite_Def &s = l.sprites[n];
    if (s.defined)
        FAIL("Sprite number %d already defined in Load_Level(%s, %s)", n, r.def,
             engine_name(r.map));
    s.defined = 1;
    const char *p = line + 1;
    char skip[40];
    if (!read_name(r, p, skip))
        return false;
    char v[12][kTokenMax + 1];
    for (int i = 0; i < 12; i++) {
        bool have = false;
        if (!next_value(r, p, v[i], have))
            return false;
        if (!have)
            FAIL("Very Few parameters in sprite number %d in Load_Level(%s, %s)", n, r.def,
                 engine_name(r.map));
    }
    to_upper_case(v[0]);
    const int b = find_sprite_bitmap(v[0]);
    // As for tiles, -1 is accepted. The sprite then has no picture, and both file sizes stay 0.
    if (b < -1)
        FAIL("Sprite Bitmap name %s doesn't exist in Load_Level(%s, %s)", v[0], r.def,
             engine_name(r.map));
    s.sprite_bitmap = int16_t(b);
    int file_h = 0, file_w = 0;
    if (b >= 0) {
        Sprite_Bitmap_Entry &e = l.sprite_bitmaps[b];
        // This changes the shared bitmap entry, not just this sprite, so everything that uses the
        // bitmap sees the file's size from now on.
        e.height = e.file_height;
        e.width = e.file_width;
        file_h = e.file_height;
        file_w = e.file_width;
    }
    // A negative size is a percentage of the picture file's.
    const int h = parse_int(v[1]), w = parse_int(v[2]);
    // With a file height of 128, a value of -50 gives 128 * 50 / 100 = 64, while 50 is taken as it
    // is. The sign is changed in 64 bits because the lowest 32-bit value has no positive
    // counterpart. Without a picture a percentage gives 0.
    s.height = engine_wrap16(h < 0 ? engine_trunc(file_h * double(-int64_t(h)) / 100.0) : h);
    s.width = engine_wrap16(w < 0 ? engine_trunc(file_w * double(-int64_t(w)) / 100.0) : w);
    s.translucency = uint8_t(parse_int(v[3]));
    for (int i = 0; i < 8; i++)
        s.p[i] = engine_wrap16(parse_int(v[4 + i]));
    return true;
}

bool moving_cell_line(Reader &r, const char *line) {
    Engine_Level &l = engine_level;
    const char *p = line + 1;
    while (blank(*p))
        p++;
    // The row comes first, then the column: "*12,7=3,200,0,1,200,10,50,0,10,50" is row 12, column
    // 7, tile 3, up 200, down 0, type 1, followed by two frames of target, speed and delay.
    const int z = parse_int(p);
    while (*p && !blank(*p) && *p != ',')
        p++;
    while (blank(*p) || *p == ',')
        p++;
    const int x = parse_int(p);
    while (*p && !blank(*p) && *p != '=')
        p++;
    while (blank(*p) || *p == ',' || *p == '=')
        p++;
    // Checked before the entry is touched. moving_count goes up only at the end, so a line that
    // fails part way never adds a cell.
    if (l.moving_count >= ENGINE_MAX_MOVING_CELLS)
        FAIL("Too many moving cells (more than %d) at (z:%d, x:%d) in Load_Level(%s, %s)",
             ENGINE_MAX_MOVING_CELLS, z, x, r.def, engine_name(r.map));
    char v[4][kTokenMax + 1];
    for (int i = 0; i < 4; i++) {
        bool have = false;
        if (!next_value(r, p, v[i], have))
            return false;
        if (!have)
            FAIL("Parameters missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x,
                 r.def, engine_name(r.map));
    }
    Moving_Cell &m = l.moving[l.moving_count];
    std::memset(&m, 0, sizeof m);
    m.row = engine_wrap16(z);
    m.column = engine_wrap16(x);
    const int tile = parse_int(v[0]);
    // The tile must be defined on an earlier line. The range test comes first so that the table is
    // not read outside its bounds.
    if (tile < 1 || tile > ENGINE_MAX_TILES - 1 || !l.tiles[tile].defined)
        FAIL("Tile number %d used by an animated cell (z:%d, x:%d) is NOT defined in "
             "Load_Level(%s, %s)",
             tile, z, x, r.def, engine_name(r.map));
    m.tile = int16_t(tile);
    m.up = engine_wrap16(parse_int(v[1]));
    m.down = engine_wrap16(parse_int(v[2]));
    m.type = uint8_t(parse_int(v[3]));
    // Only reported; the cell is kept with the altitudes as given.
    if (m.down > m.up)
        message(r,
                "The down face altitude cant be higher than the up face in moving cell (z:%d, "
                "x:%d) in Load_Level(%s, %s)",
                z, x, r.def, engine_name(r.map));
    int frames = 0;
    for (;;) {
        char t[kTokenMax + 1], s[kTokenMax + 1], d[kTokenMax + 1];
        bool have = false;
        if (!next_value(r, p, t, have))
            return false;
        if (!have)
            break;
        if (frames == ENGINE_MAX_CELL_FRAMES)
            FAIL("You can't have more than %i frames per moving cell (z:%d, x:%d) in "
                 "Load_Level(%s, %s)",
                 ENGINE_MAX_CELL_FRAMES, z, x, r.def, engine_name(r.map));
        if (!next_value(r, p, s, have))
            return false;
        if (!have)
            FAIL("Speed parameter missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x,
                 r.def, engine_name(r.map));
        if (!next_value(r, p, d, have))
            return false;
        if (!have)
            FAIL("Delay parameter missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x,
                 r.def, engine_name(r.map));
        m.target[frames] = engine_wrap16(parse_int(t));
        m.speed[frames] = engine_wrap16(parse_int(s));
        m.delay[frames] = engine_wrap16(parse_int(d));
        frames++;
    }
    // A cell that moves needs two targets at least, so a single frame is refused.
    if (frames < 2)
        FAIL("Moving cell (z:%d, x:%d) should have at least 2 frames in Load_Level(%s, %s)", z, x,
             r.def, engine_name(r.map));
    m.frame_count = uint8_t(frames);
    m.current = 0;
    m.height = ENGINE_NONE;
    m.wait = ENGINE_NONE;
    l.moving_count++;
    return true;
}

bool animated_object_line(Reader &r, const char *line) {
    Engine_Level &l = engine_level;
    const int n = parse_int(line + 1);
    // The number must belong to a sprite already defined by an earlier '&' line.
    if (n < 0 || n > ENGINE_MAX_SPRITES - 1 || !l.sprites[n].defined)
        FAIL("Sprite number %d used by an animated object, is NOT defined in Load_Level(%s, %s)",
             n, r.def, engine_name(r.map));
    if (l.anim_object_count >= ENGINE_MAX_ANIMATED_OBJECTS)
        FAIL("Too many animated objects (more than %d) in Load_Level (%s, %s)",
             ENGINE_MAX_ANIMATED_OBJECTS, r.def, engine_name(r.map));
    const char *p = line + 1;
    char skip[40];
    if (!read_name(r, p, skip))
        return false;
    Animated_Object &a = l.anim_objects[l.anim_object_count];
    std::memset(&a, 0, sizeof a);
    a.object = int16_t(n);
    // Indexed by the position of the value within a way-point. The first slot is null because a
    // missing X simply ends the list and is never reported.
    static const char *const missing[5] = {nullptr, "'Y' parameter", "'Z' parameter",
                                           "Speed parameter", "Delay parameter"};
    int points = 0;
    for (;;) {
        char v[5][kTokenMax + 1];
        bool have = false;
        if (!next_value(r, p, v[0], have))
            return false;
        if (!have)
            break;
        if (points == ENGINE_MAX_WAYPOINTS)
            FAIL("You can't have more than %i way-points in animated object %d in Load_Level "
                 "(%s, %s)",
                 ENGINE_MAX_WAYPOINTS, n, r.def, engine_name(r.map));
        for (int i = 1; i < 5; i++) {
            if (!next_value(r, p, v[i], have))
                return false;
            if (!have)
                FAIL("%s missing in animated object %d in Load_Level (%s, %s)", missing[i], n,
                     r.def, engine_name(r.map));
        }
        a.X[points] = engine_wrap16(parse_int(v[0]));
        a.Y[points] = engine_wrap16(parse_int(v[1]));
        a.Z[points] = engine_wrap16(parse_int(v[2]));
        a.speed[points] = engine_wrap16(parse_int(v[3]));
        a.delay[points] = engine_wrap16(parse_int(v[4]));
        points++;
    }
    if (points == 0)
        FAIL("Animated object %d should have at least 1 frame in Load_Level (%s, %s)", n, r.def,
             engine_name(r.map));
    a.count = uint8_t(points);
    a.current = 0;
    a.wait = ENGINE_NONE;
    for (int k = 0; k < points; k++) {
        // The path is closed: the last way-point leads back to the first. With 3 points, leg 2
        // runs from point 2 to point 0.
        const int next = (k + 1) % points;
        const double dx = a.X[next] - a.X[k], dy = a.Y[next] - a.Y[k], dz = a.Z[next] - a.Z[k];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Time is distance over speed, and each velocity is distance over time. From (0, 0, 0) to
        // (300, 0, 400) at speed 100 the length is 500 and the time 5, giving vx 60, vy 0 and vz
        // 80, which together make 100 again.
        const double time = length / a.speed[k];
        a.leg_time[k] = time;
        a.vx[k] = dx / time;
        a.vy[k] = dy / time;
        a.vz[k] = dz / time;
    }
    a.time_left = a.leg_time[0];
    l.anim_object_count++;
    return true;
}

// Sends a line to its handler by its very first character, so an indented line counts as a
// comment. atlas is true for lines from the file and false for those numbered_line makes.
bool handle_line(Reader &r, char *line, bool atlas) {
    if (atlas && !atlas_step(r))
        return false;
    switch (line[0]) {
    case '@': return setting_line(r, line);
    case '#': return bitmap_line(r, line, true);
    case '$': return bitmap_line(r, line, false);
    case '^': return sprite_bitmap_line(r, line);
    case '>': return animated_line(r, line, 0);
    case '<': return animated_line(r, line, 1);
    case ']': return numbered_line(r, line);
    case '%': return tile_line(r, line);
    case '&': return sprite_line(r, line);
    case '*': return moving_cell_line(r, line);
    case '+': return animated_object_line(r, line);
    default: return true; // comments and blank lines
    }
}

#undef FAIL

// Allocates one level table straight into engine_level and reports a failure. It stands after the
// #undef, so it sets the error itself.
template <typename T> bool table(Reader &r, T *&out, int count, const char *name, const char *what) {
    out = static_cast<T *>(engine_alloc(int(sizeof(T)) * count, name));
    if (!out) {
        engine_fatal_set(r.err, "Not enough memory for '%s' in Load_Level(%s, %s)", what, r.def,
                         engine_name(r.map));
        return false;
    }
    return true;
}

} // namespace

// Reads one line into buffer and returns 0 for a line, 1 for the end of the data and -1 for a line
// that is too long. A last line without a line end still returns 0; the next call then finds
// nothing and returns 1.
int engine_read_line_memory(Engine_Bytes *in, char *buffer, Engine_Fatal *err) {
    int kept = 0;
    for (;;) {
        const int c = in->get();
        if (c < 0 || c == 0xFF)
            break;
        if (c == 0x0D) {
            // The byte after a CR is taken without a look. An LF on its own does not end a line,
            // as the test below drops it like other control bytes, so the text must use CR LF.
            in->get(); // the LF after it
            break;
        }
        if (c < 0x20)
            continue;
        if (kept == ENGINE_LINE_MAX) {
            buffer[kept] = 0;
            engine_fatal_set(err, "ERROR : Line is too long! ( maximun 9999 )");
            return -1;
        }
        buffer[kept++] = char(c);
    }
    buffer[kept] = 0;
    return kept == 0 && in->at_end() ? 1 : 0;
}

// Fills engine_state and engine_level from the text and returns 1, or returns 0 with the reason in
// err. After a failure the tables allocated so far and the lines already handled stay in
// engine_level; only the line buffer is freed here.
int engine_def_read(const uint8_t *data, size_t size, const char *def_name, const char *map_name,
                    const Engine_Level_Services *services, Engine_Fatal *err) {
    Reader r{};
    r.svc = services;
    r.err = err;
    r.def = def_name ? def_name : "";
    r.map = map_name;
    Engine_Level &l = engine_level;
    char *line = static_cast<char *>(engine_alloc(kLineBuffer, "buffer in load level"));
    if (!line) {
        engine_fatal_set(err, "Not enough memory for 'buffer' in Load_Level(%s, %s)", r.def,
                         engine_name(r.map));
        return 0;
    }
    // The chain stops at the first table that cannot be allocated. Both passes are then skipped.
    bool ok = table(r, l.tiles, ENGINE_MAX_TILES, "tiles in load level", "tiles") &&
              table(r, l.sprites, ENGINE_MAX_SPRITES, "sprites in load level", "sprites") &&
              table(r, l.objects, ENGINE_MAX_OBJECTS, "objects in load level", "objects") &&
              table(r, l.estuff, ENGINE_MAX_OBJECTS, "objects e_stuff in load level",
                    "Object_EStuff") &&
              table(r, l.bitmaps, ENGINE_MAX_BITMAPS, "bitmap index in load level",
                    "bitmap index") &&
              table(r, l.sprite_bitmaps, ENGINE_MAX_SPRITE_BITMAPS,
                    "sprite bitmap index in load level", "sprite bitmap index") &&
              table(r, l.animated, ENGINE_MAX_ANIMATED,
                    "animated sprite bitmap index in load level", "animated bitmap index") &&
              table(r, l.moving, ENGINE_MAX_MOVING_CELLS, "mov cell index in load level",
                    "mov_cell_index") &&
              table(r, l.anim_objects, ENGINE_MAX_ANIMATED_OBJECTS,
                    "ani objects index in load level", "Ani_Objects_Index");
    l.bitmap_count = l.sprite_bitmap_count = l.animated_count = 0;
    l.anim_object_count = l.moving_count = 0;
    l.floor_lines = l.wall_lines = 0;
    if (ok) {
        // First pass: how many floor and wall lines size the atlas.
        Engine_Bytes in{data, size, 0};
        // This pass only looks at the first character and checks nothing else. The counts have to
        // be known beforehand because wall offsets depend on the total number of floor lines. At
        // the end the line is empty, so counting before the test for 1 adds nothing.
        for (;;) {
            const int got = engine_read_line_memory(&in, line, err);
            if (got < 0) {
                ok = false;
                break;
            }
            if (line[0] == '#')
                l.floor_lines++;
            else if (line[0] == '$')
                l.wall_lines++;
            if (got == 1)
                break;
        }
    }
    if (ok) {
        // A fresh reader starts again at the first byte. The lines are now handled in file order,
        // which is why names, tiles and sprites must be defined before they are used.
        Engine_Bytes in{data, size, 0};
        for (;;) {
            const int got = engine_read_line_memory(&in, line, err);
            // The end result 1 comes with an empty line, so it is not passed to handle_line.
            if (got < 0 || (got == 0 && !handle_line(r, line, true))) {
                ok = false;
                break;
            }
            if (got == 1)
                break;
        }
    }
    engine_free(line);
    return ok ? 1 : 0;
}
