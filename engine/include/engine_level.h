// The cell engine's world: the records of a loaded level, their tables, and the loading of a
// level from its definition file (.def, text) and its map (.map, binary).
//
// The tables live in `engine_level`; the settings that a level file sets are in `engine_state`
// (engine_objects.h). A level exists from Load_Level to free_level (engine_level.world is
// non-null meanwhile).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine_objects.h"

struct HL_FILE;

// Capacities of the level tables.
inline constexpr int ENGINE_MAX_TILES = 300;           // tile numbers 1 to 299
inline constexpr int ENGINE_MAX_SPRITES = 300;         // sprite numbers 0 to 298
inline constexpr int ENGINE_MAX_OBJECTS = 1000;        // 0 is no object; 999 the screen sprite
inline constexpr int ENGINE_LAST_OBJECT = 997;         // highest number create_object hands out
inline constexpr int ENGINE_SCREEN_OBJECT = 999;
inline constexpr int ENGINE_MAX_BITMAPS = 1000;        // at most 999 used
inline constexpr int ENGINE_MAX_SPRITE_BITMAPS = 1500; // at most 1499 used
inline constexpr int ENGINE_MAX_ANIMATED = 300;        // at most 299 used
inline constexpr int ENGINE_MAX_MOVING_CELLS = 200;
inline constexpr int ENGINE_MAX_ANIMATED_OBJECTS = 200;
inline constexpr int ENGINE_MAX_FRAMES = 40;      // frames of an animated bitmap
inline constexpr int ENGINE_MAX_CELL_FRAMES = 30; // frames of a moving cell
inline constexpr int ENGINE_MAX_WAYPOINTS = 30;   // way-points of an animated object
inline constexpr int ENGINE_CELL_LIST_MAX = 15;   // objects in one cell list
inline constexpr int ENGINE_NAME_MAX = 39;        // characters of a name
inline constexpr int ENGINE_LINE_MAX = 9999;      // kept bytes of a .def line

// One world cell (also the 22-byte cell record of a map). Corner c1 lies at the cell's low x
// and low z, c0 at low x and high z, c2 at high x and high z, c3 at high x and low z.
struct World_Cell {
    int16_t tile; // 0 = empty, else 1 to 299
    uint8_t spare[2];
    int16_t up[4];   // up-face corner heights c0..c3
    int16_t down[4]; // down-face corner heights c0..c3
    int8_t tint;       // 0 to 15
    int8_t brightness; // 0 to 15 (15 = full)
};

// A tile: bitmap numbers (-1 = none) of the up face b1, the down face b2 and the walls b3 (low
// x), b4 (high z), b5 (high x), b6 (low z); the '!' flags of the walls.
struct Tile_Def {
    uint8_t defined;
    int16_t b1, b2, b6, b4, b3, b5;
    int16_t bang3, bang4, bang5, bang6;
};

struct Sprite_Def {
    uint8_t defined;
    int16_t sprite_bitmap; // -1 = none
    int16_t height, width; // world units
    uint8_t translucency;  // 0 opaque, each step 25 % more transparent
    int16_t p[8];          // P4 to P11, copied into every object of the sprite
};

struct World_Object {
    int16_t sprite;
    int16_t sprite_bitmap;
    int16_t height, width;
    int16_t reg_width; // the width with which it is entered in the cell lists
    uint8_t translucency;
    uint8_t mirror_u, mirror_v;
    int16_t p[8];    // P4 to P11
    double x, y, z;  // bottom centre; y is height
    int16_t reg_column; // ENGINE_NONE = in no cell list
    int16_t reg_row;
    int8_t tint, brightness;
};

struct Object_EStuff {
    int16_t sprite_bitmap;   // the object's private sprite bitmap (-1 = none yet)
    int16_t animated_bitmap; // its private animated bitmap
    int16_t loop_count;
};

struct Cell_Object_List {
    int8_t count;
    int16_t objects[ENGINE_CELL_LIST_MAX];
};

struct Bitmap_Entry { // floor or wall bitmap
    char name[40];
    int32_t offset; // in the tile atlas
    uint8_t zero;
    uint8_t percent; // the number after '%'
    uint8_t hash;    // 1 when the file name carried '#'
    int32_t texture;
};

struct Sprite_Bitmap_Entry {
    char name[40];
    uint8_t percent;
    int16_t height, width;           // as drawn
    int16_t file_height, file_width; // of the bitmap file
    int16_t animated;                // animated-bitmap number (0 for a plain sprite bitmap)
    uint8_t zero;
    int32_t texture;
};

struct Animated_Bitmap {
    uint8_t active;
    int16_t loop_count; // -1 = endless
    uint8_t kind;       // 0 floor or wall bitmap, 1 sprite bitmap
    int16_t own_entry;  // the entry that shows the current frame
    uint8_t frame_count, current;
    int16_t frames[ENGINE_MAX_FRAMES];
    int16_t delays[ENGINE_MAX_FRAMES];
    double timer;
    int16_t owner; // object, -1 = none
    uint8_t ping_pong, direction;
};

struct Moving_Cell {
    int16_t column, row;
    int16_t tile, up, down;
    uint8_t type; // 0 both faces move, 1 the up face, 2 the down face
    uint8_t frame_count, current;
    int16_t target[ENGINE_MAX_CELL_FRAMES];
    int16_t speed[ENGINE_MAX_CELL_FRAMES];
    int16_t delay[ENGINE_MAX_CELL_FRAMES];
    double height; // ENGINE_NONE until first moved
    double wait;   // ENGINE_NONE while moving
    uint8_t height_reported; // the wrong-height box was shown for this cell
};

struct Animated_Object {
    int16_t object; // the sprite number until the object is created
    uint8_t count, current;
    int16_t X[ENGINE_MAX_WAYPOINTS], Y[ENGINE_MAX_WAYPOINTS], Z[ENGINE_MAX_WAYPOINTS];
    int16_t speed[ENGINE_MAX_WAYPOINTS], delay[ENGINE_MAX_WAYPOINTS];
    double vx[ENGINE_MAX_WAYPOINTS], vy[ENGINE_MAX_WAYPOINTS], vz[ENGINE_MAX_WAYPOINTS];
    double leg_time[ENGINE_MAX_WAYPOINTS];
    double wait;      // ENGINE_NONE while travelling
    double time_left; // on the current leg
    uint8_t created;  // object holds an object number (the level made the objects)
};

// The level's tables (null before Load_Level and after free_level) and their counts.
struct Engine_Level {
    World_Cell *world;            // world_rows x world_columns, row-major
    Cell_Object_List *cell_lists; // one per world cell
    Tile_Def *tiles;
    Sprite_Def *sprites;
    World_Object *objects;
    int16_t object_count;
    Object_EStuff *estuff;
    Bitmap_Entry *bitmaps;
    int32_t bitmap_count;
    Sprite_Bitmap_Entry *sprite_bitmaps;
    int32_t sprite_bitmap_count;
    Animated_Bitmap *animated;
    int32_t animated_count;
    Moving_Cell *moving;
    int32_t moving_count;
    Animated_Object *anim_objects;
    int32_t anim_object_count;
    uint8_t *atlas;       // the tile atlas (only its size and offsets matter)
    int64_t atlas_size;
    int32_t floor_lines, wall_lines; // '#' and '$' lines of the first pass
    int32_t world_rows, world_columns; // size of the allocated world
};

extern Engine_Level engine_level;

// 0 when the level is loaded, 1 when the .def cannot be opened. Any other failure shows its
// box and ends the program. map may be null (no objects, empty cells).
uint8_t Load_Level(const char *def_path, const char *map_path, int create_animated_objects);

// Lookups by name (copied and upper-cased): "NULL" gives -1, no entry -10.
int find_bitmap(const char *name);
int find_sprite_bitmap(const char *name);
// The animated-bitmap number of a sprite bitmap, -1 when there is none of that name.
int find_sprite_animation(const char *name);
void to_upper_case(char *text);
// One line of a text file: bytes below 0x20 dropped, CR ends the line (the byte after it is
// skipped), 0xFF or the end too. 1 only when nothing was kept and the file is at its end.
// buffer holds at least ENGINE_LINE_MAX + 1 bytes; a longer line is fatal.
int read_line(HL_FILE *file, char *buffer);
void clear_world(void);
// Releases every table of the level (those never allocated are skipped), the textures and the
// background, and zeroes the counts.
void free_level(void);
// Loads a bitmap file as an OpenGL texture (a trailing '!' selects nearest filtering), scaled
// to power-of-two sides, in 32 bits. 1, or 0 after the box "Can't load bitmap!".
int load_texture(int32_t *texture, const char *file, int option);
// Sizes of the last file and texture load_texture made.
void load_texture_last_sizes(int *file_height, int *file_width, int *tex_height, int *tex_width);
void delete_texture(int32_t name);
int copy_to_tile_atlas(int rows, int stride, const uint8_t *source, uint8_t *atlas, int offset,
                       int max_columns, int max_rows);

// Writes the level's world and objects as a map (tagged format). 1, or fatal when the file
// cannot be created.
int save_map(const char *path, const World_Cell *cells, int rows, int columns,
             const World_Object *objects, int object_count);

// ---- From-memory cores (the file layer sits above them; tests and fuzzers call them) ----

// What the level reader needs from outside: the texture loader and the background loader (both
// may be null: every texture is then 0 of size 1 x 1) and a sink for the messages after which
// loading goes on (null: engine_error).
struct Engine_Texture_Info {
    int32_t texture;
    int file_height, file_width; // of the picture file
    int tex_height, tex_width;   // of the texture made from it
};
struct Engine_Level_Services {
    int (*load_texture)(void *user, const char *file, int option, Engine_Texture_Info *out);
    void (*load_background)(void *user, const char *file);
    void (*message)(void *user, const char *text);
    void *user;
};

// The services that Load_Level uses (load_texture, load_background, engine_error).
const Engine_Level_Services *engine_level_services_real(void);

// The whole level load from memory: the .def bytes, the map bytes (null: no map file), the names
// for the messages. 0 loaded; 2 fatal, with the message (without "Error: ") in fatal. The
// tables stay allocated for free_level either way.
int engine_level_load_memory(const uint8_t *def, size_t def_size, const uint8_t *map,
                             size_t map_size, int map_exists, const char *def_name,
                             const char *map_name, int create_animated_objects,
                             const Engine_Level_Services *services, char *fatal, size_t fatal_size);

// The map step alone (the level's world allocated and cleared). 1, or 0 with the fatal message.
int engine_map_read(const uint8_t *data, size_t size, const char *def_name, const char *map_name,
                    char *fatal, size_t fatal_size);
// The map as bytes: the size written, or the size needed when it exceeds capacity.
size_t engine_map_write(uint8_t *out, size_t capacity, const World_Cell *cells, int rows,
                        int columns, const World_Object *objects, int object_count);

inline constexpr int16_t MAP_FORMAT_TAG = -1100;
