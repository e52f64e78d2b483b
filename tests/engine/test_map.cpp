// Map files: written and read back byte for byte, rescaled, the old format, other world sizes,
// and the files that are refused.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine_fixture.h"
#include "hl_mem.h"

namespace {

// Builds map files by hand, low byte first, so the tests do not depend on the engine's own writer.
// For example i16(-1100) gives the bytes B4 FB.
struct MapBytes {
    std::vector<uint8_t> b;
    void u8(int v) { b.push_back(uint8_t(v)); }
    void i16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void i32(int32_t v) {
        // The value is made unsigned before shifting, so negative numbers give their two's
        // complement bytes.
        for (int i = 0; i < 4; i++)
            u8(int((uint32_t(v) >> (8 * i)) & 0xFF));
    }
    void f64(double d) {
        uint64_t v;
        // Copies the bit pattern unchanged, which lets RefusedMaps store a NaN or an infinity.
        std::memcpy(&v, &d, sizeof v);
        for (int i = 0; i < 8; i++)
            u8(int((v >> (8 * i)) & 0xFF));
    }
    // One object record of 59 bytes.
    void object(int sprite, double x, double y, double z, int tint = 0, int brightness = 15) {
        // The filler values are there to be noticed if they survive, since loading has to replace
        // them. The sizes add up as 2 + 8 + 3 + 16 + 24 + 4 + 2 = 59.
        i16(sprite);
        for (int i = 0; i < 4; i++)
            i16(0x7777); // bitmap, sizes: replaced by the sprite's
        u8(3);           // translucency: replaced
        u8(1);           // mirror u
        u8(0);           // mirror v
        for (int i = 0; i < 8; i++)
            i16(0x5555);
        f64(x);
        f64(y);
        f64(z);
        i16(0);
        i16(0);
        u8(tint);
        u8(brightness);
    }
    void cell(int tile, int up = 0, int down = 0, int tint = 0, int brightness = 15) {
        // A cell takes 22 bytes: 2 for the tile, 2 single bytes, 8 for the up heights, 8 for the
        // down heights, then tint and brightness. All four corners get the same height.
        i16(tile);
        u8(0);
        u8(0);
        for (int i = 0; i < 4; i++)
            i16(up);
        for (int i = 0; i < 4; i++)
            i16(down);
        u8(tint);
        u8(brightness);
    }
};

// A tagged map of rows x columns cells (tile 1 on the diagonal) and one object of sprite 1.
MapBytes tagged(int cell_size, int rows, int columns, double x = 24, double z = 36) {
    MapBytes m;
    // The tag -1100 says that a cell size follows. With the tag's 2 bytes, the size's 4 and the
    // count's 2, the object records start at byte 8.
    m.i16(-1100);
    m.i32(cell_size);
    // The count leaves out record 0, which is written all the same, so a count of 1 means two
    // records.
    m.i16(1);
    m.object(0, 0, 0, 0);
    m.object(1, x, 5, z);
    m.i16(rows);
    m.i16(columns);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++)
            m.cell(r == c ? 1 : 0, r == c ? 12 : 0);
    return m;
}

// The first save is compared with a second one made after loading it, and not with the handmade
// bytes, because loading replaces the filler in those.
TEST_F(Engine, MapSavedAndLoadedBackByteForByte) {
    MapBytes m = tagged(12, 6, 8);
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    const Engine_Level &l = engine_level;
    ASSERT_EQ(1, l.object_count);
    // Only the sprite, the mirrors, the position, tint and brightness survive loading.
    EXPECT_EQ(12, l.objects[1].height);
    EXPECT_EQ(1, l.objects[1].mirror_u);
    EXPECT_EQ(0, l.objects[1].p[0]);
    EXPECT_DOUBLE_EQ(24, l.objects[1].x);
    // Cells lie row by row, so row 2, column 2 is at 2 * 8 + 2, on the diagonal that tagged raises
    // to 12.
    EXPECT_EQ(12, l.world[2 * 8 + 2].up[3]);

    ASSERT_EQ(1, save_map("saved.map", l.world, l.world_rows, l.world_columns, l.objects,
                          l.object_count));
    int32_t size = 0;
    uint8_t *first = static_cast<uint8_t *>(hl_io_file_load("saved.map", &size));
    ASSERT_NE(nullptr, first);
    // Header, two object records, the rows and columns, then 48 cells: 8 + 118 + 4 + 1056 = 1186
    // bytes.
    EXPECT_EQ(8 + 59 * 2 + 4 + 22 * 48, size);
    std::vector<uint8_t> saved(first, first + size);
    hl_mem_free(first);

    engine_reset();
    ASSERT_EQ(0, load(small_level(), &saved)) << fatal;
    // With no buffer the writer only returns the size it needs, which the second call then gets.
    const size_t again =
        engine_map_write(nullptr, 0, l.world, l.world_rows, l.world_columns, l.objects, 1);
    std::vector<uint8_t> second(again);
    engine_map_write(second.data(), second.size(), l.world, l.world_rows, l.world_columns,
                     l.objects, 1);
    EXPECT_EQ(saved, second);
}

TEST_F(Engine, SavedCellSizeRescalesXAndZ) {
    // The map was saved with cells of 24 and the level has cells of 12, so x and z are halved: 48
    // becomes 24 and 60 becomes 30. The height y stays at 5.
    MapBytes m = tagged(24, 6, 8, 48, 60);
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    EXPECT_DOUBLE_EQ(24, engine_level.objects[1].x);
    EXPECT_DOUBLE_EQ(5, engine_level.objects[1].y);
    EXPECT_DOUBLE_EQ(30, engine_level.objects[1].z);
    EXPECT_EQ(0, engine_notify_count());
}

TEST_F(Engine, OldFormatLoadsWithoutRescaling) {
    // There is no tag, so no cell size is known and the positions are taken as they stand. The
    // engine notifies once about this.
    MapBytes m;
    m.i16(2); // the object count comes first
    m.object(0, 0, 0, 0);
    m.object(1, 48, 0, 12);
    m.object(1, 60, 0, 24);
    m.i16(6);
    m.i16(8);
    for (int i = 0; i < 48; i++)
        m.cell(0);
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    EXPECT_EQ(2, engine_level.object_count);
    EXPECT_DOUBLE_EQ(60, engine_level.objects[2].x);
    EXPECT_EQ(1, engine_notify_count());
}

TEST_F(Engine, OtherWorldSizesKeepWhatFits) {
    // 4 rows of 10 columns into 6 rows of 8: columns 8 and 9 dropped, rows 4 and 5 empty.
    MapBytes m;
    m.i16(-1100);
    m.i32(12);
    m.i16(0);
    m.object(0, 0, 0, 0);
    m.i16(4);
    m.i16(10);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 10; c++)
            m.cell(c == 7 || c == 9 ? 2 : 0, r * 10 + c);
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    const Engine_Level &l = engine_level;
    EXPECT_EQ(2, l.world[3 * 8 + 7].tile);
    EXPECT_EQ(37, l.world[3 * 8 + 7].up[0]);
    EXPECT_EQ(0, l.world[3 * 8 + 6].tile);
    EXPECT_EQ(0, l.world[4 * 8 + 7].tile);
    // Cells the file does not reach are cleared ones, with brightness 15 and not 0.
    EXPECT_EQ(15, l.world[5 * 8].brightness);
    EXPECT_EQ(1, engine_notify_count());
}

TEST_F(Engine, OutOfRangeTintAndBrightnessAreMended) {
    MapBytes m;
    m.i16(-1100);
    m.i32(12);
    m.i16(0);
    m.object(0, 0, 0, 0);
    m.i16(6);
    m.i16(8);
    // A tint of 20 falls back to 0 and a brightness of -3, stored as byte FD, to 15. The other
    // cells show that values within range are left alone.
    m.cell(1, 0, 0, 20, -3);
    for (int i = 1; i < 48; i++)
        m.cell(0, 0, 0, 5, 7);
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    EXPECT_EQ(0, engine_level.world[0].tint);
    EXPECT_EQ(15, engine_level.world[0].brightness);
    EXPECT_EQ(5, engine_level.world[1].tint);
    EXPECT_EQ(7, engine_level.world[1].brightness);
}

TEST_F(Engine, MissingOrShortMapFiles) {
    // No map file: no objects, cleared cells, one notification.
    std::string def = small_level();
    char text[300] = "";
    // Called directly because load gives no map name when it has no map, and here a named map has
    // to be missing.
    ASSERT_EQ(0, engine_level_load_memory(reinterpret_cast<const uint8_t *>(def.data()),
                                          def.size(), nullptr, 0, 0, "lvl.def", "lvl.map", 1,
                                          &services, text, sizeof text))
        << text;
    EXPECT_EQ(0, engine_level.object_count);
    EXPECT_EQ(1, engine_notify_count());
    EXPECT_EQ(15, engine_level.world[0].brightness);

    // A file cut inside its cells: the rest reads as zeros.
    MapBytes m = tagged(12, 6, 8);
    // Leaves 142 of the 1186 bytes. The cells start at byte 130, so cell 0 keeps its first 12
    // bytes, which include its tile. Cell 9 lies on the diagonal and would have had tile 1, and
    // its brightness reads 0, unlike the 15 of a cleared cell.
    m.b.resize(m.b.size() - 22 * 47 - 10);
    engine_reset();
    ASSERT_EQ(0, load(small_level(), &m.b)) << fatal;
    EXPECT_EQ(1, engine_level.world[0].tile);
    EXPECT_EQ(0, engine_level.world[9].tile);
    EXPECT_EQ(0, engine_level.world[9].brightness);
}

TEST_F(Engine, RefusedMaps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MapBytes undefined_tile = tagged(12, 6, 8);
    // Byte 240 is the low byte of the tile in cell 5, and small_level defines no tile 7.
    undefined_tile.b[8 + 2 * 59 + 4 + 22 * 5] = 7;
    MapBytes minus_one;
    minus_one.i16(-1);
    // Ends right after the count: 998 is refused before any record is needed.
    MapBytes too_many;
    too_many.i16(-1100);
    too_many.i32(12);
    too_many.i16(998);
    MapBytes zero_cell = tagged(0, 6, 8);
    MapBytes negative_cell = tagged(-12, 6, 8);
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {undefined_tile.b,
         "Tile number 7 used in the map file lvl.map is not defined in the def file lvl.def!"},
        {minus_one.b, "Wrong number of objects -1 in the map file lvl.map (it must be 0 to 997)"},
        {too_many.b, "Wrong number of objects 998"},
        {zero_cell.b, "Wrong cell size 0 in the map file lvl.map"},
        {negative_cell.b, "Wrong cell size -12"},
        {tagged(12, 6, 8, nan).b, "Wrong position of object 1 in the map file lvl.map"},
        {tagged(12, 6, 8, 1, inf).b, "Wrong position of object 1"},
    };
    for (const Case &c : cases) {
        engine_reset();
        EXPECT_EQ(2, load(small_level(), &c.bytes)) << c.message;
        EXPECT_NE(std::string::npos, fatal.find(c.message)) << fatal;
    }
}

// The map fills the table to its last number, 997, with 998 records including record 0. Animated
// objects are created after the map's, so the one in the definition finds no number left.
TEST_F(Engine, AnimatedObjectsAfterTheMapStayWithinTheTable) {
    MapBytes m;
    m.i16(-1100);
    m.i32(12);
    m.i16(997);
    for (int i = 0; i <= 997; i++)
        m.object(i ? 1 : 0, 6, 0, 6);
    m.i16(0);
    m.i16(0);
    EXPECT_EQ(2, load(small_level("+1 = 1, 2, 3, 4, 5\r\n"), &m.b));
    EXPECT_EQ("I cant create more objects\n\n", fatal);
    EXPECT_LE(engine_level.object_count, 997);
}

TEST_F(Engine, UndefinedSpriteOfAMapObjectIsRefused) {
    MapBytes m;
    m.i16(-1100);
    m.i32(12);
    m.i16(2);
    m.object(0, 0, 0, 0);
    m.object(1, 0, 0, 0);
    m.object(7, 0, 0, 0);
    m.i16(0);
    m.i16(0);
    EXPECT_EQ(2, load(small_level(), &m.b));
    EXPECT_EQ("Sprite 7 is NOT defined! Add a line starting with &7= in the level's .def file",
              fatal);
    // 300 is 0x012C, stored low byte first in the third record, which starts at byte 126.
    m.b[8 + 2 * 59] = 0x2C; // sprite 300: outside the table
    m.b[8 + 2 * 59 + 1] = 0x01;
    engine_reset();
    EXPECT_EQ(2, load(small_level(), &m.b));
    EXPECT_NE(std::string::npos, fatal.find("Sprite 300 is NOT defined!")) << fatal;
}

} // namespace
