// The world renderer: rows of cells far to near around the camera, each cell's walls and faces
// as textured polygons and its objects between its back parts and its front walls. Every point
// is projected here (pixels with the engine's focal lengths) and handed to OpenGL as homogeneous
// coordinates under an identity projection, w growing with depth so that textures are
// interpolated with perspective.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine_internal.h"
#include "gen_gl.h"
#include "gen_wrap.h"
#include "hl_bitmap.h"
#include "hl_blit.h"
#include "hl_error.h"
#include "hl_image.h"

namespace {

// Callers choose a texture by setting current_bitmap just before draw_floor_quad, draw_wall_quad
// or draw_polygon; bind_current reads it when the face begins. background_loaded gates drawing and
// reloading, background_held says whether there is a bitmap to free.
struct EngineRender {
    int16_t current_bitmap;
    HL_BITMAP background;
    int background_loaded;
    int background_held;
};
EngineRender g_render;

constexpr int kScanRows = 2048;
// One entry per screen row, holding the leftmost and rightmost edge crossing as 16.16 x, each with
// its texture position in 1/256 steps. Rows only widen as edges are added, until
// engine_render_reset empties them.
Engine_Scan_Row g_scan[kScanRows];

// Pixel positions in 64 bits, kept within what the drawers' ints hold.
int clamp_pixel(int64_t v) {
    return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30));
}

// x is relative to the camera and depth must be above zero; draw_cell keeps it at 5 or more. With
// centre_x 320 and focal_x 398, x 100 at depth 200 gives 320 + 199 = 519.
int px(double x, double depth) {
    const Engine_State &s = engine_state;
    return clamp_pixel(int64_t(s.centre_x) + engine_trunc(x * s.focal_x / depth));
}

// Heights grow upwards and screen rows downwards, hence the subtraction: with centre_y 240 and
// focal_y 396, a height of 50 at depth 200 lands on row 240 - 99 = 141.
int py(double h, double depth) {
    const Engine_State &s = engine_state;
    return clamp_pixel(int64_t(s.centre_y) - engine_trunc(h * s.focal_y / depth));
}

// A bitmap number outside the table, or a missing table, binds texture 0 instead of reading out of
// bounds. The bind goes straight to OpenGL, which is why draw_world resets the layer's bind cache
// at its end.
void bind_current(void) {
    const Engine_Level &l = engine_level;
    const int b = g_render.current_bitmap;
    gen_gl_fn.glEnable(GL_TEXTURE_2D);
    gen_gl_fn.glBindTexture(GL_TEXTURE_2D, (l.bitmaps && b >= 0 && b < ENGINE_MAX_BITMAPS)
                                               ? GLuint(l.bitmaps[b].texture)
                                               : 0);
}

// Leaves a polygon open, so the caller must send its vertices and then call glEnd. Binding,
// enabling and blending come before glBegin because OpenGL rejects them inside a begin/end pair.
void face_begin(int32_t light) {
    bind_current();
    set_light_color(light, 1.0f);
    gen_gl_fn.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gen_gl_fn.glEnable(GL_BLEND);
    gen_gl_fn.glBegin(GL_POLYGON);
}

// Floor quads and polygons pass 256 x depth; walls and objects the depth itself.
void vertex_floor(int x, int y, int k) {
    // k is 256 times the depth, so w is depth * 0.0256, the same as in vertex_wall. x and y are
    // multiplied by w so that OpenGL's division by w restores the screen position. q runs from -1
    // at depth 0 to 1 at depth 5120, beyond which the far plane clips.
    const float w = float(k) * 0.0001f;
    const float q = float(k) * 1.5258789e-6f - 1;
    gen_gl_fn.glVertex4f(screen_x_to_gl(x) * w, screen_y_to_gl(y) * w, q * w, w);
}

// Must stay in step with vertex_floor so that walls and floors meet: depth 100 gives w 2.56 here,
// and k 25600 gives 2.56 there.
void vertex_wall(int x, int y, int k) {
    const float w = float(k) * 0.0256f;
    const float q = float(k) * 0.000390625f - 1;
    gen_gl_fn.glVertex4f(screen_x_to_gl(x) * w, screen_y_to_gl(y) * w, q * w, w);
}

// Fog takes brightness away per row beyond fog_start. With fog_start 5 and fog_factor 0.5, a cell
// 9 rows ahead with brightness 12 loses 2 and is lit at 10. The result is held within 0 to 15, and
// a null cell or switched-off cell lighting gives white.
int32_t cell_light(const World_Cell *cell, int camera_row, int row) {
    const Engine_State &s = engine_state;
    if (!s.light_cells || !cell)
        return s.light_white;
    const int tint = std::clamp<int>(cell->tint, 0, 15);
    int b = cell->brightness;
    const int64_t f = int64_t(camera_row) - row;
    if (f > s.fog_start)
        b -= engine_trunc(double(f - s.fog_start) * s.fog_factor);
    b = std::clamp(b, 0, 15);
    return engine_light(tint, b);
}

int32_t object_light(const World_Object &o, int camera_row) {
    const Engine_State &s = engine_state;
    if (!s.light_objects)
        return s.light_white;
    const int tint = std::clamp<int>(o.tint, 0, 15);
    int b = o.brightness;
    // An object's fog row comes from its own z, not from the list it was found in. A cell size
    // that is not positive is replaced by 1 to avoid dividing by zero.
    const int64_t row = engine_trunc(o.z / (s.cell_size > 0 ? s.cell_size : 1));
    const int64_t f = int64_t(camera_row) - row;
    if (f > s.fog_start)
        b -= engine_trunc(double(f - s.fog_start) * s.fog_factor);
    b = std::clamp(b, 0, 15);
    return engine_light(tint, b);
}

// Cells are stored row by row. Null stands for everything outside the map, so draw_cell can ask
// for neighbours of border cells without checking first; the 64-bit arguments keep r + 1 and c + 1
// from overflowing.
const World_Cell *cell_at(int64_t row, int64_t column) {
    const Engine_Level &l = engine_level;
    if (!l.world || row < 0 || column < 0 || row >= l.world_rows || column >= l.world_columns)
        return nullptr;
    return &l.world[row * l.world_columns + column];
}

// Tile 0 marks an empty cell. Null means no faces to draw, and in the neighbour tests it means
// nothing hides the wall.
const Tile_Def *tile_of(const World_Cell *c) {
    if (!c || c->tile <= 0 || c->tile >= ENGINE_MAX_TILES || !engine_level.tiles)
        return nullptr;
    return &engine_level.tiles[c->tile];
}

// Whether a sloped face faces the camera: the line from the far-left corner to the near-right
// corner, taken in floating point, at the near-left corner's x.
int slope_test(int p1x, int p1y, int p2x, int p2y, int c0x) {
    // A vertical line has no y at a given x, so a value far off either end of the screen decides
    // instead: -9999 lets an up face through and stops a down face, 9999 does the reverse.
    if (p2x == p1x)
        return p2y <= p1y ? 9999 : -9999;
    // For a line from (100, 50) to (300, 150) and a corner at x 200 this gives 100. The caller
    // draws an up face if that is above the near-left corner on screen, and a down face if it is
    // below.
    int s = clamp_pixel(engine_trunc(p1y + (double(p2y) - p1y) / (double(p2x) - p1x) *
                                          (double(c0x) - p1x)));
    if (p2x < p1x)
        s = -s;
    return s;
}

// Sorts a cell's list by z, far first; a swap only on strictly greater z, so equal depths end.
void sort_list(Cell_Object_List &list) {
    // Depth is camera z minus object z, so the smallest z is the farthest. An index out of range
    // is never swapped; it stays in place and the entries on either side of it are sorted
    // separately.
    const World_Object *o = engine_level.objects;
    int i = 0;
    while (i + 1 < list.count) {
        const int a = list.objects[i], b = list.objects[i + 1];
        const bool valid = a >= 0 && a < ENGINE_MAX_OBJECTS && b >= 0 && b < ENGINE_MAX_OBJECTS;
        if (valid && o[a].z > o[b].z) {
            list.objects[i] = int16_t(b);
            list.objects[i + 1] = int16_t(a);
            // The moved object may also belong before earlier entries, so the scan restarts: z 30,
            // 20, 10 goes through 20, 30, 10 and 20, 10, 30 to 10, 20, 30.
            i = 0;
        } else {
            i++;
        }
    }
}

void print_number(int value, int x, int y) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    draw_debug_text(text, x, y);
}

// Uses the length snprintf returns and the 6-pixel step of draw_debug_text, so -120 is 24 pixels
// wide. The overlays need it to right-align numbers against an edge.
int text_width(int value) {
    char text[16];
    return 6 * std::snprintf(text, sizeof text, "%d", value);
}

// Corner c0 is near left, c1 far left, c2 near right and c3 far right. The heights in World_Cell
// and the U and W arrays in draw_cell follow the same numbering.
struct CellPixels {
    int xl_n, xl_f, xr_n, xr_f; // x of the left and right edges at the near and far depths
    int u[4], w[4];             // y of the up and down corners c0..c3
};

// Marks the far edge of the highlighted cell. Any non-zero editor value draws the lines, but only
// 1 adds the far corner heights, up values at the top of the screen and down values at the bottom.
void overlay_first(const World_Cell *cell, const CellPixels &p, uint8_t editor) {
    const Engine_State &s = engine_state;
    draw_debug_vline(p.xl_f);
    draw_debug_vline(p.xr_f);
    if (!cell || !cell->tile)
        return;
    draw_debug_hline(p.u[1] - 1, p.xl_f, p.xr_f);
    draw_debug_hline(p.w[1] + 1, p.xl_f, p.xr_f);
    if (editor != 1)
        return;
    print_number(cell->up[1], p.xl_f - 2 - text_width(cell->up[1]), 2);
    print_number(cell->up[3], p.xr_f + 2, 2);
    print_number(cell->down[1], p.xl_f - 2 - text_width(cell->down[1]), s.screen_y_max - 9);
    print_number(cell->down[3], p.xr_f + 2, s.screen_y_max - 9);
}

// Marks the near edge. Its numbers sit 10 pixels further in from the top and bottom than those of
// overlay_first, so the 7-pixel glyphs of the two sets share no rows.
void overlay_second(const World_Cell *cell, const CellPixels &p, uint8_t editor, int row,
                    int column) {
    const Engine_State &s = engine_state;
    draw_debug_vline(p.xl_n);
    draw_debug_vline(p.xr_n);
    if (cell && cell->tile) {
        draw_debug_hline(p.u[0] - 1, p.xl_n, p.xr_n);
        draw_debug_hline(p.w[0] + 1, p.xl_n, p.xr_n);
        if (editor == 1) {
            print_number(cell->up[0], p.xl_n - 2 - text_width(cell->up[0]), 12);
            print_number(cell->up[2], p.xr_n + 2, 12);
            print_number(cell->down[0], p.xl_n - 2 - text_width(cell->down[0]),
                         s.screen_y_max - 19);
            print_number(cell->down[2], p.xr_n + 2, s.screen_y_max - 19);
            const int mid = (p.xl_n + p.xr_n) / 2;
            print_number(cell->tile, mid - text_width(cell->tile) / 2, 25);
            print_number(cell->tint, mid - text_width(cell->tint) / 2, 55);
            print_number(cell->brightness, mid - text_width(cell->brightness) / 2, 65);
        }
    }
    // Outside the tile test, so an empty cell still shows its coordinates.
    if (editor == 1) {
        char text[32];
        std::snprintf(text, sizeof text, "(%d,%d)", row, column);
        draw_debug_text(text, p.xl_n + 4, 30);
    }
}

// Cell (r, c) spans z from r * cell_size to (r + 1) * cell_size and the camera looks towards
// smaller z, so the r side is the far edge. The caller must ensure a positive cell size and a far
// edge at least 5 units away; draw_world checks both.
void draw_cell(int r, int c, double cx, double cy, double cz, int camera_row, int camera_column,
               uint8_t editor) {
    const Engine_State &s = engine_state;
    Engine_Level &l = engine_level;
    const int cs = s.cell_size;
    const World_Cell *cell = cell_at(r, c);
    const int tile = cell ? cell->tile : 0;
    Cell_Object_List *list = cell ? &l.cell_lists[int64_t(r) * l.world_columns + c] : nullptr;
    const int count = list ? list->count : 0;
    // The overlay marks one cell, four rows ahead of the camera in the camera's own column.
    const bool overlay = editor && cell && r == camera_row - 4 && c == camera_column;
    // A cell without a tile may still hold objects, and in editor mode it may carry the overlay,
    // so only a cell with neither is skipped.
    if (tile == 0 && count == 0 && !editor)
        return;
    const Tile_Def *td = tile_of(cell);

    double Df = cz - double(r) * cs, Dn = cz - double(r + 1) * cs;
    const double xl = double(c) * cs - cx, xr = double(c + 1) * cs - cx;
    double U[4] = {0, 0, 0, 0}, W[4] = {0, 0, 0, 0};
    if (cell)
        for (int i = 0; i < 4; i++) {
            U[i] = cell->up[i] - cy;
            W[i] = cell->down[i] - cy;
        }
    // Texture extents in texels, kept slightly short of the full size. The near clip below
    // shortens them along with the geometry.
    double E = s.floor_size - 1.15, V = s.wall_width - 1.15;
    bool clipped = false;
    // Projection breaks down as depth nears zero, so the near edge is cut at depth 5. With Df 40
    // and Dn -24, t is 35 / 64 = 0.547, and a slope from 0 at the far edge to 64 at the near one
    // ends at 35. Scaling E and V by t cuts the texture instead of squeezing it; x needs no change
    // because the side edges run straight along z.
    if (Dn < 5.0) {
        const double t = (Df - 5) / (Df - Dn);
        U[0] = U[1] + (U[0] - U[1]) * t;
        U[2] = U[3] + (U[2] - U[3]) * t;
        W[0] = W[1] + (W[0] - W[1]) * t;
        W[2] = W[3] + (W[2] - W[3]) * t;
        E *= t;
        V *= t;
        Dn = 5.0;
        clipped = true;
    }
    CellPixels p;
    p.xl_n = px(xl, Dn);
    p.xl_f = px(xl, Df);
    p.xr_n = px(xr, Dn);
    p.xr_f = px(xr, Df);
    // c0 and c2 lie on the near edge, c1 and c3 on the far one.
    const double depth[4] = {Dn, Df, Dn, Df};
    for (int i = 0; i < 4; i++) {
        p.u[i] = py(U[i], depth[i]);
        p.w[i] = py(W[i], depth[i]);
    }
    const int32_t light = cell_light(cell, camera_row, r);
    const int dn = engine_trunc(Dn), df = engine_trunc(Df);
    // Floors keep 1/256 of a depth unit, while walls get the whole units in dn and df.
    const int kn = engine_trunc(256 * Dn), kf = engine_trunc(256 * Df);

    if (overlay)
        overlay_first(cell, p, editor);

    if (td) {
        // The back wall lies entirely on the far edge, so the near clip never shortens it and it
        // uses the full wall width rather than V. As for the other faces, -1 means none.
        if (s.draw_walls && td->b6 != -1) {
            g_render.current_bitmap = td->b6;
            draw_wall_quad(p.u[1], p.u[3], p.w[1], p.w[3], p.xl_f, p.xr_f, df, df, 0,
                           engine_trunc((s.wall_width - 1.05) * 65536), light);
        }
        if (s.draw_floors) {
            // Up face (b1), then down face (b2): flat ones as quads, sloped ones as polygons
            // when they face the camera.
            for (int face = 0; face < 2; face++) {
                const bool up = face == 0;
                const double *H = up ? U : W;
                const int *y = up ? p.u : p.w;
                const int16_t b = up ? td->b1 : td->b2;
                if (b == -1)
                    continue;
                // Level near corners are enough for a quad, even if the face slopes front to back:
                // draw_floor_quad takes one y for the near edge and one for the far edge, both
                // from the left corners here.
                if (H[2] == H[0]) {
                    // An up face is seen from above when its near edge is lower on the screen than
                    // its far edge; a down face is seen from below in the opposite case.
                    const bool visible = up ? y[0] > y[1] : y[1] > y[0];
                    if (!visible)
                        continue;
                    g_render.current_bitmap = b;
                    draw_floor_quad(p.xl_n, p.xl_f, p.xr_n, p.xr_f, y[0], y[1], kn, kf,
                                    engine_trunc(65536 * E), 0, light);
                    continue;
                }
                const int st = slope_test(p.xl_f, y[1], p.xr_n, y[2], p.xl_n);
                if (up ? !(st < y[0]) : !(st > y[0]))
                    continue;
                // cua is a shared scratch buffer: the vertex count in byte 0, then from word 21
                // five words per vertex, x, y, 256 * depth, u and v. draw_polygon reads it at
                // once, so the next face can overwrite it. Without the buffer, sloped faces are
                // left out.
                int32_t *v = cua;
                if (!v)
                    continue;
                reinterpret_cast<uint8_t *>(v)[0] = 4;
                const int xs[4] = {p.xl_n, p.xl_f, p.xr_f, p.xr_n};
                const int ys[4] = {y[0], y[1], y[3], y[2]};
                const int ks[4] = {kn, kf, kf, kn};
                // In draw_polygon 16384 is the full texture. With floor_size 64, u runs from 64 to
                // 16320, a quarter texel inside each border.
                const int us[4] = {64, 64, s.floor_size * 256 - 64, s.floor_size * 256 - 64};
                const int near_v = engine_trunc(256 * E - 64);
                const int vs[4] = {near_v, 64, 64, near_v};
                for (int i = 0; i < 4; i++) {
                    int32_t *q = v + 21 + 5 * i;
                    q[0] = xs[i];
                    q[1] = ys[i];
                    q[2] = ks[i];
                    q[3] = us[i];
                    q[4] = vs[i];
                }
                g_render.current_bitmap = b;
                draw_polygon(v, light);
            }
        }
    }

    if (list && count) {
        sort_list(*list);
        // Height limits relative to the camera, handed to draw_object. These wide values stay in
        // force when the cell has no bounding tile.
        double top = 999, bottom = -999;
        const bool bounded = td && td->b5 != -1;
        int m_up = 0, m_down = 0;
        if (bounded) {
            // m_up becomes the lowest corner of the up face and m_down the highest corner of the
            // down face.
            m_up = engine_trunc(U[0]);
            m_down = engine_trunc(W[0]);
            for (int i = 1; i < 4; i++) {
                m_up = std::min(m_up, int(engine_trunc(U[i])));
                m_down = std::max(m_down, int(engine_trunc(W[i])));
            }
        }
        for (int i = 0; i < list->count; i++) {
            const int n = list->objects[i];
            if (n <= 0 || n >= ENGINE_MAX_OBJECTS)
                continue;
            const World_Object &o = l.objects[n];
            if (bounded) {
                // Distance from the far edge into the cell, used to find the height of a sloped
                // face at the object's own position.
                const int zin = engine_trunc(o.z) % cs;
                // An object whose top reaches the up face counts as above the tile and is limited
                // from below; otherwise it counts as beneath the tile and is limited from above.
                if (o.y + o.height >= cy + m_up) {
                    top = 999;
                    // Only a slope running front to back is followed. With cell size 64, U[1] -40,
                    // U[0] -8 and zin 16, the limit is 32 / 64 * 16 - 40 = -32. Other shapes use
                    // the lowest corner.
                    if (U[2] == U[0] && U[1] != U[0])
                        bottom = engine_trunc((U[0] - U[1]) / cs * zin) + engine_trunc(U[1]);
                    else
                        bottom = m_up;
                } else {
                    bottom = -999;
                    if (W[2] == W[0] && W[1] != W[0])
                        top = engine_trunc((W[0] - W[1]) / cs * zin) + engine_trunc(W[1]);
                    else
                        top = m_down;
                }
            }
            draw_object(n, cx, cy, cz, xl, xr, top, bottom, object_light(o, camera_row));
        }
    }

    if (td && s.draw_walls) {
        // If the up or down face is absent, the inner sides of the walls can be seen, so the side
        // walls are drawn even when turned away from the camera.
        const bool open_face = td->b1 == -1 || td->b2 == -1;
        const World_Cell *left = c - 1 >= 0 ? cell_at(r, c - 1) : nullptr;
        const Tile_Def *lt = tile_of(left);
        // The left neighbour hides this wall if it has an up face and spans at least the same
        // heights at both shared corners; this cell's c0 and c1 touch the neighbour's c2 and c3. A
        // wall from 0 to 10 is hidden by a neighbour from 0 to 16.
        const bool left_covers = lt && lt->b1 != -1 && cell->up[0] <= left->up[2] &&
                                 cell->up[1] <= left->up[3] && cell->down[0] >= left->down[2] &&
                                 cell->down[1] >= left->down[3];
        // The left wall faces the camera when its near edge lies to the right of its far edge, as
        // for cells right of the camera. The right wall below is the mirror case.
        if ((p.xl_n > p.xl_f || open_face) && td->b3 != -1 && !left_covers) {
            g_render.current_bitmap = td->b3;
            draw_wall_quad(p.u[1], p.u[0], p.w[1], p.w[0], p.xl_f, p.xl_n, df, dn, 0,
                           engine_trunc(65536 * V), light);
        }
        const World_Cell *right = cell_at(r, int64_t(c) + 1);
        const Tile_Def *rt = tile_of(right);
        const bool right_covers = rt && rt->b1 != -1 && cell->up[2] <= right->up[0] &&
                                  cell->up[3] <= right->up[1] && cell->down[2] >= right->down[0] &&
                                  cell->down[3] >= right->down[1];
        if ((p.xr_n < p.xr_f || open_face) && td->b5 != -1 && !right_covers) {
            g_render.current_bitmap = td->b5;
            draw_wall_quad(p.u[2], p.u[3], p.w[2], p.w[3], p.xr_n, p.xr_f, dn, df,
                           engine_trunc(65536 * V), 0, light);
        }
        const World_Cell *next = cell_at(int64_t(r) + 1, c);
        const Tile_Def *nt = tile_of(next);
        const bool next_covers = nt && nt->b1 != -1 && cell->up[0] <= next->up[1] &&
                                 cell->up[2] <= next->up[3] && cell->down[0] >= next->down[1] &&
                                 cell->down[2] >= next->down[3];
        // The front wall stands on the near edge. If that edge was clipped, the real wall is
        // closer than depth 5 and must not be drawn at the cut.
        if (!clipped && td->b4 != -1 && !next_covers) {
            g_render.current_bitmap = td->b4;
            draw_wall_quad(p.u[0], p.u[2], p.w[0], p.w[2], p.xl_n, p.xr_n, dn, dn, 0,
                           engine_trunc(65536 * V), light);
        }
    }

    if (overlay)
        overlay_second(cell, p, editor, r, c);
}

} // namespace

// The bitmap must be freed before g_render is cleared, or its only handle would be lost. The row
// extremes are set the wrong way round so that the first edge in a row replaces both sides.
void engine_render_reset(void) {
    free_background();
    g_render = EngineRender{};
    for (Engine_Scan_Row &row : g_scan)
        row = Engine_Scan_Row{INT32_MAX, INT32_MIN, 0, 0, 0, 0};
}

// Pixel 0 maps to -1 and screen_x_max to 1, so set_screen_size has to run first with a non-zero
// size.
float screen_x_to_gl(double x) {
    return float(2 * x / engine_state.screen_x_max - 1);
}

float screen_y_to_gl(double y) {
    return float(-(2 * y / engine_state.screen_y_max - 1));
}

float fixed14_u_to_float(int u) {
    return float(u / 16384.0);
}

float fixed14_v_to_float(int v) {
    return float(v / 16384.0);
}

// t is in 16.16 texels: with floor_size 64, 32 * 65536 gives 0.5.
float floor_texel_to_float(int t) {
    return float(t / (double(engine_state.floor_size) * 65536.0));
}

// Takes the highest pixel indices, not counts, and y comes first. For 640 by 480, that is (479,
// 639), the centre is (320, 240) and the integer steps give focal lengths 398 and 396.
void set_screen_size(int y_max, int x_max) {
    Engine_State &s = engine_state;
    s.screen_y_max = y_max;
    s.screen_x_max = x_max;
    s.centre_x = (x_max + 1) / 2;
    s.centre_y = (y_max + 1) / 2;
    s.focal_x = (x_max / 2) * 200 / 160;
    s.focal_y = (y_max / 2) * 166 / 100;
    background_size_hook(int(int64_t(y_max + 1) * s.background_scale_v / 100),
                         int(int64_t(x_max + 1) * s.background_scale_h / 100));
}

// Past light_base, each block of 4096 values is one hue and the place within it the intensity. An
// offset of 18432 is block 4 at 2048, so red and green are about 0.5 and blue is 0. Blocks 8 to 13
// add half intensity to the remaining channels. A value out of range leaves the current colour
// unchanged.
void set_light_color(int32_t light, float alpha) {
    const Engine_State &s = engine_state;
    if (light == s.light_white) {
        gen_gl_fn.glColor4f(1, 1, 1, alpha);
        return;
    }
    const int64_t d = int64_t(light) - s.light_base;
    if (d < 0 || d >= 65536)
        return;
    const float i = float(d % 4096) * 0.0002441f;
    const float h = i / 2;
    float r = 0, g = 0, b = 0;
    switch (d / 4096) {
    case 0: case 7: r = g = b = i; break;
    case 1: r = i; break;
    case 2: g = i; break;
    case 3: b = i; break;
    case 4: r = g = i; break;
    case 5: r = b = i; break;
    case 6: g = b = i; break;
    case 8: r = i; g = b = h; break;
    case 9: g = i; r = b = h; break;
    case 10: b = i; r = g = h; break;
    case 11: r = g = i; b = h; break;
    case 12: r = b = i; g = h; break;
    case 13: g = b = i; r = h; break;
    default: break; // 14 and 15: black
    }
    gen_gl_fn.glColor4f(r, g, b, alpha);
}

// a and c are the near x positions, b and d the far ones; e, g and l are the near y, depth and
// texture row, f, h and m the far ones. Vertices go round the outline, as GL_POLYGON needs.
void draw_floor_quad(int a, int b, int c, int d, int e, int f, int g, int h, int l, int m,
                     int32_t light) {
    face_begin(light);
    gen_gl_fn.glTexCoord2f(0, floor_texel_to_float(l));
    vertex_floor(a, e, g);
    gen_gl_fn.glTexCoord2f(0, floor_texel_to_float(m));
    vertex_floor(b, f, h);
    gen_gl_fn.glTexCoord2f(1, floor_texel_to_float(m));
    vertex_floor(d, f, h);
    gen_gl_fn.glTexCoord2f(1, floor_texel_to_float(l));
    vertex_floor(c, e, g);
    gen_gl_fn.glEnd();
    // Debug lines and glyphs are drawn between faces and do not turn texturing off themselves, so
    // every face drawer does it here at its end.
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
}

// a to d are the y of the upper left, upper right, lower left and lower right corners. e, g and l
// are the x, depth and texture column of the left side, f, h and m those of the right.
void draw_wall_quad(int a, int b, int c, int d, int e, int f, int g, int h, int l, int m,
                    int32_t light) {
    const double scale = double(engine_state.wall_width) * 65536.0;
    const float ul = float(l / scale), um = float(m / scale);
    face_begin(light);
    gen_gl_fn.glTexCoord2f(ul, 0);
    vertex_wall(e, a, g);
    gen_gl_fn.glTexCoord2f(um, 0);
    vertex_wall(f, b, h);
    gen_gl_fn.glTexCoord2f(um, 1);
    vertex_wall(f, d, h);
    gen_gl_fn.glTexCoord2f(ul, 1);
    vertex_wall(e, c, g);
    gen_gl_fn.glEnd();
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
    gen_gl_fn.glDisable(GL_BLEND);
}

void draw_polygon(const int32_t *buffer, int32_t light) {
    if (!buffer)
        return;
    // The 1000-byte buffer holds 45 vertices after its 21-word head.
    int n = reinterpret_cast<const uint8_t *>(buffer)[0];
    if (n > 45)
        n = 45;
    if (n == 0)
        return;
    const int32_t *v = buffer + 21;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int i = 0; i < n; i++) {
        lo = std::min(lo, v[5 * i + 1]);
        hi = std::max(hi, v[5 * i + 1]);
    }
    // Polygons wholly above or below the screen are dropped before any OpenGL call; those off to
    // the sides are left to clipping.
    if (hi < 0 || lo > engine_state.screen_y_max)
        return;
    face_begin(light);
    for (int i = 0; i < n; i++) {
        const int32_t *q = v + 5 * i;
        gen_gl_fn.glTexCoord2f(fixed14_u_to_float(q[3]), fixed14_v_to_float(q[4]));
        vertex_floor(q[0], q[1], q[2]);
    }
    gen_gl_fn.glEnd();
    gen_gl_fn.glDisable(GL_TEXTURE_2D);
}

void draw_world(double camera_x, double camera_y, double camera_z, uint8_t editor) {
    Engine_State &s = engine_state;
    const Engine_Level &l = engine_level;
    if (!l.world || !l.cell_lists || !l.tiles || !l.objects || s.cell_size <= 0)
        return;
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPushMatrix();
    gen_gl_fn.glLoadIdentity();
    g_render.current_bitmap = 0;
    const int32_t saved_centre_y = s.centre_y;
    // Looking up or down is done by shifting the horizon: pitch 10 with screen_y_max 479 moves it
    // 47 pixels. Everything projected until the restore at the end sees the shifted centre, so no
    // return may be added in between.
    s.centre_y += int32_t(int64_t(s.screen_y_max) * s.pitch_percent / 100);
    const int cs = s.cell_size;
    const int K = clamp_pixel(engine_trunc(camera_x / cs));
    const int R = clamp_pixel(engine_trunc(camera_z / cs));
    // The row length table has entries for 0 to 50 rows ahead.
    const int depth = std::clamp(s.view_depth, 0, 50);
    for (int r = R - depth; r <= R; r++) {
        const double Df = camera_z - double(r) * cs;
        // Rows starting closer than the near limit are skipped whole, which also keeps the clip
        // fraction in draw_cell from going negative.
        if (Df < 5.0)
            continue;
        // The index is the number of rows ahead, which the clamp on depth keeps within the table.
        const int L = row_length_table ? row_length_table[R - r] : 2;
        // Columns are drawn from both sides inwards and the camera's own column last, so nearer
        // cells paint over those beyond them. With K 10 and L 2 the order is 8, 9, 12, 11, 10.
        for (int c = K - L; c <= K - 1; c++)
            draw_cell(r, c, camera_x, camera_y, camera_z, R, K, editor);
        for (int c = K + L; c >= K + 1; c--)
            draw_cell(r, c, camera_x, camera_y, camera_z, R, K, editor);
        draw_cell(r, K, camera_x, camera_y, camera_z, R, K, editor);
    }
    s.centre_y = saved_centre_y;
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPopMatrix();
    // The binds above went past the OpenGL layer's cache.
    gen_gl_reset_bind_cache();
}

// ---- Background ----

void load_background(const char *file) {
    // Does nothing while a background is loaded; free_background must come first to change it.
    // After a failed load the flags stay 0, so a later call tries again.
    if (g_render.background_loaded || !file)
        return;
    HL_BITMAP &b = g_render.background;
    b = HL_BITMAP{};
    if (!hl_bit_load(&b, file, 1)) {
        hl_error_message_box("Can't load background bitmap!", file, 0);
        return;
    }
    const HL_RECT area = gen_wrap_area();
    if (area.w && area.h) {
        const HL_RECT size{0, 0, area.w, area.h};
        hl_bit_resize(&b, &size, nullptr);
    }
    g_render.background_loaded = g_render.background_held = 1;
}

void draw_background(void) {
    if (!g_render.background_loaded)
        return;
    HL_BITMAP &b = g_render.background;
    // The area is asked for again on each draw, so the destination follows a change of size since
    // loading.
    const HL_RECT area = gen_wrap_area();
    // The game area's top-left corner, where the world's pixel (0, 0) lies too.
    HL_RECT dst{0, 0, area.w, area.h};
    HL_RECT src{0, 0, uint16_t(b.width), uint16_t(b.height)};
    gen_wrap_bit_put(&b, &dst, &src, HL_BIT_SCALE);
}

// Clearing the held flag makes a repeated call harmless. free_background also clears the loaded
// flag, which lets load_background work again.
void free_background_bitmap(void) {
    if (g_render.background_held) {
        hl_bit_free(&g_render.background);
    }
    g_render.background_held = 0;
}

void free_background(void) {
    free_background_bitmap();
    g_render.background_loaded = 0;
}

HL_BITMAP *engine_background(void) {
    return g_render.background_loaded ? &g_render.background : nullptr;
}

// ---- Editor printing ----

namespace {
// Saves the projection so that debug drawing can run both inside draw_world and outside it; each
// call needs a matching identity_end.
void identity_begin(void) {
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPushMatrix();
    gen_gl_fn.glLoadIdentity();
}
void identity_end(void) {
    gen_gl_fn.glMatrixMode(GL_PROJECTION);
    gen_gl_fn.glPopMatrix();
}
} // namespace

void draw_debug_char(int c, int x, int y) {
    const Engine_State &s = engine_state;
    // A glyph is 5 by 7 pixels and is dropped whole if any part would leave the screen.
    if (c == ' ' || x < 0 || x > s.screen_x_max - 5 || y < 0 || y > s.screen_y_max - 7 ||
        !editor_font)
        return;
    const int glyph = editor_font_table[c & 0xFF];
    identity_begin();
    gen_gl_fn.glColor3f(1, 1, 1);
    gen_gl_fn.glBegin(GL_POINTS);
    for (int i = 0; i < 7; i++) {
        const uint8_t bits = editor_font[glyph * 7 + i];
        for (int k = 0; k < 5; k++) {
            // Bit 4 is the leftmost column, so a row of 0x11 lights the first and last of the
            // five.
            if (!(bits & (0x10 >> k)))
                continue;
            const float gx = screen_x_to_gl(x + k), gy = screen_y_to_gl(y + i);
            if (gx > -1 && gx < 1 && gy > -1 && gy < 1)
                gen_gl_fn.glVertex3f(gx, gy, -1);
        }
    }
    gen_gl_fn.glEnd();
    identity_end();
}

void draw_debug_text(const char *text, int x, int y) {
    // Each step is 5 glyph pixels and a gap of one. The cast keeps characters above 127 from
    // becoming negative.
    for (; text && *text; text++, x += 6)
        draw_debug_char(uint8_t(*text), x, y);
}

void draw_debug_vline(int x) {
    identity_begin();
    gen_gl_fn.glColor3f(1, 1, 1);
    gen_gl_fn.glBegin(GL_LINES);
    gen_gl_fn.glVertex3f(screen_x_to_gl(x), -1, -1);
    gen_gl_fn.glVertex3f(screen_x_to_gl(x), 1, -1);
    gen_gl_fn.glEnd();
    identity_end();
}

void draw_debug_hline(int y, int x1, int x2) {
    identity_begin();
    gen_gl_fn.glColor3f(1, 1, 1);
    gen_gl_fn.glBegin(GL_LINES);
    gen_gl_fn.glVertex3f(screen_x_to_gl(x1), screen_y_to_gl(y), -1);
    gen_gl_fn.glVertex3f(screen_x_to_gl(x2), screen_y_to_gl(y), -1);
    gen_gl_fn.glEnd();
    identity_end();
}

// Same projection as px and py, but without their clamp. The point must be in front of the camera,
// since a z equal to camera_z divides by zero. Either output may be null.
void project_point(double x, double y, double z, double camera_x, double camera_y,
                   double camera_z, float *gl_x, float *gl_y) {
    const Engine_State &s = engine_state;
    const double depth = camera_z - z;
    const int64_t X = engine_trunc((x - camera_x) * s.focal_x / depth) + int64_t(s.centre_x);
    const int64_t Y = int64_t(s.centre_y) - engine_trunc((y - camera_y) * s.focal_y / depth);
    if (gl_x)
        *gl_x = screen_x_to_gl(double(X));
    if (gl_y)
        *gl_y = screen_y_to_gl(double(Y));
}

// ---- Scan conversion and 8-bit blending ----

void scan_edge(const int32_t *a, const int32_t *b) {
    if (!a || !b)
        return;
    // Only the local pointers are swapped, so the edge runs downwards and dy is never negative.
    if (a[1] > b[1])
        std::swap(a, b);
    const int64_t dy = int64_t(b[1]) - a[1];
    const int max_row = std::min(engine_state.screen_y_max, kScanRows - 1);
    // Rows are clipped to the screen and the table, but t below still counts from the real start,
    // so a clipped edge keeps its slope.
    const int64_t first = std::max<int64_t>(a[1], 0), last = std::min<int64_t>(b[1], max_row);
    for (int64_t y = first; y <= last; y++) {
        const int64_t t = y - a[1];
        // An edge from (10, 0) to (20, 4) crosses row 1 at 12.5, stored as 819200. A horizontal
        // edge has dy 0 and records just its first point.
        const int64_t x = (int64_t(a[0]) << 16) + (dy ? ((int64_t(b[0]) - a[0]) << 16) * t / dy : 0);
        const int64_t u = (int64_t(a[2]) << 8) + (dy ? ((int64_t(b[2]) - a[2]) << 8) * t / dy : 0);
        const int64_t v = (int64_t(a[3]) << 8) + (dy ? ((int64_t(b[3]) - a[3]) << 8) * t / dy : 0);
        Engine_Scan_Row &row = g_scan[y];
        const int32_t x32 = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
        if (x32 < row.left) {
            row.left = x32;
            row.left_u = int32_t(u);
            row.left_v = int32_t(v);
        }
        if (x32 > row.right) {
            row.right = x32;
            row.right_u = int32_t(u);
            row.right_v = int32_t(v);
        }
    }
}

const Engine_Scan_Row *engine_scan_row(int y) {
    if (y < 0 || y >= kScanRows)
        return nullptr;
    return &g_scan[y];
}

void blend_rect_8bit(uint8_t *screen, int x1, int y1, int x2, int y2, int horizontal_passes,
                     int vertical_passes) {
    // Blending uses the second transparency table; with fewer than two tables nothing is drawn.
    const uint8_t *table = transparency_count >= 2 ? transparency_tables[1] : nullptr;
    const Engine_State &s = engine_state;
    if (!screen || !table)
        return;
    const int64_t stride = int64_t(s.screen_x_max) + 1;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, s.screen_x_max);
    y2 = std::min(y2, s.screen_y_max);
    // Each pixel is blended in place with its right neighbour, which this pass has not changed
    // yet. Stopping before x2 keeps the read inside the rectangle, and every further pass spreads
    // the smear.
    for (int pass = 0; pass < horizontal_passes; pass++)
        for (int y = y1; y <= y2; y++)
            for (int x = x1; x < x2; x++) {
                uint8_t *p = screen + y * stride + x;
                *p = table[p[0] + 256 * p[1]];
            }
    // Blends with the pixel below, and here the neighbour is the low index: pixel 3 over 5 reads
    // entry 5 + 768 = 773, while the horizontal pass reads 3 + 1280 = 1283 for 3 beside 5.
    for (int pass = 0; pass < vertical_passes; pass++)
        for (int x = x1; x <= x2; x++)
            for (int y = y1; y < y2; y++) {
                uint8_t *p = screen + y * stride + x;
                *p = table[p[stride] + 256 * p[0]];
            }
}
