// The world renderer: draw_world draws the level around a camera far to near with the engine's
// own perspective projection; the background, the screen size set-up, the light colour, the
// face drawers, the 5x7 editor printing and the coordinate helpers.
#pragma once
#include <cstdint>

struct HL_BITMAP;

void draw_world(double camera_x, double camera_y, double camera_z, uint8_t editor);
void set_screen_size(int y_max, int x_max);

void load_background(const char *file);
void draw_background(void);
void free_background_bitmap(void);
void free_background(void);
// The background's picture (null while none is loaded).
HL_BITMAP *engine_background(void);

float screen_x_to_gl(double x);
float screen_y_to_gl(double y);
float fixed14_u_to_float(int u);
float fixed14_v_to_float(int v);
float floor_texel_to_float(int t);

void set_light_color(int32_t light, float alpha);
// The polygon buffer of the renderer: a vertex count, then from the 22nd int32 five int32 a
// vertex (screen x, y, depth x 256, u and v in 2.14).
void draw_polygon(const int32_t *cua, int32_t light);
void draw_floor_quad(int a, int b, int c, int d, int e, int f, int g, int h, int l, int m,
                     int32_t light);
void draw_wall_quad(int a, int b, int c, int d, int e, int f, int g, int h, int l, int m,
                    int32_t light);

void draw_debug_vline(int x);
void draw_debug_hline(int y, int x1, int x2);
void draw_debug_char(int c, int x, int y);
void draw_debug_text(const char *text, int x, int y);

void project_point(double x, double y, double z, double camera_x, double camera_y,
                   double camera_z, float *gl_x, float *gl_y);

// Walks a polygon edge (vertices x, y, u, v) and keeps per screen row the left and right x in
// 16.16 with u and v in 8.8; the rows it filled are read back through engine_scan_row.
void scan_edge(const int32_t *a, const int32_t *b);
struct Engine_Scan_Row {
    int32_t left, right;         // 16.16
    int32_t left_u, left_v;      // 8.8
    int32_t right_u, right_v;
};
const Engine_Scan_Row *engine_scan_row(int y);
void blend_rect_8bit(uint8_t *screen, int x1, int y1, int x2, int y2, int horizontal_passes,
                     int vertical_passes);

// The row length table (51 entries) and the polygon buffer (1000 bytes) made by init_3d_engine.
extern uint8_t *row_length_table;
extern int32_t *cua;
