// Objects: creation, sprites, registration in the cell lists, drawing as billboards, screen
// sprites and sprite text, and the face heights under a world point.
#include <cstring>

#include "engine_internal.h"
#include "gen_gl.h"

// Keeps objects in numbered slots of the level record and draws them as flat pictures facing the
// viewer. create_object fills the next slot from its sprite's definition and lets move_object
// enter it in the cell lists, while register_objects rebuilds those lists after a load. Screen
// sprites borrow one reserved slot and go through draw_object with a fixed camera, and text is a
// row of such sprites chosen by the glyph table. The face heights at the end depend only on the
// world cells.
int16_t text_3d_glyphs[256];

// After this every character stands for sprite 0, so init_text_3d_glyphs must run before text is
// drawn.
void engine_objects_reset(void) {
    std::memset(text_3d_glyphs, 0, sizeof text_3d_glyphs);
}

// Characters without a picture of their own get sprite 236. Capital and small letters share 200 to
// 225, so C and c both give 202, and the digits take 226 to 235.
void init_text_3d_glyphs(void) {
    for (int c = 0; c < 256; c++)
        text_3d_glyphs[c] = 236;
    for (int c = 0; c < 26; c++) {
        text_3d_glyphs['A' + c] = int16_t(200 + c);
        text_3d_glyphs['a' + c] = int16_t(200 + c);
    }
    for (int c = 0; c < 10; c++)
        text_3d_glyphs['0' + c] = int16_t(226 + c);
    const uint8_t marks[] = {0x2D, 0xFF, 0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x40,
                             0x2A, 0x5C, 0x3A, 0x2C, 0x3D, 0x2E, 0x2B, 0x3F, 0x22, 0x3B, 0x2F};
    // The place in the table picks the sprite, not the byte's value. The 22 marks fill 237 to 258
    // and the letters go on from 259, so an entry inserted in the middle would shift all those
    // after it.
    for (size_t i = 0; i < sizeof marks; i++)
        text_3d_glyphs[marks[i]] = int16_t(237 + i);
    const uint8_t letters[] = {0xC7, 0xD5, 0xC3, 0xC9, 0xCD, 0xDA, 0xC1};
    for (size_t i = 0; i < sizeof letters; i++)
        text_3d_glyphs[letters[i]] = int16_t(259 + i);
}

// Missing tables or an object number out of range count as nothing to do and give 1; only an
// undefined sprite gives 0. The values are copied, so an object can later differ from its sprite's
// definition.
int engine_assign_sprite(int object, Engine_Fatal *err) {
    Engine_Level &l = engine_level;
    if (!l.objects || !l.sprites || object < 0 || object >= ENGINE_MAX_OBJECTS)
        return 1;
    World_Object &o = l.objects[object];
    const int s = o.sprite;
    if (s < 0 || s >= ENGINE_MAX_SPRITES || !l.sprites[s].defined) {
        engine_fatal_set(err,
                         "Sprite %d is NOT defined! Add a line starting with &%d= in the level's "
                         ".def file",
                         s, s);
        return 0;
    }
    const Sprite_Def &d = l.sprites[s];
    o.sprite_bitmap = d.sprite_bitmap;
    o.height = d.height;
    o.width = d.width;
    o.translucency = d.translucency;
    std::memcpy(o.p, d.p, sizeof o.p);
    return 1;
}

void assign_sprite_to_object(int object) {
    char text[300];
    Engine_Fatal err{text, sizeof text, 0};
    if (!engine_assign_sprite(object, &err))
        engine_fatal("%s", text);
}

// Returns the new object's number, or 0 when no level is loaded.
int16_t create_object(int sprite, double x, double y, double z) {
    Engine_Level &l = engine_level;
    if (!l.objects)
        return 0;
    if (l.object_count >= ENGINE_LAST_OBJECT)
        engine_fatal("I cant create more objects\n\n");
    const int n = ++l.object_count;
    World_Object &o = l.objects[n];
    o.sprite = engine_wrap16(sprite);
    assign_sprite_to_object(n);
    // The slot may still carry the registration of an earlier object. Without this mark
    // move_object would search the lists for it.
    o.reg_column = ENGINE_NONE;
    o.mirror_u = o.mirror_v = 0;
    o.tint = 0;
    o.brightness = 15;
    o.reg_width = o.width;
    move_object(n, x, y, z);
    return int16_t(n);
}

// Empties all the lists, not just the entries from first on, so objects below first end up in
// none. Widths must already be set, as they decide how many cells an object enters.
void register_objects(int first) {
    Engine_Level &l = engine_level;
    if (!l.objects)
        return;
    const int64_t cells = int64_t(l.world_rows) * l.world_columns;
    for (int64_t i = 0; l.cell_lists && i < cells; i++)
        l.cell_lists[i].count = 0;
    for (int n = first < 0 ? 0 : first; n <= l.object_count; n++) {
        World_Object &o = l.objects[n];
        o.reg_column = ENGINE_NONE;
        o.reg_width = o.width;
        move_object(n, o.x, o.y, o.z);
    }
}

namespace {
// OpenGL divides by w, so x and y are multiplied by it beforehand and land on the same screen
// point again. What remains is the depth, q: -1 at depth 0, 0 at 2560 and 1 at 5120.
void vertex(double x, double y, double depth, float u, float v) {
    const float w = float(depth * 0.0256);
    const float q = float(depth * 0.000390625 - 1);
    gen_gl_fn.glTexCoord2f(u, v);
    gen_gl_fn.glVertex4f(screen_x_to_gl(x) * w, screen_y_to_gl(y) * w, q * w, w);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
} // namespace

// left, right, top and bottom are distances from the camera's axis, projected at the object's own
// depth to give the window it is clipped to. Object 0 is not drawn.
void draw_object(int object, double camera_x, double camera_y, double camera_z, double left,
                 double right, double top, double bottom, int32_t light) {
    const Engine_Level &l = engine_level;
    if (!l.objects || !l.sprite_bitmaps || object <= 0 || object >= ENGINE_MAX_OBJECTS)
        return;
    const World_Object &o = l.objects[object];
    if (o.sprite_bitmap < 0 || o.sprite_bitmap >= ENGINE_MAX_SPRITE_BITMAPS)
        return;
    const Engine_State &s = engine_state;
    const double D = camera_z - o.z;
    // Written as a negation so that a NaN distance is refused too. It also keeps the divisions by
    // D away from zero.
    if (!(D >= 5))
        return;
    // Pixel sums in 64 bits: a far-off object must not overflow them.
    const int64_t h = engine_trunc(o.height * s.focal_y / D);
    const int64_t w = engine_trunc(o.width * s.focal_x / D);
    // The object's x is the middle of the picture and its y the lower edge. With focal length 500,
    // D 100 and screen centre 320, an object 10 to the right and 20 wide gets w = 100 and runs
    // from 320 + 50 - 50 = 320 to 420.
    double x0 = double(engine_trunc((o.x - camera_x) * s.focal_x / D) + int64_t(s.centre_x) - w / 2);
    double x1 = x0 + double(w);
    double y0 = double(int64_t(s.centre_y) - engine_trunc((o.y - camera_y) * s.focal_y / D) - h);
    double y1 = y0 + double(h);
    int64_t wl = s.centre_x + int64_t(engine_trunc(s.focal_x * left / D));
    int64_t wr = s.centre_x + int64_t(engine_trunc(s.focal_x * right / D));
    int64_t wt = s.centre_y - int64_t(engine_trunc(top * s.focal_y / D));
    int64_t wb = s.centre_y - int64_t(engine_trunc(bottom * s.focal_y / D));
    if (wl < 0)
        wl = 0;
    if (wr > s.screen_x_max)
        wr = s.screen_x_max;
    if (wt < 0)
        wt = 0;
    if (wb > s.screen_y_max)
        wb = s.screen_y_max;
    // Besides pictures wholly outside the window this drops empty ones, so the clipping below does
    // not divide by zero.
    if (x1 <= double(wl) || x0 >= double(wr) || y1 <= double(wt) || y0 >= double(wb) || x1 <= x0 ||
        y1 <= y0)
        return;
    // Stopping at 0.99 keeps smoothed sampling from mixing in the opposite edge of a repeating
    // texture. Mirroring just swaps the two ends.
    double u0 = o.mirror_u ? 0.99 : 0.0, u1 = o.mirror_u ? 0.0 : 0.99;
    double v0 = o.mirror_v ? 0.99 : 0.0, v1 = o.mirror_v ? 0.0 : 0.99;
    // Each step takes away a quarter: 1 gives 0.75, 2 gives 0.5 and 3 gives 0.25.
    const float alpha = o.translucency ? float(1.0 - o.translucency * 0.25) : 1.0f;
    // Cutting an edge moves the texture coordinate by the same share, or the picture would be
    // squeezed. With y0 = -50, y1 = 150 and the window's top at 0, a quarter is lost and v0 goes
    // from 0 to 0.2475. The cut of the opposite edge starts from the values already moved.
    if (y0 < double(wt)) {
        v0 = lerp(v0, v1, (double(wt) - y0) / (y1 - y0));
        y0 = double(wt);
    }
    if (y1 > double(wb)) {
        v1 = lerp(v0, v1, (double(wb) - y0) / (y1 - y0));
        y1 = double(wb);
    }
    if (x0 < double(wl)) {
        u0 = lerp(u0, u1, (double(wl) - x0) / (x1 - x0));
        x0 = double(wl);
    }
    if (x1 > double(wr)) {
        u1 = lerp(u0, u1, (double(wr) - x0) / (x1 - x0));
        x1 = double(wr);
    }
    gen_gl_fn.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gen_gl_fn.glEnable(GL_BLEND);
    gen_gl_fn.glEnable(GL_TEXTURE_2D);
    gen_gl_fn.glBindTexture(GL_TEXTURE_2D, GLuint(l.sprite_bitmaps[o.sprite_bitmap].texture));
    set_light_color(light, alpha);
    gen_gl_fn.glBegin(GL_POLYGON);
    vertex(x0, y0, D, float(u0), float(v0));
    vertex(x1, y0, D, float(u1), float(v0));
    vertex(x1, y1, D, float(u1), float(v1));
    vertex(x0, y1, D, float(u0), float(v1));
    gen_gl_fn.glEnd();
    // Back to white, or the light and alpha set for this object would colour what is drawn next.
    gen_gl_fn.glColor4f(1, 1, 1, 1);
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
    gen_gl_fn.glDisable(GL_BLEND);
    gen_gl_reset_bind_cache();
}

void draw_screen_sprite(int sprite, double x, double y, int tint, int brightness, int translucency,
                        double height, double width, int mirror_u, int mirror_v) {
    Engine_Level &l = engine_level;
    if (!l.objects)
        return;
    const Engine_State &s = engine_state;
    World_Object &o = l.objects[ENGINE_SCREEN_OBJECT];
    o.sprite = engine_wrap16(sprite);
    // Fills in the sprite's own size and translucency, so it has to come before the caller's
    // values below replace them.
    assign_sprite_to_object(ENGINE_SCREEN_OBJECT);
    // In floating point: x 0 is the screen's left edge and y 0 its top.
    o.x = -100.0 * s.centre_x / s.focal_x + x + width / 2;
    // draw_object sees this slot from a distance of 100, which explains the factor 100. The height
    // is taken off because an object's y is its lower edge.
    o.y = 100.0 * s.centre_y / s.focal_y - y - height;
    o.z = 0;
    o.mirror_u = uint8_t(mirror_u);
    o.mirror_v = uint8_t(mirror_v);
    o.translucency = uint8_t(translucency);
    o.height = engine_wrap16(engine_trunc(height));
    o.width = engine_wrap16(engine_trunc(width));
    // The corners are worked out as finished screen positions, so the scene's projection must not
    // act on them. It is restored afterwards, and GL_PROJECTION stays the current matrix mode.
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPushMatrix();
    gen_gl_fn.glLoadIdentity();
    draw_object(ENGINE_SCREEN_OBJECT, 0, 0, 100, -1500, 1500, 100, -100,
                s.light_base + brightness * 256 + tint * 4096);
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPopMatrix();
}

// A space draws nothing; draw_text_3d still moves on by its advance.
void draw_text_3d_char(int c, double x, double y, int tint, int brightness, int translucency,
                       double height, double width, int mirror_u, int mirror_v) {
    if (c == ' ')
        return;
    draw_screen_sprite(text_3d_glyphs[c & 0xFF], x, y, tint, brightness, translucency, height,
                       width, mirror_u, mirror_v);
}

void draw_text_3d(const char *text, double x, double y, int tint, int brightness,
                  int translucency, double height, double width, int mirror_u, int mirror_v,
                  double advance) {
    for (; text && *text; text++) {
        // The cast turns bytes from 128 up, negative where char is signed, into table places 128
        // to 255.
        draw_text_3d_char(uint8_t(*text), x, y, tint, brightness, translucency, height, width,
                          mirror_u, mirror_v);
        x += advance;
    }
}

namespace {
// Gives ENGINE_NONE outside the world and over a cell without a tile, so callers must test for it
// before using the height. A slope along z is looked for first, and a face that has one ignores x.
double face_height(double x, double z, bool up) {
    const Engine_Level &l = engine_level;
    const int cs = engine_state.cell_size > 0 ? engine_state.cell_size : 1;
    if (!l.world)
        return ENGINE_NONE;
    const int64_t column = engine_trunc(x / cs), row = engine_trunc(z / cs);
    if (row < 0 || column < 0 || row >= l.world_rows || column >= l.world_columns)
        return ENGINE_NONE;
    const World_Cell &c = l.world[row * l.world_columns + column];
    if (c.tile == 0)
        return ENGINE_NONE;
    const int16_t *h = up ? c.up : c.down;
    // The slope is taken in floating point, so a face rising by less than a cell's side
    // still rises under the point.
    if (h[0] != h[1])
        return double(h[0] - h[1]) / cs * (engine_trunc(z) % cs) + h[1];
    if (h[0] == h[2])
        return h[0];
    // The same along x: h[0] = 10, h[2] = 60 and x = 125 give 0.5 * 25 + 10 = 22.5.
    return double(h[2] - h[0]) / cs * (engine_trunc(x) % cs) + h[0];
}
} // namespace

double up_face_height(double x, double z) {
    return face_height(x, z, true);
}

double down_face_height(double x, double z) {
    return face_height(x, z, false);
}
