// The level map file (.map): the tagged format of the cell engine, written field by field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct MapCell {
    int16_t tile = 0;
    int16_t up[4] = {0, 0, 0, 0};   // up-face corner heights c0..c3
    int16_t down[4] = {0, 0, 0, 0}; // down-face corner heights c0..c3
    int8_t tint = 0;
    int8_t brightness = 15;
};

struct MapObject {
    int16_t sprite = 0;
    uint8_t mirror_u = 0, mirror_v = 0;
    double x = 0, y = 0, z = 0;
    int8_t tint = 0, brightness = 15;
};

struct MapWorld {
    int rows, columns, cell_size;
    std::vector<MapCell> cells;
    MapWorld(int r, int c, int size) : rows(r), columns(c), cell_size(size), cells((size_t)r * c) {}
    MapCell &at(int r, int c) { return cells[(size_t)r * columns + c]; }
};

// Tag -1100, the cell size, the object count, records 0..N of 59 bytes (record 0 empty), rows,
// columns, then the 22-byte cells row by row.
std::vector<uint8_t> map_bytes(const MapWorld &world, const std::vector<MapObject> &objects);
