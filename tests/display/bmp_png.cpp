/*
 * Builds PNG byte streams from a BmpPng description and decodes PNG files with libpng for
 * comparison. bmp_png_file writes the signature, IHDR, an optional PLTE, the IDAT chunks and IEND;
 * its image data comes from bmp_png_filtered, which lays out plain rows or Adam7 passes, and then
 * from bmp_png_deflate, unless the description brings its own stream. Field values go out without
 * validation, so a description can also yield a file that libpng refuses. bmp_libpng_read goes the
 * other way and reports such a refusal as false.
 */
#include "bmp_png.h"

#include "bmp_support.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace {

// Most significant byte first, as PNG stores its integers: 13 becomes 00 00 00 0D.
void put32(std::string &s, uint32_t v) {
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

// Picks the neighbour nearest to a + b - c; ties prefer a, then b. With a = 10, b = 20, c = 12 the
// estimate is 18, the distances are 8, 2 and 6, and b is returned.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Appends one row with its filter byte, filtered against prev (null for the first row).
void filter_row(std::string &out, int filter, const uint8_t *row, const uint8_t *prev, size_t n,
                int bpp) {
    out += char(filter);
    for (size_t i = 0; i < n; ++i) {
        // Neighbours are one whole pixel apart, not one byte; those outside the image count as 0.
        const int a = i >= size_t(bpp) ? row[i - bpp] : 0;
        const int b = prev ? prev[i] : 0;
        const int c = (prev && i >= size_t(bpp)) ? prev[i - bpp] : 0;
        int pred = 0;
        switch (filter) {
        case 1:
            pred = a;
            break;
        case 2:
            pred = b;
            break;
        case 3:
            // The sum is taken in int, so 200 and 100 average to 150 instead of wrapping at 256.
            pred = (a + b) / 2;
            break;
        case 4:
            pred = paeth(a, b, c);
            break;
        // Type 0 and types above 4 predict 0, so the row bytes follow unchanged.
        default:
            break;
        }
        // Differences wrap modulo 256: 3 - 5 is stored as 254.
        out += char(uint8_t(row[i] - pred));
    }
}

// Reads the pixel at column x of a packed row.
void get_pixel(const uint8_t *row, uint32_t x, int bits, uint8_t *out) {
    if (bits >= 8) {
        std::memcpy(out, row + size_t(x) * (bits / 8), size_t(bits / 8));
        return;
    }
    // The leftmost pixel sits in the high bits. For x = 5 at 2 bits, bit is 10: byte 1, shifted
    // right by 4.
    const uint32_t bit = x * bits;
    *out = uint8_t((row[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
}

void put_pixel(uint8_t *row, uint32_t x, int bits, const uint8_t *in) {
    if (bits >= 8) {
        std::memcpy(row + size_t(x) * (bits / 8), in, size_t(bits / 8));
        return;
    }
    const uint32_t bit = x * bits;
    const int shift = 8 - bits - int(bit % 8);
    // Clears the pixel's own bits before setting them and keeps its neighbours; *in must fit in
    // the given bits.
    row[bit / 8] = uint8_t((row[bit / 8] & ~(((1 << bits) - 1) << shift)) | (*in << shift));
}

struct Reader {
    const std::string *file;
    size_t pos;
};

void read_fn(png_structp png, png_bytep out, png_size_t n) {
    Reader *r = static_cast<Reader *>(png_get_io_ptr(png));
    // png_error jumps back to the setjmp in bmp_libpng_read, so the copy below is not reached on a
    // short file.
    if (r->pos + n > r->file->size())
        png_error(png, "short file");
    std::memcpy(out, r->file->data() + r->pos, n);
    r->pos += n;
}

} // namespace

int bmp_png_channels(uint8_t color_type) {
    switch (color_type) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

uint32_t bmp_png_row_bytes(const BmpPng &p, uint32_t width) {
    return (uint32_t(p.depth) * bmp_png_channels(p.color_type) * width + 7) / 8;
}

std::string bmp_png_filtered(const BmpPng &p) {
    const int bits = p.depth * bmp_png_channels(p.color_type);
    const int bpp = (bits + 7) / 8;
    const uint32_t rb = bmp_png_row_bytes(p, p.width);
    std::string out;
    size_t row_index = 0;
    // The counter runs on across Adam7 passes: filters {1, 4} give rows 1, 4, 1, 4 whatever pass
    // they belong to.
    auto next_filter = [&] {
        const int f = p.filters.empty() ? 0 : p.filters[row_index % p.filters.size()];
        ++row_index;
        return f;
    };
    // Any interlace value other than 0 gets the Adam7 layout.
    if (p.interlace == 0) {
        for (uint32_t y = 0; y < p.height; ++y)
            filter_row(out, next_filter(), p.pixels.data() + size_t(y) * rb,
                       y ? p.pixels.data() + size_t(y - 1) * rb : nullptr, rb, bpp);
        return out;
    }
    static const uint32_t x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
        // Rounds up the columns left after the pass's first one: for pass 1, width 5 gives (5 - 4
        // + 7) / 8 = 1. The comparison keeps the unsigned subtraction from wrapping when the image
        // is too narrow.
        const uint32_t pw = p.width > x0[pass] ? (p.width - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
        const uint32_t ph =
            p.height > y0[pass] ? (p.height - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
        if (!pw || !ph)
            continue;
        const uint32_t prb = bmp_png_row_bytes(p, pw);
        // Declared inside the pass because each pass filters its first row without a row above.
        std::vector<uint8_t> prev, cur;
        for (uint32_t i = 0; i < ph; ++i) {
            cur.assign(prb, 0);
            const uint8_t *src = p.pixels.data() + size_t(y0[pass] + i * dy[pass]) * rb;
            for (uint32_t j = 0; j < pw; ++j) {
                uint8_t px[8];
                get_pixel(src, x0[pass] + j * dx[pass], bits, px);
                put_pixel(cur.data(), j, bits, px);
            }
            filter_row(out, next_filter(), cur.data(), i ? prev.data() : nullptr, prb, bpp);
            prev = cur;
        }
    }
    return out;
}

const std::string &bmp_png_signature() {
    static const std::string sig("\x89PNG\r\n\x1a\n", 8);
    return sig;
}

// The length counts the data alone, while the CRC covers type and data. type needs at least four
// characters.
std::string bmp_png_chunk(const char *type, const std::string &data) {
    std::string s;
    put32(s, uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    s += body;
    put32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
    return s;
}

std::string bmp_png_ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace,
                         uint8_t compression, uint8_t filter) {
    std::string d;
    put32(d, w);
    put32(d, h);
    d += char(depth);
    d += char(color);
    // Compression and filter method precede interlace in the chunk, unlike in the parameter list.
    d += char(compression);
    d += char(filter);
    d += char(interlace);
    return bmp_png_chunk("IHDR", d);
}

std::string bmp_png_deflate(const std::string &raw) {
    // n goes in as the buffer's capacity and comes back as the compressed size, to which out is
    // then cut.
    uLongf n = compressBound(uLong(raw.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &n,
              reinterpret_cast<const Bytef *>(raw.data()), uLong(raw.size()), 6);
    out.resize(n);
    return out;
}

std::string bmp_png_file(const BmpPng &p) {
    std::string f = bmp_png_signature();
    f += bmp_png_ihdr(p.width, p.height, p.depth, p.color_type, p.interlace, p.compression,
                      p.filter_method);
    if (!p.plte.empty())
        f += bmp_png_chunk("PLTE", std::string(p.plte.begin(), p.plte.end()));
    const std::string z = p.zdata.empty() ? bmp_png_deflate(bmp_png_filtered(p)) : p.zdata;
    // A 10-byte stream with a split of 4 gives chunks of 4, 4 and 2 bytes.
    const size_t step = p.idat_split ? p.idat_split : z.size();
    for (size_t i = 0; i < z.size(); i += step)
        f += bmp_png_chunk("IDAT", z.substr(i, step));
    if (p.iend)
        f += bmp_png_chunk("IEND", "");
    return f;
}

std::vector<uint8_t> bmp_png_random_pixels(const BmpPng &p, uint32_t seed) {
    const uint32_t rb = bmp_png_row_bytes(p, p.width);
    std::vector<uint8_t> px = bmp_noise(size_t(rb) * p.height, seed);
    const uint32_t bits = uint32_t(p.depth) * bmp_png_channels(p.color_type) * p.width;
    if (bits % 8) {
        // With 10 bits per row, 2 are used in the last byte and the mask is 0xC0.
        const uint8_t keep = uint8_t(0xFF << (8 - bits % 8));
        for (uint32_t y = 0; y < p.height; ++y)
            px[size_t(y) * rb + rb - 1] &= keep;
    }
    return px;
}

bool bmp_libpng_read(const std::string &file, std::vector<uint8_t> *pixels, uint32_t *w,
                     uint32_t *h, int *bits_per_pixel) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&file, 0};
    std::vector<png_bytep> rows;
    // libpng errors raised further down return here with a nonzero value. The outputs may already
    // be partly filled by then.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, read_fn);
    png_read_info(png, info);
    *w = png_get_image_width(png, info);
    *h = png_get_image_height(png, info);
    *bits_per_pixel = png_get_bit_depth(png, info) * png_get_channels(png, info);
    // Must precede png_read_update_info; it lets png_read_image combine all the passes into full
    // rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rb = png_get_rowbytes(png, info);
    pixels->assign(rb * *h, 0);
    rows.resize(*h);
    for (uint32_t y = 0; y < *h; ++y)
        rows[y] = pixels->data() + rb * y;
    png_read_image(png, rows.data());
    // Reads on to the end of the file's chunks, so a file cut off after its image data is refused
    // too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
