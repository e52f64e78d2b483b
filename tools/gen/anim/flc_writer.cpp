/*
 * Builds an FLC animation in memory from 8-bit frames of one fixed size. The first frame added
 * carries the palette and the whole picture; each later one is coded as its difference from the
 * frame before, so frames must be added in playing order. The finished frame chunks are kept, and
 * bytes() joins them behind a 128-byte header without changing the writer.
 */
#include "flc_writer.h"

#include "gen_out.h"

namespace {

// A sub-chunk: int32 size (with its 6 bytes), uint16 type, data (padded to an even size).
void sub_chunk(Bytes &frame, int type, const Bytes &data) {
    // The padding byte is counted in the size: 5 bytes of data give 6 + 5 + 1 = 12.
    size_t size = 6 + data.size() + (data.size() & 1);
    frame.u32((uint32_t)size);
    frame.u16(type);
    frame.b.insert(frame.b.end(), data.b.begin(), data.b.end());
    if (data.size() & 1)
        frame.u8(0);
}

Bytes byte_run(const std::vector<uint8_t> &px, int w, int h) {
    Bytes d;
    for (int y = 0; y < h; y++) {
        const uint8_t *row = &px[(size_t)y * w];
        // The place of the count is remembered because the number of packets is known only once
        // the line is coded.
        size_t count_at = d.size();
        d.u8(0); // packet count: the player reads it, modern players ignore it
        int packets = 0, x = 0;
        while (x < w) {
            int run = 1;
            while (x + run < w && run < 127 && row[x + run] == row[x])
                run++;
            if (run >= 3) {
                d.u8(run), d.u8(row[x]);
                x += run;
            } else {
                // Literals stop where three equal bytes begin, since those are shorter as a run. A
                // pair of equal bytes stays among the literals.
                int lit = 0;
                while (x + lit < w && lit < 127) {
                    int r2 = 1;
                    while (x + lit + r2 < w && r2 < 3 && row[x + lit + r2] == row[x + lit])
                        r2++;
                    if (r2 >= 3)
                        break;
                    lit++;
                }
                d.u8((uint8_t)(-lit));
                for (int i = 0; i < lit; i++)
                    d.u8(row[x + i]);
                x += lit;
            }
            packets++;
        }
        // A count too large for the byte is stored as 0.
        d.b[count_at] = (uint8_t)(packets > 255 ? 0 : packets);
    }
    return d;
}

// DELTA_FLC: lines that changed, each as packets of word runs and word copies.
Bytes delta_flc(const std::vector<uint8_t> &prev, const std::vector<uint8_t> &cur, int w, int h) {
    Bytes d;
    // Room for the number of changed lines, filled in at the end. add_frame reads these two bytes
    // to learn whether anything changed.
    size_t lines_at = d.size();
    d.u16(0);
    int lines = 0, skip = 0;
    int words = w / 2;
    for (int y = 0; y < h; y++) {
        const uint8_t *a = &prev[(size_t)y * w], *b = &cur[(size_t)y * w];
        bool same = true;
        for (int x = 0; x < w; x++)
            if (a[x] != b[x]) {
                same = false;
                break;
            }
        if (same) {
            skip++;
            continue;
        }
        // Written as a negative word, 3 lines giving 0xFFFD, and only once a changed line follows;
        // unchanged lines at the bottom need nothing.
        if (skip)
            d.u16(-skip & 0xFFFF), skip = 0;
        // Packets: column skip (bytes), then a run or a copy of words.
        Bytes line;
        int packets = 0, x = 0; // in words
        while (x < words) {
            int start = x;
            while (x < words && a[2 * x] == b[2 * x] && a[2 * x + 1] == b[2 * x + 1])
                x++;
            // The rest of the line is unchanged, so no packet is needed for it.
            if (x >= words)
                break;
            int col_skip = (x - start) * 2;
            // 254 is the largest even number a byte holds. A skip of 300 becomes an empty packet
            // with 254 and then a real one with 46.
            while (col_skip > 255) {
                // A skip longer than a byte: an empty copy packet carries part of it.
                line.u8(254), line.u8(0);
                packets++;
                col_skip -= 254;
            }
            // The run looks only at the new frame, so it may pass over words that did not change;
            // they are written with the value they already have.
            int run = 1;
            while (x + run < words && run < 127 && b[2 * (x + run)] == b[2 * x] &&
                   b[2 * (x + run) + 1] == b[2 * x + 1])
                run++;
            // A negative count repeats one word; a positive count, below, is followed by that many
            // words.
            if (run >= 3) {
                line.u8(col_skip), line.u8((uint8_t)(-run));
                line.u8(b[2 * x]), line.u8(b[2 * x + 1]);
                x += run;
            } else {
                // The copy ends at the first unchanged word or where three equal words begin. It
                // takes at least one word, because x stands on a changed one here.
                int n = 0;
                while (x + n < words && n < 127 && !(a[2 * (x + n)] == b[2 * (x + n)] && a[2 * (x + n) + 1] == b[2 * (x + n) + 1])) {
                    int r2 = 1;
                    while (x + n + r2 < words && r2 < 3 && b[2 * (x + n + r2)] == b[2 * (x + n)] &&
                           b[2 * (x + n + r2) + 1] == b[2 * (x + n) + 1])
                        r2++;
                    if (r2 >= 3 && n > 0)
                        break;
                    n++;
                }
                line.u8(col_skip), line.u8(n);
                for (int i = 0; i < n; i++)
                    line.u8(b[2 * (x + i)]), line.u8(b[2 * (x + i) + 1]);
                x += n;
            }
            packets++;
        }
        if (w & 1)
            d.u16(0x8000 | b[w - 1]); // the odd last pixel of the line
        // Follows the skip and last-pixel words, and is 0 if only the odd last pixel changed.
        d.u16(packets);
        d.b.insert(d.b.end(), line.b.begin(), line.b.end());
        lines++;
    }
    d.put16(lines_at, lines);
    return d;
}

} // namespace

FlcWriter::FlcWriter(int width, int height, int ms, const std::vector<uint8_t> &palette)
    : w_(width), h_(height), ms_(ms), palette_(palette) {}

// Expects width times height pixels.
void FlcWriter::add_frame(const std::vector<uint8_t> &px) {
    Bytes frame;
    Bytes subs;
    int count = 0;
    if (frames_.empty()) {
        Bytes colours;
        colours.u16(1);
        colours.u8(0), colours.u8(0); // skip 0, 256 colours
        // The count byte of 0 promises 256 colours, so the palette must hold 768 bytes.
        colours.b.insert(colours.b.end(), palette_.begin(), palette_.end());
        sub_chunk(subs, 4, colours);
        sub_chunk(subs, 15, byte_run(px, w_, h_));
        count = 2;
    } else {
        Bytes delta = delta_flc(prev_, px, w_, h_);
        // The first two bytes are the line count. When it is 0 the frame keeps only its 16-byte
        // header with no sub-chunks, and still takes its turn in the playing time.
        if (delta.b[0] != 0 || delta.b[1] != 0) {
            sub_chunk(subs, 7, delta);
            count = 1;
        }
    }
    frame.u32((uint32_t)(16 + subs.size()));
    frame.u16(0xF1FA);
    frame.u16(count);
    frame.fill(0, 8);
    frame.b.insert(frame.b.end(), subs.b.begin(), subs.b.end());
    frames_.push_back(frame.b);
    // The next delta is measured against this frame.
    prev_ = px;
}

std::vector<uint8_t> FlcWriter::bytes() const {
    Bytes b;
    size_t total = 128;
    for (auto &f : frames_)
        total += f.size();
    b.u32((uint32_t)total);
    b.u16(0xAF12);
    b.u16((int)frames_.size());
    b.u16(w_);
    b.u16(h_);
    b.u16(8);  // depth
    b.u16(3);  // flags
    b.u32((uint32_t)ms_);
    // Fills the header up to 128 bytes. It has to come before the two offsets, which overwrite
    // bytes inside the filled part.
    b.fill(0, 128 - b.size());
    // Offsets of the first and second frames (offsets 80 and 84).
    b.put32(80, 128);
    // The second frame starts where the first ends; with a single frame this is the end of the
    // file.
    b.put32(84, (uint32_t)(128 + (frames_.empty() ? 0 : frames_[0].size())));
    for (auto &f : frames_)
        b.b.insert(b.b.end(), f.begin(), f.end());
    return b.b;
}
