/*
 * Turns the builder's fields into an S3M image with little correction: the order list is not
 * padded, and sample lengths, flags and bytes go out as given. Sample headers come before the
 * patterns and sample data after them, so each data position is patched back into its header.
 * Untouched defaults give 178 bytes, with one empty pattern at offset 112.
 */
#include "s3m_builder.h"
#include <cstring>

namespace {
void put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    put16(v, at, x & 0xFFFF);
    put16(v, at + 2, x >> 16);
}
void align16(std::vector<uint8_t> &v) {
    while (v.size() % 16) {
        v.push_back(0);
    }
}
} // namespace

// settings has no initialiser of its own, so all 32 entries are set here: 0 to 15 for the first
// sixteen, 255 for the others.
S3mBuilder::S3mBuilder() {
    for (int i = 0; i < 32; i++) {
        settings[i] = i < 8 ? (uint8_t)i : i < 16 ? (uint8_t)i : 255;
    }
}

std::vector<uint8_t> S3mBuilder::build() const {
    std::vector<uint8_t> v(0x60, 0);
    // Cut to 28 bytes, the room before 0x1C; a shorter title is padded by the zeros already there.
    memcpy(v.data(), title.data(), title.size() < 28 ? title.size() : 28);
    v[0x1C] = 0x1A;
    v[0x1D] = 16;
    put16(v, 0x20, (uint32_t)orders.size());
    put16(v, 0x22, (uint32_t)samples.size());
    put16(v, 0x24, (uint32_t)patterns.size());
    put16(v, 0x26, flags);
    put16(v, 0x28, version);
    put16(v, 0x2A, ffi);
    memcpy(&v[0x2C], "SCRM", 4);
    v[0x30] = global;
    v[0x31] = speed;
    v[0x32] = tempo;
    v[0x33] = master;
    // 252 announces the pan table, which is placed right after the pointer tables.
    v[0x35] = pans.empty() ? 0 : 252;
    memcpy(&v[0x40], settings, 32);
    v.insert(v.end(), orders.begin(), orders.end());
    size_t ins_at = v.size();
    v.resize(v.size() + 2 * samples.size() + 2 * patterns.size());
    size_t pat_at = ins_at + 2 * samples.size();
    v.insert(v.end(), pans.begin(), pans.end());
    std::vector<size_t> headers;
    for (size_t i = 0; i < samples.size(); i++) {
        align16(v);
        put16(v, ins_at + 2 * i, (uint32_t)(v.size() / 16));
        headers.push_back(v.size());
        const S3mSample &s = samples[i];
        size_t h = v.size();
        v.resize(h + 0x50, 0);
        v[h] = s.type;
        memcpy(&v[h + 1], "FILE.SMP", 8);
        put32(v, h + 0x10, s.length);
        put32(v, h + 0x14, s.loop_start);
        put32(v, h + 0x18, s.loop_end);
        v[h + 0x1C] = s.volume;
        v[h + 0x1F] = s.flags;
        put32(v, h + 0x20, s.c2speed);
        memcpy(&v[h + 0x30], s.name.data(), s.name.size() < 28 ? s.name.size() : 28);
        memcpy(&v[h + 0x4C], "SCRS", 4);
    }
    for (size_t p = 0; p < patterns.size(); p++) {
        align16(v);
        put16(v, pat_at + 2 * p, (uint32_t)(v.size() / 16));
        size_t start = v.size();
        v.push_back(0);
        v.push_back(0);
        for (int row = 0; row < 64; row++) {
            // Scanning the whole list for each row lets cells come in any row order. Cells sharing
            // a row keep their list order, and rows above 63 are left out.
            for (const S3mCell &c : patterns[p]) {
                if (c.row != row) {
                    continue;
                }
                // Channel 1, note 0x52, instrument 1, no volume, command 4 and info 0x0F give 0xA1
                // 0x52 0x01 0x04 0x0F.
                uint8_t what = c.channel & 31;
                if (c.note != 255 || c.instrument != 0)
                    what |= 0x20;
                if (c.volume != 255)
                    what |= 0x40;
                if (c.command != 255 || c.info != 0)
                    what |= 0x80;
                v.push_back(what);
                if (what & 0x20) {
                    v.push_back(c.note);
                    v.push_back(c.instrument);
                }
                if (what & 0x40)
                    v.push_back(c.volume);
                if (what & 0x80) {
                    v.push_back(c.command);
                    v.push_back(c.info);
                }
            }
            v.push_back(0);
        }
        // The length counts its own two bytes, so an empty pattern stores 66: 2 plus 64 row ends.
        put16(v, start, (uint32_t)(v.size() - start));
    }
    for (size_t i = 0; i < samples.size(); i++) {
        // The sample header stays, with its data pointer left 0 and its length as given.
        if (samples[i].data.empty()) {
            continue;
        }
        align16(v);
        uint32_t para = (uint32_t)(v.size() / 16);
        v[headers[i] + 0x0D] = (uint8_t)(para >> 16);
        put16(v, headers[i] + 0x0E, para & 0xFFFF);
        v.insert(v.end(), samples[i].data.begin(), samples[i].data.end());
    }
    return v;
}
