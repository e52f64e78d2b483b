/*
 * Serialises a world and its objects into one byte vector in a fixed field order: header, object
 * records, then the cell grid.
 */
#include "map_writer.h"

#include "gen_out.h"

std::vector<uint8_t> map_bytes(const MapWorld &world, const std::vector<MapObject> &objects) {
    Bytes b;
    b.u16(-1100);
    b.u32((uint32_t)world.cell_size);
    b.u16((int)objects.size());
    // The count above leaves this record out: two objects give a count of 2 but three records, 177
    // bytes.
    b.fill(0, 59); // record 0 is no object
    for (const MapObject &o : objects) {
        // Each record must total the same 59 bytes as the blank one.
        b.u16(o.sprite);
        b.u16(0); // sprite bitmap, sizes and the rest come from the sprite at load
        b.u16(0), b.u16(0), b.u16(0);
        b.u8(0);
        b.u8(o.mirror_u), b.u8(o.mirror_v);
        b.fill(0, 16);
        b.f64(o.x), b.f64(o.y), b.f64(o.z);
        b.u16(-9999), b.u16(0);
        b.u8(o.tint), b.u8(o.brightness);
    }
    b.u16(world.rows);
    b.u16(world.columns);
    for (const MapCell &c : world.cells) {
        b.u16(c.tile);
        b.u16(0);
        for (int16_t h : c.up)
            b.u16(h);
        for (int16_t h : c.down)
            b.u16(h);
        b.u8((uint8_t)c.tint);
        b.u8((uint8_t)c.brightness);
    }
    return b.b;
}
