// The cell engine's settings record and the object calls that the game's rules drive.
// Declarations only: the cell engine implements them (settings and level tables, objects,
// moving cells and the animation updaters). Object numbers are the engine's int16 numbers
// 1 to 997; the game passes them as int.
#pragma once
#include <cstdint>

// Stands for "no value" in the engine: the height of a place outside the world, the
// registered column of an object that is in no cell list, the wait timer of a moving cell.
#define ENGINE_NONE (-9999)

// The engine's settings (the level tables follow them in the engine's own definition).
struct Engine_State {
    int32_t screen_x_max;       // 319
    int32_t screen_y_max;       // 199
    int32_t centre_x, centre_y; // 160, 100
    int32_t background_scale_h, background_scale_v;
    int32_t cell_size; // side of a cell in world units (12 until a level sets it)
    int32_t floor_size;
    int32_t wall_width, wall_height;
    int32_t setting_g, setting_h, setting_i; // read from the level and kept
    int32_t world_columns, world_rows;
    int32_t focal_x, focal_y;
    int32_t view_depth;
    uint8_t draw_floors, draw_walls;
    int32_t pitch_percent;
    uint8_t light_cells, light_objects;
    int32_t fog_start;
    double fog_factor;
    int32_t light_base, light_white;
};

extern Engine_State engine_state;

// Moves object n to (x, y, z) and enters it again in the cell lists it covers. The game
// hides an object by moving it to the height 9999.0.
void move_object(int object, double x, double y, double z);

// Gives object n its own copy of animated bitmap a, starting at start_frame; a loop count
// of -1 repeats without end.
void asign_animation_to_object(int object, int animated_bitmap, int loop_count, int start_frame);

// One step of the level's animations each; the game calls them in this order with the same
// elapsed time at the start of its step.
void update_animated_bitmaps(double elapsed);
void update_moving_cells(double elapsed);
void update_animated_objects(double elapsed);

// ---- Objects ----

// A new object of the sprite at (x, y, z): numbers 1 to 997; the 998th is fatal.
int16_t create_object(int sprite, double x, double y, double z);
// Copies the sprite's bitmap, sizes, translucency and P4 to P11 into the object; an undefined
// sprite is fatal.
void assign_sprite_to_object(int object);
// Empties every cell list and enters objects first to the count again.
void register_objects(int first);
// Draws one object as a billboard inside the window (x offsets left, right and heights top,
// bottom from the camera, world units).
void draw_object(int object, double camera_x, double camera_y, double camera_z, double left,
                 double right, double top, double bottom, int32_t light);
// Draws a sprite straight onto the screen through object 999.
void draw_screen_sprite(int sprite, double x, double y, int tint, int brightness, int translucency,
                        double height, double width, int mirror_u, int mirror_v);
void draw_text_3d_char(int c, double x, double y, int tint, int brightness, int translucency,
                       double height, double width, int mirror_u, int mirror_v);
void draw_text_3d(const char *text, double x, double y, int tint, int brightness,
                  int translucency, double height, double width, int mirror_u, int mirror_v,
                  double advance);
// Sprite numbers of the sprite text, one per character code.
extern int16_t text_3d_glyphs[256];
void init_text_3d_glyphs(void);
// The height of the up or down face under a world point; ENGINE_NONE outside the world or on
// an empty cell.
double up_face_height(double x, double z);
double down_face_height(double x, double z);
