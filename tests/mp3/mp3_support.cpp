/*
 * Helpers that supply both sides of the decoder tests. One path loads an encoded file and decodes
 * it twice, once through libmpg123 as the reference and once through the decoder under test in
 * fixed chunks. The other path builds input by hand: header() fills the header fields and
 * make_frame() packs them, the side information and the main data into one frame of exact length.
 */
#include "mp3_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mpg123.h>

// A file that cannot be opened yields an empty vector rather than an error, so callers assert that
// the result is not empty.
std::vector<uint8_t> mp3_fixture(const std::string &name) {
    std::ifstream in(std::string(MP3_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> mp3_oracle(const std::vector<uint8_t> &file, int32_t *channels,
                                int32_t *rate, const char *decoder) {
    std::vector<int16_t> out;
    mpg123_init();
    mpg123_handle *h = mpg123_new(decoder, nullptr);
    // On this path *channels and *rate keep the caller's values, and the empty result is the only
    // sign of failure.
    if (!h) return out;
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open_feed(h);
    mpg123_feed(h, file.data(), file.size());
    long r = 0;
    int ch = 0, enc = 0;
    std::vector<unsigned char> buf(1 << 16);
    for (;;) {
        size_t done = 0;
        int rc = mpg123_read(h, buf.data(), buf.size(), &done);
        if (rc == MPG123_NEW_FORMAT) {
            mpg123_getformat(h, &r, &ch, &enc);
        }
        const int16_t *p = reinterpret_cast<const int16_t *>(buf.data());
        // Samples are appended before rc is tested, so any delivered together with the ending code
        // are kept; done counts bytes, hence the halving.
        out.insert(out.end(), p, p + done / 2);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(h);
    *channels = ch;
    *rate = int32_t(r);
    return out;
}

std::vector<uint8_t> mp3_decode_all(const std::vector<uint8_t> &file, HL_SND_FORMAT format) {
    std::vector<uint8_t> out;
    MP3_STREAM *s = mp3_open_memory(file.data(), int32_t(file.size()), 0, &format);
    if (!s) return out;
    uint8_t chunk[4096];
    for (int guard = 0; guard < 100000; guard++) {
        int32_t ok = mp3_read(s, chunk, sizeof(chunk));
        // The whole chunk is appended even after a short last read, so the size is a multiple of
        // 4096 and the tail may lie past the music.
        out.insert(out.end(), chunk, chunk + sizeof(chunk));
        if (!ok) break;
    }
    mp3_close(s);
    return out;
}

// Writes side information back into bytes (the inverse of mp3_parse_side_info).
std::vector<uint8_t> make_frame(const MP3_HEADER &h, const MP3_SIDE_INFO &si,
                                const std::vector<uint8_t> &main) {
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(uint32_t(h.id), 1);
    w.put(1, 2);
    w.put(1, 1);
    w.put(uint32_t(h.bitrate_index), 4);
    w.put(uint32_t(h.sampling_index), 2);
    w.put(0, 2);
    w.put(uint32_t(h.mode), 2);
    w.put(uint32_t(h.mode_ext), 2);
    w.put(0, 4);
    int32_t channels = h.mode == 3 ? 1 : 2;
    w.put(uint32_t(si.main_data_begin), h.id ? 9 : 8);
    // The private bits bring the side information to whole bytes: MPEG-1 stereo has 9 + 3 + 8 + 4
    // x 59 = 256 bits, or 32 bytes.
    w.put(0, h.id ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
    if (h.id)
        for (int32_t ch = 0; ch < channels; ch++)
            for (int32_t g = 0; g < 4; g++) w.put(uint32_t(si.scfsi[ch][g]), 1);
    for (int32_t gr = 0; gr < (h.id ? 2 : 1); gr++)
        for (int32_t ch = 0; ch < channels; ch++) {
            const MP3_GRANULE_INFO &g = si.gr[gr][ch];
            w.put(uint32_t(g.part2_3_length), 12);
            w.put(uint32_t(g.big_values), 9);
            w.put(uint32_t(g.global_gain), 8);
            w.put(uint32_t(g.scalefac_compress), h.id ? 4 : 9);
            w.put(uint32_t(g.window_switching), 1);
            // Both branches write 22 bits, so the fields after them keep their place.
            if (g.window_switching) {
                w.put(uint32_t(g.block_type), 2);
                w.put(uint32_t(g.mixed), 1);
                w.put(uint32_t(g.table_select[0]), 5);
                w.put(uint32_t(g.table_select[1]), 5);
                for (int32_t k = 0; k < 3; k++) w.put(uint32_t(g.subblock_gain[k]), 3);
            } else {
                for (int32_t k = 0; k < 3; k++) w.put(uint32_t(g.table_select[k]), 5);
                w.put(uint32_t(g.region0_count), 4);
                w.put(uint32_t(g.region1_count), 3);
            }
            if (h.id) w.put(uint32_t(g.preflag), 1);
            w.put(uint32_t(g.scalefac_scale), 1);
            w.put(uint32_t(g.count1table_select), 1);
        }
    size_t len = size_t(mp3_frame_length(&h));
    w.pad_to(4 + size_t(mp3_side_info_bytes(&h)));
    w.bytes.insert(w.bytes.end(), main.begin(), main.end());
    // Short main data is filled with zeros, and main data too long for the frame is cut off here.
    w.bytes.resize(len, 0);
    return w.bytes;
}

MP3_HEADER header(int32_t id, int32_t bitrate, int32_t sr, int32_t mode, int32_t ext) {
    MP3_HEADER h{};
    h.id = id;
    h.layer = 1;
    h.protection = 1;
    h.bitrate_index = bitrate;
    h.sampling_index = sr;
    h.mode = mode;
    h.mode_ext = ext;
    return h;
}

