// Writes Ogg Theora files for the player's tests with Debian's libtheora encoder: frames of
// coloured blocks given as RGB per pixel, in the chroma layout, picture size, crop offset and
// frame rate asked for. The identification header can be altered before it is written (the
// page checksums stay right).
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

namespace theora_test {

struct Rgb {
    int r, g, b;
};

struct Options {
    int pic_w = 32, pic_h = 32, pic_x = 0, pic_y = 0;
    th_pixel_fmt format = TH_PF_420;
    int fps_n = 25, fps_d = 1;
    int frames = 3;
    int quality = 63; // libtheora's 0-63
    // Colour of picture pixel (x, y) in frame f.
    std::function<Rgb(int f, int x, int y)> color = [](int, int, int) {
        return Rgb{128, 128, 128};
    };
    // Applied to the identification header's bytes before they are written.
    std::function<void(std::vector<uint8_t> &)> patch_info;
};

inline void rgb_to_yuv(const Rgb &c, int &y, int &u, int &v) {
    y = int(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b + 0.5);
    u = int(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b + 0.5);
    v = int(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b + 0.5);
}

inline std::string encode(const Options &o) {
    th_info ti;
    th_info_init(&ti);
    ti.frame_width = uint32_t((o.pic_x + o.pic_w + 15) & ~15);
    ti.frame_height = uint32_t((o.pic_y + o.pic_h + 15) & ~15);
    ti.pic_width = uint32_t(o.pic_w);
    ti.pic_height = uint32_t(o.pic_h);
    ti.pic_x = uint32_t(o.pic_x);
    ti.pic_y = uint32_t(o.pic_y);
    ti.fps_numerator = uint32_t(o.fps_n);
    ti.fps_denominator = uint32_t(o.fps_d);
    ti.aspect_numerator = ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = o.format;
    ti.target_bitrate = 0;
    ti.quality = o.quality;
    th_enc_ctx *enc = th_encode_alloc(&ti);
    if (!enc)
        return {};
    ogg_stream_state os;
    ogg_stream_init(&os, 0x5E1F);
    std::string out;
    ogg_page og;
    const auto pages = [&](bool flush) {
        while (flush ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
            out.append(reinterpret_cast<const char *>(og.header), size_t(og.header_len));
            out.append(reinterpret_cast<const char *>(og.body), size_t(og.body_len));
        }
    };
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet op;
    bool first = true;
    while (th_encode_flushheader(enc, &tc, &op) > 0) {
        std::vector<uint8_t> bytes(op.packet, op.packet + op.bytes);
        if (first && o.patch_info)
            o.patch_info(bytes);
        ogg_packet copy = op;
        copy.packet = bytes.data();
        ogg_stream_packetin(&os, &copy);
        if (first)
            pages(true); // the identification header has a page of its own
        first = false;
    }
    pages(true);
    const int fw = int(ti.frame_width), fh = int(ti.frame_height);
    const int xs = o.format == TH_PF_444 ? 0 : 1, ys = o.format == TH_PF_420 ? 1 : 0;
    std::vector<uint8_t> Y(size_t(fw * fh)), U(size_t((fw >> xs) * (fh >> ys))),
        V(size_t((fw >> xs) * (fh >> ys)));
    for (int f = 0; f < o.frames; f++) {
        std::vector<int> us(U.size()), vs(V.size()), n(U.size());
        for (int yy = 0; yy < fh; yy++)
            for (int xx = 0; xx < fw; xx++) {
                const int px = std::min(std::max(xx - o.pic_x, 0), o.pic_w - 1);
                const int py = std::min(std::max(yy - o.pic_y, 0), o.pic_h - 1);
                int y, u, v;
                rgb_to_yuv(o.color(f, px, py), y, u, v);
                Y[size_t(yy * fw + xx)] = uint8_t(y);
                const size_t c = size_t((yy >> ys) * (fw >> xs) + (xx >> xs));
                us[c] += u;
                vs[c] += v;
                n[c]++;
            }
        for (size_t c = 0; c < U.size(); c++) {
            U[c] = uint8_t(us[c] / n[c]);
            V[c] = uint8_t(vs[c] / n[c]);
        }
        th_ycbcr_buffer buf;
        buf[0] = {fw, fh, fw, Y.data()};
        buf[1] = {fw >> xs, fh >> ys, fw >> xs, U.data()};
        buf[2] = {fw >> xs, fh >> ys, fw >> xs, V.data()};
        th_encode_ycbcr_in(enc, buf);
        while (th_encode_packetout(enc, f == o.frames - 1, &op) > 0)
            ogg_stream_packetin(&os, &op);
        pages(false);
    }
    pages(true);
    ogg_stream_clear(&os);
    th_comment_clear(&tc);
    th_encode_free(enc);
    return out;
}

} // namespace theora_test
