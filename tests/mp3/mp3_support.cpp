#include "mp3_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mpg123.h>

std::vector<uint8_t> mp3_fixture(const std::string &name) {
    std::ifstream in(std::string(MP3_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<int16_t> mp3_oracle(const std::vector<uint8_t> &file, int32_t *channels,
                                int32_t *rate, const char *decoder) {
    std::vector<int16_t> out;
    mpg123_init();
    mpg123_handle *h = mpg123_new(decoder, nullptr);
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
        out.insert(out.end(), chunk, chunk + sizeof(chunk));
        if (!ok) break;
    }
    mp3_close(s);
    return out;
}
