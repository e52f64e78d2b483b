// The PNG reader against libpng reading the same files without transforms, and against damaged
// and hostile files.
#include "bmp_png.h"
#include "bmp_support.h"

#include "png_decode.h"
#include "hl_mem.h"

#include <zlib.h>
#include "velmo_test_env.h"

#include <cstring>

namespace {

// A small generator of test noise (xorshift, 32 bits), the same sequence on every run.
struct XorShift32 {
    uint32_t s;
    uint32_t operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

class Png : public BmpTest {};

struct Format {
    uint8_t color_type, depth;
};
const Format kFormats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

BmpPng image(Format f, uint32_t w, uint32_t h, uint8_t interlace, uint32_t seed) {
    BmpPng p;
    p.width = w;
    p.height = h;
    p.color_type = f.color_type;
    p.depth = f.depth;
    p.interlace = interlace;
    p.filters = {0, 1, 2, 3, 4};
    if (f.color_type == 3) {
        p.plte = bmp_noise(size_t(3) << f.depth, seed + 99);
    }
    p.pixels = bmp_png_random_pixels(p, seed);
    return p;
}

// Loads through a file, as the game does.
int load_file(HL_BITMAP *b, const std::string &bytes, int options = 0) {
    EXPECT_TRUE(velmo_write_file(velmo_test_work() + "/t.png", bytes));
    return png_load(b, "t.png", options);
}

int load(HL_BITMAP *b, const std::string &bytes, int options = 0) {
    return png_load_memory(b, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                           options, nullptr);
}

// Our pixels, libpng's and the source image agree sample for sample.
void expect_same(const BmpPng &p, const std::string &file) {
    HL_BITMAP b;
    ASSERT_EQ(load_file(&b, file), 1);
    EXPECT_EQ(uint16_t(b.width), p.width);
    EXPECT_EQ(uint16_t(b.height), p.height);
    EXPECT_EQ(b.bpp, p.depth * bmp_png_channels(p.color_type));
    EXPECT_EQ(b.palette, nullptr);
    const std::vector<uint8_t> ours(b.pixels, b.pixels + p.pixels.size());
    EXPECT_EQ(ours, p.pixels);
    std::vector<uint8_t> theirs;
    uint32_t w = 0, h = 0;
    int bits = 0;
    ASSERT_TRUE(bmp_libpng_read(file, &theirs, &w, &h, &bits));
    EXPECT_EQ(bits, b.bpp);
    EXPECT_EQ(theirs, ours);
    hl_bit_free(&b);
}

TEST_F(Png, FormatMatrixAgreesWithLibpng) {
    for (const Format &f : kFormats)
        for (uint8_t interlace : {0, 1}) {
            SCOPED_TRACE("colour " + std::to_string(f.color_type) + " depth " +
                         std::to_string(f.depth) + " interlace " + std::to_string(interlace));
            const BmpPng p = image(f, 13, 11, interlace, f.depth * 7 + f.color_type);
            expect_same(p, bmp_png_file(p));
        }
}

TEST_F(Png, Adam7AtSmallSizes) {
    for (const Format &f : {Format{0, 1}, Format{3, 4}, Format{6, 8}, Format{2, 16}})
        for (uint32_t w = 1; w <= 9; ++w)
            for (uint32_t h = 1; h <= 9; ++h) {
                SCOPED_TRACE(std::to_string(f.depth) + "-bit " + std::to_string(w) + "x" +
                             std::to_string(h));
                const BmpPng p = image(f, w, h, 1, w * 16 + h);
                expect_same(p, bmp_png_file(p));
            }
}

TEST_F(Png, EveryFilterForced) {
    for (const Format &f : {Format{0, 1}, Format{0, 8}, Format{2, 8}, Format{6, 16}})
        for (int filter = 0; filter <= 4; ++filter)
            for (uint8_t interlace : {0, 1}) {
                SCOPED_TRACE(std::to_string(f.depth) + "/" + std::to_string(f.color_type) +
                             " filter " + std::to_string(filter));
                BmpPng p = image(f, 37, 9, interlace, filter + 1);
                p.filters = {filter};
                expect_same(p, bmp_png_file(p));
            }
}

TEST_F(Png, SplitDataAndLargeOutput) {
    // IDAT in 1-byte chunks inflates as one stream.
    BmpPng p = image({2, 8}, 20, 20, 0, 3);
    p.idat_split = 1;
    expect_same(p, bmp_png_file(p));
    // Far more than one 16384-byte step of output, in pieces of odd sizes.
    p = image({6, 8}, 300, 200, 1, 4);
    p.idat_split = 1000;
    expect_same(p, bmp_png_file(p));
    // Non-interlaced pictures larger than the reader's first buffer, mostly Paeth rows: inflated
    // in pieces and unfiltered in place batch by batch, from small chunks and from one chunk.
    for (Format f : {Format{6, 8}, Format{2, 8}})
        for (size_t split : {size_t(1000), size_t(0)}) {
            SCOPED_TRACE(testing::Message()
                         << "colour " << int(f.color_type) << ", split " << split);
            p = image(f, 300, 200, 0, 5);
            p.filters = {4, 4, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 3, 4, 4, 4, 4, 4, 4, 4, 2, 0};
            p.idat_split = split;
            expect_same(p, bmp_png_file(p));
        }
}

TEST_F(Png, Palettes) {
    // An 8-bit paletted image with the option gets its PLTE colours.
    BmpPng p = image({3, 8}, 4, 4, 0, 5);
    HL_BITMAP b;
    ASSERT_EQ(load_file(&b, bmp_png_file(p), PNG_LOAD_PALETTE), 1);
    ASSERT_NE(b.palette, nullptr);
    EXPECT_EQ(b.palette->count, 256);
    EXPECT_EQ(b.palette->type, HL_PALETTE_TYPE_RGB);
    EXPECT_EQ(b.palette->refs, 1);
    EXPECT_EQ(std::memcmp(b.palette->colors, p.plte.data(), 768), 0);
    EXPECT_EQ(b.flags, 0);
    hl_bit_free(&b);

    // A PLTE of more than 256 entries gives 256 colours.
    p.plte = bmp_noise(3 * 300, 6);
    ASSERT_EQ(load_file(&b, bmp_png_file(p), PNG_LOAD_PALETTE), 1);
    EXPECT_EQ(b.palette->count, 256);
    hl_bit_free(&b);

    // Without PLTE a paletted image loads only when no palette is asked for.
    p.plte.clear();
    EXPECT_EQ(load_file(&b, bmp_png_file(p), PNG_LOAD_PALETTE), 0);
    EXPECT_EQ(load_file(&b, bmp_png_file(p), 0), 1);
    EXPECT_EQ(b.palette, nullptr);
    hl_bit_free(&b);

    // Grey images of 4 and 8 bits get the shared grey ramp, marked as the loader's.
    for (uint8_t depth : {4, 8}) {
        p = image({0, depth}, 5, 3, 0, depth);
        ASSERT_EQ(load_file(&b, bmp_png_file(p), PNG_LOAD_PALETTE), 1);
        ASSERT_NE(b.palette, nullptr);
        EXPECT_EQ(b.palette->count, depth == 4 ? 16 : 256);
        EXPECT_EQ(b.palette->rgb[1].r, depth == 4 ? 17 : 1);
        EXPECT_EQ(b.flags, HL_BITMAP_GREY_PALETTE);
        HL_PALETTE *grey = b.palette;
        HL_BITMAP again;
        ASSERT_EQ(load_file(&again, bmp_png_file(p), PNG_LOAD_PALETTE), 1);
        EXPECT_EQ(again.palette, grey);
        hl_bit_free(&again);
        hl_bit_free(&b);
    }
    hl_pal_grayscale_free_all();
    check_leaks_ = false; // the cache's list stays
}

TEST_F(Png, SubBytePaddingIsZero) {
    // Width 3 at 1 bit: the five low bits of each row byte hold no pixel.
    BmpPng p = image({0, 1}, 3, 4, 1, 0);
    p.pixels.assign(4, 0xE0);
    HL_BITMAP b;
    ASSERT_EQ(load(&b, bmp_png_file(p)), 1);
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + 4), std::vector<uint8_t>(4, 0xE0));
    hl_bit_free(&b);
}

TEST_F(Png, PaethPredictor) {
    EXPECT_EQ(png_paeth(10, 20, 15), 15);
    EXPECT_EQ(png_paeth(10, 20, 10), 20);
    EXPECT_EQ(png_paeth(10, 20, 20), 10);
    EXPECT_EQ(png_paeth(0, 0, 0), 0);
}

// The whole-pixel filters give the bytes of the byte-at-a-time ones, for every filter type,
// pixel size and row length, with and without a previous row.
TEST_F(Png, WholePixelFiltersMatchTheByteLoops) {
    XorShift32 next{2463534242u};
    for (int bpp = 1; bpp <= 8; ++bpp)
        for (uint32_t pixels : {1u, 2u, 5u, 17u, 64u})
            for (int filter = 0; filter <= 5; ++filter)
                for (bool with_prev : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << "bpp " << bpp << ", " << pixels << " pixels, filter " << filter
                                 << (with_prev ? "" : ", first row"));
                    const uint32_t rb = pixels * uint32_t(bpp);
                    std::vector<uint8_t> src(rb), prev(rb), expected(rb), got(rb, 0xA5);
                    for (uint32_t i = 0; i < rb; ++i) {
                        src[i] = uint8_t(next());
                        prev[i] = uint8_t(next());
                    }
                    expected = src;
                    png_unfilter_row(filter, expected.data(), rb, with_prev ? prev.data() : nullptr,
                                     bpp);
                    png_unfilter_row_into(filter, got.data(), src.data(), rb,
                                          with_prev ? prev.data() : nullptr, bpp);
                    ASSERT_EQ(got, expected);
                }
}

// Several rows at once (the rows whose filters need the left pixel run side by side) give the
// bytes of the byte loop run row after row: runs of every length of such rows, mixed filters
// inside a run, Up and None rows breaking runs, and rows too short to stagger.
TEST_F(Png, RowsTogetherMatchRowByRow) {
    XorShift32 next{88172645u};
    const std::vector<std::vector<uint8_t>> filter_lists = {{4, 4, 4, 4, 4, 4, 4, 4, 4},
                                                            {1, 3, 4, 4, 3, 1, 1, 4},
                                                            {0, 4, 4, 2, 4, 4, 4, 3, 9, 4},
                                                            {3, 3, 3, 3, 3},
                                                            {4, 1, 2, 4, 4, 4, 0, 1, 1, 1, 1, 4, 4},
                                                            {3, 1, 4, 4, 1, 3, 4, 4, 4, 1}};
    for (int avx2 : {1, 0})
        for (int bpp = 1; bpp <= 8; ++bpp)
            for (uint32_t pixels : {1u, 3u, 4u, 7u, 8u, 9u, 33u})
                for (const auto &filters : filter_lists)
                    for (bool first_rows : {false, true}) {
                        png_unfilter_allow_avx2(avx2);
                        SCOPED_TRACE(testing::Message()
                                     << (avx2 ? "" : "SSE2, ") << "bpp " << bpp << ", " << pixels
                                     << " pixels, " << filters.size() << " rows"
                                     << (first_rows ? ", from the top" : ""));
                        const uint32_t rb = pixels * uint32_t(bpp);
                        const uint32_t rows = uint32_t(filters.size());
                        std::vector<uint8_t> data(size_t(rows) * (rb + 1)), above(rb);
                        for (uint8_t &v : data)
                            v = uint8_t(next());
                        for (uint8_t &v : above)
                            v = uint8_t(next());
                        for (uint32_t y = 0; y < rows; ++y)
                            data[size_t(y) * (rb + 1)] = filters[y];
                        const uint8_t *prev = first_rows ? nullptr : above.data();
                        // Rows a little apart, as a picture's rows are not always packed.
                        const size_t stride = rb + 3;
                        std::vector<uint8_t> expected(rows * stride, 0xA5),
                            got(rows * stride, 0xA5);
                        for (uint32_t y = 0; y < rows; ++y) {
                            uint8_t *row = &expected[y * stride];
                            std::memcpy(row, &data[size_t(y) * (rb + 1) + 1], rb);
                            png_unfilter_row(filters[y], row, rb, y ? row - stride : prev, bpp);
                        }
                        png_unfilter_rows(data.data(), rows, rb, bpp, prev, got.data(), stride);
                        png_unfilter_allow_avx2(1);
                        ASSERT_EQ(got, expected);
                    }
}

// Pictures filtered here row by row with every filter, from samples near the ends and the middle
// of the byte range (where the Paeth distances tie, saturate or change sign) and from noise,
// come back exactly, with and without AVX2.
TEST_F(Png, FilteredPicturesComeBack) {
    XorShift32 next{1234567u};
    const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    auto predict = [](int filter, int a, int b, int c) {
        switch (filter) {
        case 1:
            return a;
        case 2:
            return b;
        case 3:
            return (a + b) / 2;
        case 4:
            return png_paeth(a, b, c);
        default:
            return 0;
        }
    };
    for (int avx2 : {1, 0})
        for (int bpp : {1, 2, 3, 4, 6, 8})
            for (uint32_t pixels : {8u, 9u, 67u})
                for (bool noise : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << (avx2 ? "" : "SSE2, ") << "bpp " << bpp << ", " << pixels
                                 << " pixels" << (noise ? ", noise" : ", edge values"));
                    const uint32_t rb = pixels * uint32_t(bpp), rows = 40;
                    std::vector<uint8_t> picture(size_t(rows) * rb);
                    for (uint8_t &v : picture)
                        v = noise ? uint8_t(next()) : edges[next() % 9];
                    std::vector<uint8_t> data(size_t(rows) * (rb + 1));
                    for (uint32_t y = 0; y < rows; ++y) {
                        // Mostly Paeth, as encoders choose for pictures like these.
                        const uint32_t pick = next() % 8;
                        const int filter = pick < 4 ? 4 : int(pick - 3) % 5;
                        uint8_t *f = &data[size_t(y) * (rb + 1)];
                        f[0] = uint8_t(filter);
                        const uint8_t *x = &picture[size_t(y) * rb];
                        const uint8_t *up = y ? x - rb : nullptr;
                        for (uint32_t i = 0; i < rb; ++i) {
                            const int a = i >= uint32_t(bpp) ? x[i - bpp] : 0;
                            const int b = up ? up[i] : 0;
                            const int c = up && i >= uint32_t(bpp) ? up[i - bpp] : 0;
                            f[1 + i] = uint8_t(x[i] - predict(filter, a, b, c));
                        }
                    }
                    png_unfilter_allow_avx2(avx2);
                    std::vector<uint8_t> got(picture.size(), 0xA5);
                    png_unfilter_rows(data.data(), rows, rb, bpp, nullptr, got.data(), rb);
                    png_unfilter_allow_avx2(1);
                    ASSERT_EQ(got, picture);
                }
}

TEST_F(Png, Refusals) {
    const BmpPng good = image({2, 8}, 4, 4, 0, 9);
    const std::string data = bmp_png_chunk("IDAT", bmp_png_deflate(bmp_png_filtered(good)));
    const std::string iend = bmp_png_chunk("IEND", "");
    const std::string sig = bmp_png_signature();
    struct Case {
        const char *what;
        std::string file;
    };
    const Case cases[] = {
        {"empty", ""},
        {"bad signature", "\x89PNG\r\n\x1a\x0b" + bmp_png_ihdr(4, 4, 8, 2, 0) + data + iend},
        {"no header", sig + data + iend},
        {"no data", sig + bmp_png_ihdr(4, 4, 8, 2, 0) + iend},
        {"data before header", sig + data + bmp_png_ihdr(4, 4, 8, 2, 0) + iend},
        {"filter method 1", sig + bmp_png_ihdr(4, 4, 8, 2, 0, 0, 1) + data + iend},
        {"interlace 2", sig + bmp_png_ihdr(4, 4, 8, 2, 2) + data + iend},
        {"width 0", sig + bmp_png_ihdr(0, 4, 8, 2, 0) + data + iend},
        {"height 0", sig + bmp_png_ihdr(4, 0, 8, 2, 0) + data + iend},
        {"width 65536", sig + bmp_png_ihdr(65536, 4, 8, 2, 0) + data + iend},
        {"height 2^31", sig + bmp_png_ihdr(4, 0x80000000u, 8, 2, 0) + data + iend},
        {"colour type 5", sig + bmp_png_ihdr(4, 4, 8, 5, 0) + data + iend},
        {"colour type 1", sig + bmp_png_ihdr(4, 4, 8, 1, 0) + data + iend},
        {"RGB at 4 bits", sig + bmp_png_ihdr(4, 4, 4, 2, 0) + data + iend},
        {"depth 3", sig + bmp_png_ihdr(4, 4, 3, 0, 0) + data + iend},
        {"short header", sig + bmp_png_chunk("IHDR", "\0\0\0\4\0\0\0\4") + data + iend},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HL_BITMAP b;
        std::memset(&b, 0x5A, sizeof b);
        EXPECT_EQ(load_file(&b, c.file), 0);
        const HL_BITMAP zero{};
        EXPECT_EQ(std::memcmp(&b, &zero, sizeof b), 0) << "record left cleared";
    }
    HL_BITMAP b;
    EXPECT_EQ(png_load(&b, "missing.png", 0), 0);
    EXPECT_EQ(png_load(nullptr, "t.png", 0), 0);
    // The compression method is not looked at, and unknown chunks are skipped.
    EXPECT_EQ(load_file(&b, sig + bmp_png_ihdr(4, 4, 8, 2, 0, 7) + bmp_png_chunk("tEXt", "a") +
                                data + iend),
              1);
    hl_bit_free(&b);
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Png, MissingRowsFailTheLoad) {
    BmpPng p = image({0, 8}, 8, 8, 0, 10);
    const std::string filtered = bmp_png_filtered(p);
    HL_BITMAP b;
    // Seven rows of eight: refused rather than shown with an invented last row.
    p.zdata = bmp_png_deflate(filtered.substr(0, filtered.size() - 9));
    EXPECT_EQ(load(&b, bmp_png_file(p)), 0);
    // All rows present but no IEND: fine.
    p.zdata = bmp_png_deflate(filtered);
    p.iend = false;
    EXPECT_EQ(load(&b, bmp_png_file(p)), 1);
    hl_bit_free(&b);
    // Same for an interlaced image missing the end of its last pass.
    p = image({0, 8}, 8, 8, 1, 11);
    const std::string passes = bmp_png_filtered(p);
    p.zdata = bmp_png_deflate(passes.substr(0, passes.size() - 1));
    EXPECT_EQ(load(&b, bmp_png_file(p)), 0);
}

TEST_F(Png, HostileFiles) {
    const BmpPng p = image({3, 4}, 9, 7, 1, 12);
    const std::string file = bmp_png_file(p);
    // Every truncation gives 0 or a picture of the header's size, never a bad access.
    for (size_t n = 0; n <= file.size(); ++n) {
        HL_BITMAP b;
        if (load(&b, file.substr(0, n), PNG_LOAD_PALETTE)) {
            EXPECT_EQ(b.width, 9);
            EXPECT_EQ(b.height, 7);
            hl_bit_free(&b);
        }
    }
    // A chunk length beyond the end of the file ends the walk.
    std::string bad = bmp_png_signature() + bmp_png_ihdr(9, 7, 4, 3, 1);
    bad += std::string("\xFF\xFF\xFF\xF0IDAT", 8) + std::string(40, 'x');
    HL_BITMAP b;
    EXPECT_EQ(load(&b, bad), 0);
    // Flipped bytes all over the file.
    for (size_t i = 8; i < file.size(); ++i) {
        std::string damaged = file;
        damaged[i] = char(damaged[i] ^ 0x5A);
        if (load(&b, damaged, PNG_LOAD_PALETTE))
            hl_bit_free(&b);
    }
}

TEST_F(Png, LargeHeaderWithLittleDataAllocatesNothingLarge) {
    // Found by fuzzing: a 64778 x 34058 header over a few bytes of data asked for the picture's
    // 550 MB before finding the rows missing.
    BmpPng p;
    p.width = 64778;
    p.height = 34058;
    p.depth = 2;
    p.color_type = 3;
    p.plte = std::vector<uint8_t>(12, 0);
    p.zdata = bmp_png_deflate(std::string(600, '\x13'));
    HL_MEM_STATS before, after;
    hl_mem_stats_get(&before);
    HL_BITMAP b;
    EXPECT_EQ(load(&b, bmp_png_file(p), PNG_LOAD_PALETTE), 0);
    hl_mem_stats_get(&after);
    EXPECT_LT(after.peak_bytes, before.current_bytes + (1 << 20));
}

TEST_F(Png, InflateBombStopsAtTheImageSize) {
    // 256 MiB of zeros behind a 16 x 16 grey header: inflating stops one step past the image.
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    std::string z(1 << 20, '\0');
    std::vector<uint8_t> zeros(1 << 20, 0);
    std::string out;
    for (int i = 0; i < 256; ++i) {
        zs.next_in = zeros.data();
        zs.avail_in = uInt(zeros.size());
        do {
            zs.next_out = reinterpret_cast<Bytef *>(z.data());
            zs.avail_out = uInt(z.size());
            deflate(&zs, i == 255 ? Z_FINISH : Z_NO_FLUSH);
            out.append(z.data(), z.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    BmpPng p;
    p.width = 16;
    p.height = 16;
    p.zdata = out;
    HL_MEM_STATS before;
    hl_mem_stats_get(&before);
    HL_BITMAP b;
    ASSERT_EQ(load(&b, bmp_png_file(p)), 1);
    HL_MEM_STATS after;
    hl_mem_stats_get(&after);
    EXPECT_LT(after.peak_bytes, before.current_bytes + int32_t(out.size()) * 3 + (1 << 20));
    EXPECT_EQ(std::vector<uint8_t>(b.pixels, b.pixels + 256), std::vector<uint8_t>(256, 0));
    hl_bit_free(&b);
}

} // namespace
