/*
 * Writes an S3M image into one growing byte vector: header, order list, pointer tables, sample
 * headers, packed patterns and sample data. Table entries and data positions are reserved first
 * and patched once their target is placed. Positions are kept as offsets, since growth may move
 * the buffer. File pointers count 16-byte units, so each target is aligned before its position is
 * stored.
 */
#include "fx_s3m_builder.h"

#include <algorithm>
#include <cstring>

namespace fxs3m {

namespace {

void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) {
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = (uint8_t)(v >> (8 * i));
}
size_t align16(std::vector<uint8_t> &b) {
    while (b.size() % 16)
        b.push_back(0);
    return b.size();
}

} // namespace

Song basic(int channels) {
    Song s;
    // Four channels get 0, 8, 1, 9 and the rest stay 255. The settings vector has 32 entries, so
    // channels must not exceed 32.
    for (int c = 0; c < channels; c++)
        s.channel_settings[c] = (uint8_t)((c & 1) ? 8 + c / 2 : c / 2);
    return s;
}

Sample square(uint32_t n, uint32_t period, int8_t a, bool loop) {
    Sample s;
    // An odd period puts the extra sample in the second half: 5 gives two of a, then three of -a.
    // The period must not be 0.
    for (uint32_t i = 0; i < n; i++)
        s.data.push_back((i % period) < period / 2 ? a : (int8_t)-a);
    s.loop = loop;
    s.loop_start = 0;
    s.loop_end = n;
    return s;
}

Sample saw(uint32_t n, uint32_t period, bool loop) {
    Sample s;
    // A period of 4 gives -127, -64, 0, 64.
    for (uint32_t i = 0; i < n; i++)
        s.data.push_back((int8_t)((int)(i % period) * 255 / (int)period - 127));
    s.loop = loop;
    s.loop_start = 0;
    s.loop_end = n;
    return s;
}

std::vector<uint8_t> build(const Song &song) {
    std::vector<uint8_t> b(0x60, 0);
    memcpy(b.data(), "fixture", 7);
    b[0x1C] = 0x1A;
    b[0x1D] = 16;
    std::vector<uint8_t> orders = song.orders;
    if (orders.empty())
        for (size_t p = 0; p < song.patterns.size(); p++)
            orders.push_back((uint8_t)p);
    // Pads to an even count with the end marker: three patterns without an order list become 0, 1,
    // 2, 255.
    if (orders.size() % 2)
        orders.push_back(255);
    put16(b, 0x20, (uint16_t)orders.size());
    put16(b, 0x22, (uint16_t)song.samples.size());
    put16(b, 0x24, (uint16_t)song.patterns.size());
    put16(b, 0x26, song.flags);
    put16(b, 0x28, song.cwt);
    put16(b, 0x2A, song.ffi);
    memcpy(b.data() + 0x2C, "SCRM", 4);
    b[0x30] = song.global_volume;
    b[0x31] = song.speed;
    b[0x32] = song.tempo;
    b[0x33] = song.master;
    b[0x35] = 0;
    memcpy(b.data() + 0x40, song.channel_settings.data(), 32);
    b.insert(b.end(), orders.begin(), orders.end());
    const size_t ins_pp = b.size();
    b.resize(b.size() + 2 * song.samples.size());
    const size_t pat_pp = b.size();
    b.resize(b.size() + 2 * song.patterns.size());

    std::vector<size_t> ins_at;
    for (size_t i = 0; i < song.samples.size(); i++) {
        const size_t at = align16(b);
        ins_at.push_back(at);
        b.resize(at + 0x50, 0);
        // With two orders, one sample and one pattern the tables end at 0x66, so this header lands
        // at 0x70 and 7 is stored.
        put16(b, ins_pp + 2 * i, (uint16_t)(at / 16));
        const Sample &s = song.samples[i];
        b[at] = 1;
        put32(b, at + 0x10, (uint32_t)s.data.size());
        put32(b, at + 0x14, s.loop_start);
        put32(b, at + 0x18, s.loop_end);
        b[at + 0x1C] = s.volume;
        b[at + 0x1F] = s.loop ? 1 : 0;
        put32(b, at + 0x20, s.c2speed);
        memcpy(b.data() + at + 0x4C, "SCRS", 4);
    }
    for (size_t p = 0; p < song.patterns.size(); p++) {
        const size_t at = align16(b);
        put16(b, pat_pp + 2 * p, (uint16_t)(at / 16));
        b.resize(at + 2);
        std::vector<Cell> cells = song.patterns[p];
        // The row loop walks the list once, so it needs ascending rows; the stable sort keeps
        // cells of one row in the order given. Rows must lie in 0..63.
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Cell &a, const Cell &c) { return a.row < c.row; });
        size_t k = 0;
        for (int row = 0; row < 64; row++) {
            for (; k < cells.size() && cells[k].row == row; k++) {
                const Cell &c = cells[k];
                // The low five bits hold the channel and the flags say which fields follow.
                // Channel 1 with note 0x50, instrument 1 and volume 40 becomes 0x61 0x50 0x01
                // 0x28.
                uint8_t what = (uint8_t)(c.channel & 31);
                if (c.note >= 0 || c.instrument)
                    what |= 0x20;
                if (c.volume >= 0)
                    what |= 0x40;
                if (c.command || c.info)
                    what |= 0x80;
                b.push_back(what);
                if (what & 0x20) {
                    b.push_back((uint8_t)(c.note >= 0 ? c.note : 255));
                    b.push_back((uint8_t)c.instrument);
                }
                if (what & 0x40)
                    b.push_back((uint8_t)c.volume);
                if (what & 0x80) {
                    b.push_back((uint8_t)(c.command ? c.command - 'A' + 1 : 0));
                    b.push_back((uint8_t)c.info);
                }
            }
            b.push_back(0);
        }
        put16(b, at, (uint16_t)(b.size() - at));
    }
    for (size_t i = 0; i < song.samples.size(); i++) {
        const size_t at = align16(b);
        const uint32_t seg = (uint32_t)(at / 16);
        // The sample pointer has 24 bits, its high byte stored apart: 0x12345 becomes 01 45 23.
        b[ins_at[i] + 0x0D] = (uint8_t)(seg >> 16);
        put16(b, ins_at[i] + 0x0E, (uint16_t)seg);
        // With ffi 2 samples are stored unsigned, so -128 becomes 0 and 127 becomes 255; otherwise
        // the signed byte goes out unchanged.
        for (int8_t v : song.samples[i].data)
            b.push_back((uint8_t)(song.ffi == 2 ? v + 128 : v));
    }
    align16(b);
    return b;
}

} // namespace fxs3m
