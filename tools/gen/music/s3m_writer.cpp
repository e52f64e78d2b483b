/*
 * Serialises a song into an S3M image in one forward pass over a growing byte buffer. The
 * positions of instrument headers, patterns and sample data are unknown when the fields that point
 * to them are written, so zeros are reserved there and patched once each block's place is known.
 * Blocks start on 16-byte boundaries because the file stores their positions divided by 16.
 */
#include "s3m_writer.h"

#include <cstring>

#include "gen_out.h"

namespace {

void pad16(Bytes &b) {
    while (b.size() % 16)
        b.u8(0);
}

// Writes exactly n bytes: shorter strings are zero-filled, longer ones are cut and leave no
// terminator.
void name_field(Bytes &b, const std::string &s, size_t n) {
    for (size_t i = 0; i < n; i++)
        b.u8(i < s.size() ? (uint8_t)s[i] : 0);
}

std::vector<uint8_t> pack_pattern(const S3mPattern &p) {
    Bytes b;
    b.u16(0); // packed length, filled in below
    for (int row = 0; row < 64; row++) {
        for (int ch = 0; ch < p.channels; ch++) {
            const S3mCell &c = p.cells[(size_t)row * p.channels + ch];
            int what = ch & 31;
            if (c.note != -1 || c.instrument)
                what |= 0x20;
            if (c.volume >= 0)
                what |= 0x40;
            if (c.command)
                what |= 0x80;
            // An empty cell writes nothing; for channel 0 its byte would be 0, which ends the row.
            if (what == (ch & 31))
                continue;
            b.u8(what);
            if (what & 0x20) {
                // The octave goes in the high nibble and the semitone in the low: 59 gives 4 and
                // 11, so 0x4B. 255 is no note, 254 a note cut.
                int note = c.note == -1 ? 255 : c.note == -2 ? 254 : ((c.note / 12) << 4 | c.note % 12);
                b.u8(note);
                b.u8(c.instrument);
            }
            if (what & 0x40)
                b.u8(c.volume);
            if (what & 0x80)
                b.u8(c.command), b.u8(c.info);
        }
        b.u8(0);
    }
    // The length counts its own two bytes, so a pattern of empty rows has 2 + 64 = 66.
    b.put16(0, (int)b.size());
    return b.b;
}

} // namespace

std::vector<uint8_t> s3m_bytes(const S3mSong &song) {
    Bytes b;
    name_field(b, song.title, 28);
    b.u8(0x1A);
    b.u8(16);
    b.u16(0);
    int orders = (int)song.orders.size() + 1; // with the end marker
    // 13 orders plus the marker make 14 and stay; 12 make 13, rounded up to 14, so two markers
    // follow.
    if (orders & 1)
        orders++; // an even count, padded with end markers
    b.u16(orders);
    b.u16((int)song.samples.size());
    b.u16((int)song.patterns.size());
    b.u16(0);      // flags
    b.u16(0x1320); // tracker version
    b.u16(1);      // signed samples
    b.str("SCRM");
    b.u8(song.global_volume);
    b.u8(song.speed);
    b.u8(song.tempo);
    b.u8(0x80 | song.master_volume); // stereo
    b.u8(16);                        // ultra-click removal
    b.u8(252);                       // default pans follow
    b.fill(0, 8);
    b.u16(0);
    for (int i = 0; i < 32; i++)
        b.u8(i < (int)song.settings.size() ? song.settings[(size_t)i] : 255);
    for (int o : song.orders)
        b.u8(o);
    for (int i = (int)song.orders.size(); i < orders; i++)
        b.u8(255);
    size_t inst_ptrs = b.size();
    b.fill(0, song.samples.size() * 2);
    size_t pat_ptrs = b.size();
    b.fill(0, song.patterns.size() * 2);
    for (int i = 0; i < 32; i++)
        b.u8(i < (int)song.pans.size() ? (0x20 | (song.pans[(size_t)i] & 15)) : 0);
    // Instrument headers.
    std::vector<size_t> inst_at;
    for (const S3mSample &s : song.samples) {
        pad16(b);
        inst_at.push_back(b.size());
        b.put16(inst_ptrs + 2 * (inst_at.size() - 1), (int)(b.size() / 16));
        b.u8(1);
        name_field(b, s.name.substr(0, 8), 12);
        b.u8(0), b.u16(0); // data pointer, filled below
        b.u32((uint32_t)s.data.size());
        // Zero is a valid loop start, so only a negative one means no loop.
        bool loop = s.loop_begin >= 0;
        b.u32(loop ? (uint32_t)s.loop_begin : 0);
        b.u32(loop ? (uint32_t)s.loop_end : 0);
        b.u8(s.volume);
        b.u8(0);
        b.u8(0);
        b.u8(loop ? 1 : 0);
        b.u32(s.c2speed);
        b.fill(0, 12);
        name_field(b, s.name, 28);
        b.str("SCRS");
    }
    // Patterns.
    for (size_t i = 0; i < song.patterns.size(); i++) {
        pad16(b);
        b.put16(pat_ptrs + 2 * i, (int)(b.size() / 16));
        std::vector<uint8_t> p = pack_pattern(song.patterns[i]);
        b.b.insert(b.b.end(), p.begin(), p.end());
    }
    // Sample data.
    for (size_t i = 0; i < song.samples.size(); i++) {
        pad16(b);
        uint32_t para = (uint32_t)(b.size() / 16);
        // The paragraph number is split: bits 16-23 go to offset 0x0D, after the type byte and the
        // 12-byte name, and the low word to 0x0E.
        b.b[inst_at[i] + 0x0D] = (uint8_t)(para >> 16);
        b.put16(inst_at[i] + 0x0E, (int)(para & 0xFFFF));
        for (int8_t v : song.samples[i].data)
            b.u8((uint8_t)v);
    }
    pad16(b);
    return b.b;
}
