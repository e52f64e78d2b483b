// Writes FLI and FLC animations for the player's tests: frames are given as pixels and encoded
// with the chunk type asked for, so that each decoded frame can be checked against the pixels
// it was made from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace flc {

using Pixels = std::vector<uint8_t>;

// Writes the low 16 bits, low byte first, and drops the rest, so callers can pass a wider value.
inline void le16(std::string &s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void le32(std::string &s, uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// One sub-chunk: size, type, data.
inline std::string sub(uint16_t type, const std::string &data) {
    // The size counts its own 6 header bytes: a chunk without data says 6.
    std::string s;
    le32(s, uint32_t(data.size() + 6));
    le16(s, type);
    return s + data;
}

struct Rgb {
    uint8_t r, g, b;
};
struct ColorPacket {
    // Palette entries to pass over, counted from the end of the packet before.
    uint8_t skip;
    std::vector<Rgb> colors; // 256 colours are written with a count byte of 0
};
// COLOR_256 (type 4) or COLOR_64 (type 11, components as given: 0-63).
inline std::string color(uint16_t type, const std::vector<ColorPacket> &packets) {
    std::string d;
    le16(d, uint32_t(packets.size()));
    for (const ColorPacket &p : packets) {
        d += char(p.skip);
        // 256 does not fit in the count byte, so 0 stands for it; a packet therefore needs at
        // least one colour.
        d += char(p.colors.size() == 256 ? 0 : p.colors.size());
        for (const Rgb &c : p.colors) {
            d += char(c.r);
            d += char(c.g);
            d += char(c.b);
        }
    }
    return sub(type, d);
}

inline std::string black() {
    return sub(13, "");
}
// The pixels go in raw and without a length of their own, so the vector must hold exactly one
// frame.
inline std::string copy(const Pixels &p) {
    return sub(16, std::string(p.begin(), p.end()));
}

// BYTE_RUN: runs of three or more equal bytes as repeats, the rest as literals.
inline std::string byte_run(const Pixels &p, int w, int h) {
    // Each line is coded by itself, so no run crosses into the next one. A positive count repeats
    // the byte that follows, a negative one announces that many literal bytes; the delta chunks
    // use the signs the other way round.
    std::string d;
    for (int y = 0; y < h; y++) {
        std::string line;
        int packets = 0;
        int x = 0;
        while (x < w) {
            int run = 1;
            // 127 is the largest count a signed byte holds; a longer run goes on in the next
            // packet.
            while (x + run < w && run < 127 && p[size_t(y * w + x + run)] == p[size_t(y * w + x)])
                run++;
            if (run >= 3) {
                line += char(run);
                line += char(p[size_t(y * w + x)]);
                x += run;
            } else {
                int lit = 0;
                // Literals are collected until three equal bytes begin, which the next packet then
                // takes as a run. The pixels 5 5 7 7 7 become -2, 5, 5 and then 3, 7. At least one
                // literal is always taken, since a run of three at x would have gone the other
                // way.
                while (x + lit < w && lit < 127) {
                    int r2 = 1;
                    while (x + lit + r2 < w && r2 < 3 &&
                           p[size_t(y * w + x + lit + r2)] == p[size_t(y * w + x + lit)])
                        r2++;
                    if (r2 >= 3)
                        break;
                    lit++;
                }
                line += char(-lit);
                for (int i = 0; i < lit; i++)
                    line += char(p[size_t(y * w + x + i)]);
                x += lit;
            }
            packets++;
        }
        d += char(packets);
        d += line;
    }
    return sub(15, d);
}

// DELTA_FLI: the changed lines between two frames, changed spans as copies (odd spans) or
// fills (spans of one value).
inline std::string delta_fli(const Pixels &prev, const Pixels &cur, int w, int h) {
    // The chunk covers one block of lines, from the first changed line to the last.
    int first = -1, last = -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (prev[size_t(y * w + x)] != cur[size_t(y * w + x)]) {
                if (first < 0)
                    first = y;
                last = y;
            }
    std::string d;
    if (first < 0) {
        le16(d, 0);
        le16(d, 0);
        return sub(12, d);
    }
    le16(d, uint32_t(first));
    le16(d, uint32_t(last - first + 1));
    for (int y = first; y <= last; y++) {
        std::string line;
        int packets = 0, pos = 0, x = 0;
        while (x < w) {
            if (prev[size_t(y * w + x)] == cur[size_t(y * w + x)]) {
                x++;
                continue;
            }
            int end = x;
            while (end < w && end - x < 127 &&
                   prev[size_t(y * w + end)] != cur[size_t(y * w + end)])
                end++;
            // The skip is counted from the end of the previous packet, not from the left edge, so
            // pos must follow every packet written.
            line += char(x - pos);
            bool same = true;
            for (int i = x; i < end; i++)
                same = same && cur[size_t(y * w + i)] == cur[size_t(y * w + x)];
            // One value for the whole span: a negative count and a single byte. A lone pixel goes
            // as a copy, which takes the same space.
            if (same && end - x > 1) {
                line += char(-(end - x));
                line += char(cur[size_t(y * w + x)]);
            } else {
                line += char(end - x);
                for (int i = x; i < end; i++)
                    line += char(cur[size_t(y * w + i)]);
            }
            packets++;
            pos = x = end;
        }
        d += char(packets);
        d += line;
    }
    return sub(12, d);
}

// DELTA_FLC: word packets; skipped lines as skip words, an odd width's last pixel as a
// last-pixel word.
inline std::string delta_flc(const Pixels &prev, const Pixels &cur, int w, int h) {
    // Collected apart from the chunk's start because the line count comes first and is known only
    // after the last line.
    std::string body;
    int lines = 0, skip = 0;
    // An odd width's last pixel lies outside the pairs and is handled by its own word below.
    const int pairs = w / 2;
    for (int y = 0; y < h; y++) {
        bool changed = false;
        for (int x = 0; x < w; x++)
            changed = changed || prev[size_t(y * w + x)] != cur[size_t(y * w + x)];
        if (!changed) {
            skip++;
            continue;
        }
        // Three unchanged lines become 0xFFFD, which is -3. The word is written only when a
        // changed line follows, so unchanged lines at the bottom leave no trace.
        if (skip)
            le16(body, uint32_t(uint16_t(-skip)));
        skip = 0;
        // Goes out for each changed line, even if this pixel kept its value; rewriting it does no
        // harm.
        if (w % 2)
            le16(body, 0x8000u | cur[size_t(y * w + w - 1)]);
        std::string packets;
        int count = 0, pos = 0, i = 0;
        // The left pixel is the low byte, so le16 puts the two pixels out in screen order.
        auto word = [&](int k) {
            return uint32_t(cur[size_t(y * w + 2 * k)]) |
                   (uint32_t(cur[size_t(y * w + 2 * k + 1)]) << 8);
        };
        // A pair counts as changed when either pixel differs; the equal one is then simply written
        // again.
        auto diff = [&](int k) {
            return prev[size_t(y * w + 2 * k)] != cur[size_t(y * w + 2 * k)] ||
                   prev[size_t(y * w + 2 * k + 1)] != cur[size_t(y * w + 2 * k + 1)];
        };
        while (i < pairs) {
            if (!diff(i)) {
                i++;
                continue;
            }
            int end = i;
            while (end < pairs && end - i < 127 && diff(end))
                end++;
            // Skips are counted in pixels while the packet counts are in pairs, hence the
            // doubling.
            packets += char((i - pos) * 2);
            bool same = true;
            for (int k = i; k < end; k++)
                same = same && word(k) == word(i);
            if (same && end - i > 1) {
                packets += char(-(end - i));
                le16(packets, word(i));
            } else {
                packets += char(end - i);
                for (int k = i; k < end; k++)
                    le16(packets, word(k));
            }
            count++;
            pos = i = end;
        }
        // The packet count must come after the skip and last-pixel words. It is 0 when only the
        // last pixel of an odd width changed.
        le16(body, uint32_t(count));
        body += packets;
        // Counts the changed lines alone; skipped ones are not part of the header's number.
        lines++;
    }
    std::string d;
    le16(d, uint32_t(lines));
    return sub(7, d + body);
}

// Collects chunks in the order prefix() and frame() are called; file() then puts the header in
// front. It does not encode pixels itself: the caller makes the sub-chunks with the functions
// above, using the same w and h as set here.
struct Writer {
    bool fli = false;
    int w = 0, h = 0;
    uint16_t speed = 0;
    std::vector<std::string> chunks;
    int frames = 0;

    // A chunk that is not a frame, with ten filler bytes, for checking that a player steps over it
    // by its size. It does not raise the frame count.
    void prefix() {
        std::string c;
        le32(c, 6 + 10);
        le16(c, 0xF100);
        c += std::string(10, '\x5A');
        chunks.push_back(c);
    }
    void frame(const std::vector<std::string> &subs) {
        std::string body;
        for (const std::string &s : subs)
            body += s;
        std::string c;
        // The frame's size includes its 16-byte header: size, type, sub-chunk count and 8 zero
        // bytes.
        le32(c, uint32_t(16 + body.size()));
        le16(c, 0xF1FA);
        le16(c, uint32_t(subs.size()));
        c += std::string(8, '\0');
        chunks.push_back(c + body);
        frames++;
    }
    // A frame_count of 0 or more goes into the header as given, so a test can make it disagree
    // with the chunks present; a negative one uses the real number.
    std::string file(int frame_count = -1) const {
        std::string data;
        for (const std::string &c : chunks)
            data += c;
        std::string hd;
        le32(hd, uint32_t(128 + data.size()));
        le16(hd, fli ? 0xAF11 : 0xAF12);
        le16(hd, uint32_t(frame_count < 0 ? frames : frame_count));
        le16(hd, uint32_t(w));
        le16(hd, uint32_t(h));
        le16(hd, 8);
        le16(hd, 0);
        // Lies at offset 16. The zero padding after it lets a reader that takes 32 bits here see
        // the same value.
        le16(hd, speed);
        hd.resize(128, '\0');
        return hd + data;
    }
};

} // namespace flc
