// The JPEG decoder: the fixed-point steps by hand, Huffman decoding of hand-made bits, whole
// files against libjpeg, and damaged or unsupported files.
#include "img_support.h"

#include "hl_image.h"
#include "jpeg_internal.h"
#include "hl_mem.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Tests the JPEG decoder from single steps up to whole files. Small builders assemble marker
// segments into a tiny grey picture that a test can spoil in one place; decoder_for wraps the
// bytes in a JPEG_DECODER and decode runs jpeg_decode, copies the picture out and frees it. The
// bit reader, Huffman trees, inverse transform, upsampling and colour conversion are also called
// directly with hand-set decoder fields. Results are held against hand-worked numbers, a
// double-precision transform, libjpeg, or the decoder's own plain path, which the fast path must
// match byte for byte.
class Jpeg : public ImgTest {};

// The decoder points into the string instead of copying it, so the string must outlive the
// decoder. A temporary passed to decode is fine, as it lives until the whole call has ended.
// make_unique value-initialises the structure, so tests set just the fields they need.
std::unique_ptr<JPEG_DECODER> decoder_for(const std::string &bytes) {
    auto d = std::make_unique<JPEG_DECODER>();
    d->data = (const uint8_t *)bytes.data();
    d->size = (int32_t)bytes.size();
    return d;
}

// Decodes bytes: 1 and the R, G, B image, or 0.
int decode(const std::string &bytes, int *w = nullptr, int *h = nullptr,
           std::vector<uint8_t> *rgb = nullptr, int *restart_next = nullptr) {
    auto d = decoder_for(bytes);
    int ok = jpeg_decode(d.get());
    // Success and a non-null image go together; a refused file therefore leaves nothing for the
    // caller to free.
    EXPECT_EQ(ok != 0, d->image != nullptr);
    if (ok) {
        if (w)
            *w = d->width;
        if (h)
            *h = d->height;
        // The picture is packed, 3 bytes a pixel with no row padding, and has to be copied before
        // the free below.
        if (rgb)
            rgb->assign(d->image, d->image + (size_t)d->width * d->height * 3);
        if (restart_next)
            *restart_next = d->restart_next;
        hl_mem_free(d->image);
    }
    return ok;
}

// ---- Hand-made files ---------------------------------------------------------------------

std::string segment(int code, const std::string &body) {
    // A JPEG segment length counts its own two bytes but not the marker, high byte first. A
    // quantisation table body of 1 + 64 = 65 bytes gives 67, written 00 43.
    size_t n = body.size() + 2;
    return std::string{'\xFF', (char)code, (char)(n >> 8), (char)(n & 255)} + body;
}
// Builds from numbers instead of a string literal so that zero bytes are kept; values above 127 go
// through the cast to char.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s += (char)v;
    return s;
}
// The high four bits of table_byte select the precision (0 for 8-bit entries) and the low four the
// table number. All 64 entries get the same value, so zigzag order does not matter.
std::string dqt(int table_byte, int value) {
    return segment(0xDB, bytes({table_byte}) + std::string(64, (char)value));
}
// One code of length 1 per symbol listed (at most two).
std::string dht(int id, std::initializer_list<int> symbols) {
    // The 16 counts give the number of codes of each length from 1 to 16, and the symbols follow
    // in code order. With two symbols the first gets code 0 and the second code 1. The high four
    // bits of id are the class, 0 for DC and 1 for AC, and the low four the table number.
    std::string counts(16, '\0');
    counts[0] = (char)symbols.size();
    return segment(0xC4, bytes({id}) + counts + bytes(symbols));
}
// hv_tq holds pairs, one per component: the sampling byte (horizontal factor in the high four
// bits, vertical in the low four) and the quantisation table number. An odd count would read past
// the list. Identifiers run from 1, matching those that sos writes.
std::string sof0(int w, int h, std::initializer_list<int> hv_tq) {
    // The leading 8 is the sample precision, and the height comes before the width in this
    // segment.
    std::string body = bytes({8, h >> 8, h & 255, w >> 8, w & 255, (int)hv_tq.size() / 2});
    int id = 1;
    for (auto it = hv_tq.begin(); it != hv_tq.end(); it += 2)
        body += bytes({id++, it[0], it[1]});
    return segment(0xC0, body);
}
// One byte per component, with the DC table number in the high four bits and the AC table number
// in the low four: 0x40 asks for DC table 4, 0x04 for AC table 4.
std::string sos(std::initializer_list<int> tables) {
    std::string body = bytes({(int)tables.size()});
    int id = 1;
    for (int t : tables)
        body += bytes({id++, t});
    // The closing 0, 63, 0 is what a baseline scan carries: coefficients 0 to 63, with no
    // successive approximation.
    return segment(0xDA, body + bytes({0, 63, 0}));
}
const std::string kSoi = bytes({0xFF, 0xD8});
const std::string kEoi = bytes({0xFF, 0xD9});

// A grey 8 x 8 picture whose one block is DC category 0 and end of block: all 128.
struct Parts {
    std::string head = dqt(0, 1);
    std::string frame = sof0(8, 8, {0x11, 0});
    std::string tables = dht(0x00, {0}) + dht(0x10, {0});
    std::string scan = sos({0x00});
    // 0x3F is 0, 0, then six padding ones. The first 0 is the DC code for category 0, a difference
    // of 0 with no further bits; the second is the AC code for end of block.
    std::string data = bytes({0x3F});
    // Joins the parts in the order the decoder expects. Tests change one member first and build
    // afterwards, so the rest of the file remains valid.
    std::string build() const { return kSoi + head + frame + tables + scan + data + kEoi; }
};

TEST_F(Jpeg, HandMadeGreyBlockDecodes) {
    int w, h;
    std::vector<uint8_t> rgb;
    ASSERT_EQ(decode(Parts{}.build(), &w, &h, &rgb), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    // All coefficients are 0, the level shift lifts the samples to 128, and a single component is
    // copied to R, G and B.
    EXPECT_EQ(rgb, std::vector<uint8_t>(8 * 8 * 3, 128));
}

TEST_F(Jpeg, RefusedFilesGiveZero) {
    struct Case {
        const char *what;
        std::string file;
    };
    // Each change is applied to a fresh Parts, so a case differs from the picture that decodes
    // above by that change alone.
    auto with = [](auto change) {
        Parts p;
        change(p);
        return p.build();
    };
    const Case cases[] = {
        {"no SOI", Parts{}.build().substr(2)},
        {"EOI before a scan", kSoi + dqt(0, 1) + kEoi},
        {"scan before the frame", with([](Parts &p) { std::swap(p.frame, p.scan); })},
        {"progressive frame only", with([](Parts &p) { p.frame[1] = (char)0xC2; })},
        {"width 0", with([](Parts &p) {
             p.frame = sof0(0, 8, {0x11, 0});
         })},
        {"height 0", with([](Parts &p) {
             p.frame = sof0(8, 0, {0x11, 0});
         })},
        {"four components", with([](Parts &p) {
             p.frame = sof0(8, 8, {0x11, 0, 0x11, 0, 0x11, 0, 0x11, 0});
         })},
        {"no components", with([](Parts &p) { p.frame = sof0(8, 8, {}); })},
        {"sampling factor 0", with([](Parts &p) {
             // 0x01 is horizontal factor 0 with vertical factor 1, on the second component, so a
             // valid first one must not hide it.
             p.frame = sof0(8, 8, {0x11, 0, 0x01, 0});
         })},
        {"sampling factor 5", with([](Parts &p) {
             // 0x51 is horizontal factor 5; JPEG allows factors from 1 to 4.
             p.frame = sof0(8, 8, {0x51, 0, 0x11, 0});
         })},
        {"quantisation table 3 in the frame", with([](Parts &p) {
             p.frame = sof0(8, 8, {0x11, 3});
         })},
        {"quantisation table 3", with([](Parts &p) { p.head = dqt(3, 1); })},
        {"16-bit quantisation table", with([](Parts &p) { p.head = dqt(0x10, 1); })},
        {"Huffman table 4", with([](Parts &p) { p.tables += dht(0x04, {0}); })},
        {"Huffman class 2", with([](Parts &p) { p.tables += dht(0x20, {0}); })},
        {"scan DC table 4", with([](Parts &p) { p.scan = sos({0x40}); })},
        {"scan AC table 4", with([](Parts &p) { p.scan = sos({0x04}); })},
        {"four scan components", with([](Parts &p) {
             p.scan = sos({0x00, 0x00, 0x00, 0x00});
         })},
        {"three codes of length 1", with([](Parts &p) {
             // One bit gives two codes at most. The table goes to DC table 1, which the scan does
             // not use, so the refusal must come while the table is read.
             p.tables += dht(0x01, {1, 2, 3});
         })},
        {"a second frame after the scan", with([](Parts &p) { p.data += p.frame; })},
        {"wider than a bitmap", with([](Parts &p) {
             p.frame = sof0(40000, 8, {0x11, 0});
         })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // decode also checks here that a refusal leaves image null.
        EXPECT_EQ(decode(c.file), 0);
    }
}

TEST_F(Jpeg, CoefficientRunPastTheBlockEndsIt) {
    // AC code "0" is run 15 size 1, "1" the end of block. Four of them reach index 64, which
    // ends the block instead of writing past it; the coefficients land at 16, 32 and 48.
    Parts p;
    // The DC code leaves the index at 1. A run of 15 then lands on 16, 32 and 48, since each
    // written coefficient moves the index on by one, and the fourth lands on 49 + 15 = 64. No
    // end-of-block code is present in the data.
    p.tables = dht(0x00, {0}) + dht(0x10, {0xF1, 0x00});
    // Each value bit 1 means +1, so a quantiser of 2 turns the three coefficients into the 2s set
    // below.
    p.head = dqt(0, 2);
    p.data = bytes({0x2A, 0xFF, 0x00}); // 0 01 01 01 01, then padding ones
    int w, h;
    std::vector<uint8_t> rgb;
    ASSERT_EQ(decode(p.build(), &w, &h, &rgb), 1);
    // The expected block is built by the decoder's own transform, which keeps rounding out of this
    // test: what is checked is where the coefficients go.
    int32_t coefs[64] = {};
    coefs[16] = coefs[32] = coefs[48] = 2;
    uint8_t block[64];
    jpeg_idct_block(coefs, block);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(rgb[3 * i], block[i]) << i;
}

TEST_F(Jpeg, IdctByHand) {
    // For a block with DC alone the ideal sample is dc / 8 + 128: 4000 gives 628, clamped to 255,
    // and -4000 gives -372, clamped to 0. The two extreme inputs wrap in 32-bit arithmetic, so
    // their results are not the clamped ends that their signs suggest.
    struct Case {
        const char *what;
        int32_t dc;
        uint8_t sample;
    };
    // The fixed-point steps truncate: a DC of 512 would be 192 exactly.
    const Case cases[] = {{"zero", 0, 128},          {"DC 512", 512, 191},
                          {"clamp high", 4000, 255}, {"clamp low", -4000, 0},
                          {"wraps", INT32_MAX, 127}, {"wraps low", INT32_MIN, 128}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t coefs[64] = {c.dc};
        uint8_t out[64];
        jpeg_idct_block(coefs, out);
        EXPECT_EQ(out[0], c.sample);
        // Without AC terms the block is flat, so one sample stands for all 64.
        for (int i = 1; i < 64; i++)
            ASSERT_EQ(out[i], out[0]) << i;
    }
}

TEST_F(Jpeg, IdctFollowsTheExactTransform) {
    // Blocks of plausible coefficients against the double-precision inverse DCT.
    std::vector<uint8_t> noise = bmp_noise(64 * 2 * 200, 7);
    int worst = 0;
    for (int b = 0; b < 200; b++) {
        int32_t coefs[64]; // zigzag order
        for (int k = 0; k < 64; k++) {
            // Two noise bytes make a 16-bit number, reduced to -200..200.
            int v = (noise[(b * 64 + k) * 2] << 8 | noise[(b * 64 + k) * 2 + 1]) % 401 - 200;
            // The DC term is widened to -800..800, and the AC terms shrink with frequency as in
            // real pictures: at k = 63 the divisor is 1 + 15 = 16, leaving at most 12 either way.
            coefs[k] = k == 0 ? v * 4 : v / (1 + k / 4);
        }
        uint8_t out[64];
        jpeg_idct_block(coefs, out);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                double s = 0;
                for (int v = 0; v < 8; v++)
                    for (int u = 0; u < 8; u++) {
                        // The zero-frequency terms carry the factor 1/sqrt(2) of the standard
                        // inverse DCT.
                        double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                        // jpeg_zigzag takes a row-by-row position to its zigzag index, which is
                        // how the coefficients are stored.
                        s += cu * cv * coefs[jpeg_zigzag[v * 8 + u]] *
                             std::cos((2 * x + 1) * u * M_PI / 16) *
                             std::cos((2 * y + 1) * v * M_PI / 16);
                    }
                // Clamped like the decoder's output; otherwise blocks that overshoot 0..255 would
                // count as errors.
                double ref = std::fmin(255, std::fmax(0, s / 4 + 128));
                worst = std::max(worst, (int)std::fabs(out[y * 8 + x] - ref));
            }
    }
    // The cast to int drops the fraction of the difference, so a worst of 2 allows errors just
    // under 3 levels.
    EXPECT_LE(worst, 2);
}

TEST_F(Jpeg, ColourConversionByHand) {
    auto d = std::make_unique<JPEG_DECODER>();
    d->width = 10; // the second MCU column holds 2 pixels of the picture
    d->height = 1;
    // With 8-pixel MCUs, column 1 starts at x = 8, which is byte 24 of the row. Pixels 8 and 9 are
    // inside the picture; the other six columns and the seven lower rows must be dropped.
    d->mcu_width = d->mcu_height = 8;
    std::vector<uint8_t> image(10 * 3, 0xEE);
    // The vector owns these bytes and the decoder merely points at them, so they must not go to
    // hl_mem_free.
    d->image = image.data();
    struct Case {
        // The last case by hand: red is 100 - 128 x 1.402, below 0; green is 100 + 128 x 0.344 +
        // 128 x 0.714, about 235.5 and rounded to 236; blue is 100 - 128 x 1.772, below 0.
        uint8_t y, cb, cr, r, g, b;
    };
    const Case cases[] = {
        {128, 128, 128, 128, 128, 128},
        {0, 128, 255, 178, 0, 0},       // red 0 + 127 x 1.402, green and blue clamped at 0
        {255, 255, 255, 255, 121, 255}, // clamped at 255
        {100, 0, 0, 0, 236, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y * 1000 + c.cb);
        // The MCU buffer has four bytes a pixel: Y, Cb, Cr and one that is left at 0 here.
        std::vector<uint8_t> mcu(8 * 8 * 4);
        for (size_t p = 0; p < mcu.size(); p += 4) {
            mcu[p] = c.y;
            mcu[p + 1] = c.cb;
            mcu[p + 2] = c.cr;
        }
        // Refilled for each case, so that the previous case's pixels cannot pass for this one's.
        std::fill(image.begin(), image.end(), 0xEE);
        jpeg_ycc_to_rgb(d.get(), mcu.data(), 1, 0);
        EXPECT_EQ(image[0], 0xEE) << "first MCU untouched";
        EXPECT_EQ(std::vector<uint8_t>(image.begin() + 24, image.end()),
                  (std::vector<uint8_t>{c.r, c.g, c.b, c.r, c.g, c.b}));
    }
}

TEST_F(Jpeg, UpsamplingRepeatsChromaOver2x2) {
    auto d = std::make_unique<JPEG_DECODER>();
    // Chroma at half resolution both ways: a 16 x 16 MCU is made of four luma blocks followed by
    // one Cb and one Cr block, six in all.
    d->hmax = d->vmax = 2;
    d->mcu_width = d->mcu_height = 16;
    d->comp[0] = {2, 2, 0, 0, 0, 1};
    d->comp[1] = d->comp[2] = {1, 1, 0, 0, 0, 2};
    // The pattern set below has 64 different values in a block, because 7 is odd, and differs
    // between blocks at the same position, so a sample taken from the wrong place or block shows
    // up.
    std::vector<uint8_t> blocks(6 * 64);
    for (size_t i = 0; i < blocks.size(); i++)
        blocks[i] = (uint8_t)(i * 7 + i / 64);
    std::vector<uint8_t> mcu(16 * 16 * 4);
    jpeg_upsample_mcu(d.get(), blocks.data(), mcu.data());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // Pixel x = 9, y = 3 takes its luma from block 1, row 3, column 1, and both chroma
            // samples from row 1, column 4 of their blocks.
            const uint8_t *p = &mcu[(y * 16 + x) * 4];
            ASSERT_EQ(p[0], blocks[((y / 8) * 2 + x / 8) * 64 + (y % 8) * 8 + x % 8]);
            ASSERT_EQ(p[1], blocks[4 * 64 + (y / 2) * 8 + x / 2]);
            ASSERT_EQ(p[2], blocks[5 * 64 + (y / 2) * 8 + x / 2]);
        }
}

TEST_F(Jpeg, HuffmanDecodingOfHandMadeBits) {
    // Lengths 2, 2, 2, 3: codes 00, 01, 10, 110.
    std::string table(16, '\0');
    // Entry i counts the codes of length i + 1, so these are three codes of 2 bits and one of 3.
    table[1] = 3;
    table[2] = 1;
    table += bytes({0x11, 0x22, 0x33, 0x44});
    JPEG_HUFF_TREE tree;
    ASSERT_EQ(jpeg_huff_build_tree(&tree, (const uint8_t *)table.data(), (int32_t)table.size()), 1);
    // 00 01 10 110 10, then 111 (no code: the walk stops at the missing child), then two more
    // ones, eight from a stuffed 0xFF 0x00, and 0x3F.
    const std::string data = bytes({0x1B, 0x5F, 0xFF, 0x00, 0x3F});
    auto d = decoder_for(data);
    std::vector<int32_t> got;
    for (int i = 0; i < 5; i++)
        got.push_back(jpeg_huff_decode(d.get(), &tree));
    EXPECT_EQ(got, (std::vector<int32_t>{0x11, 0x22, 0x33, 0x44, 0x33}));
    // The failed walk uses up its three bits. Two ones remain in 0x5F, and with the eight of 0xFF
    // they make the ten read next; had fewer bits gone, the last read would not start at 0x3F.
    EXPECT_EQ(jpeg_huff_decode(d.get(), &tree), 0) << "111 is no code";
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 10), 1023) << "the stuffed zero is skipped";
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 3), -6) << "then 0x3F: 001 is 1 - 8 + 1";
}

TEST_F(Jpeg, BitsExtendAndStuffing) {
    // After the stuffed pair the bits are 0110 0000 0000 0000. Reads of 3, 0 and 2 bits leave 11
    // zeros, so the read of 16 runs 5 bits past the end and gives 0 - 65536 + 1.
    const std::string data = bytes({0xFF, 0x00, 0x60, 0x00});
    auto d = decoder_for(data);
    // A set top bit means that the value stands as read; with a clear one, n bits reading v stand
    // for v - 2^n + 1.
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 8), 255);
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 3), -4); // 011: top bit 0, so 3 - 8 + 1
    // Zero bits is a valid request, as a coefficient of category 0 needs it: it gives 0 and takes
    // nothing from the data.
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 0), 0);
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 2), -3); // 00
    // The data ends: the bits read 0, and emptying the reader puts pos at the end.
    EXPECT_EQ(jpeg_get_bits_extend(d.get(), 16), -65535);
    jpeg_bits_flush(d.get());
    EXPECT_EQ(d->pos, 4);
}

TEST_F(Jpeg, HuffmanTablesThatDoNotFitAreRefused) {
    JPEG_HUFF_TREE tree;
    // 255 codes of 16 bits need more than 512 nodes.
    std::string deep(16, '\0');
    // The leaves need 255 nodes, the eight levels above them 128, 64, 32, 16, 8, 4, 2 and 1, which
    // makes 510, and the single path up to the root takes the total past 512.
    deep[15] = (char)0xFF;
    deep += std::string(255, '\x01');
    EXPECT_EQ(jpeg_huff_build_tree(&tree, (const uint8_t *)deep.data(), (int32_t)deep.size()), 0);
    // More symbols than the segment holds.
    std::string cut(16, '\0');
    // Five codes of 4 bits would fit a tree, so the refusal rests on the two symbol bytes present
    // where five are announced.
    cut[3] = 5;
    cut += "ab";
    EXPECT_EQ(jpeg_huff_build_tree(&tree, (const uint8_t *)cut.data(), (int32_t)cut.size()), 0);
    // A refused table is left empty: every walk ends at once with symbol 0.
    const std::string data = bytes({0xAA});
    // Uses the tree left by the second refusal.
    auto d = decoder_for(data);
    EXPECT_EQ(jpeg_huff_decode(d.get(), &tree), 0);
}

TEST_F(Jpeg, FixturesMatchLibjpeg) {
    for (const char *name :
         {"jpeg_444.jpg", "jpeg_420.jpg", "jpeg_422.jpg", "jpeg_440_opt.jpg", "jpeg_420_rst.jpg",
          "jpeg_odd_rst.jpg", "jpeg_odd_420.jpg", "jpeg_grey.jpg", "jpeg_640x480_420.jpg"}) {
        SCOPED_TRACE(name);
        const std::string file = img_fixture_bytes(name);
        int w, h, lw, lh;
        std::vector<uint8_t> rgb, ref;
        // The reference decoder must accept the fixture first, so a failure below concerns the
        // decoder under test.
        ASSERT_TRUE(img_libjpeg(file, &lw, &lh, &ref));
        ASSERT_EQ(decode(file, &w, &h, &rgb), 1);
        EXPECT_EQ(w, lw);
        EXPECT_EQ(h, lh);
        // Lossy decoders may round differently, so the pictures are compared by signal-to-noise
        // ratio: 40 dB is a root-mean-square error of about 2.55 levels out of 255.
        EXPECT_GE(img_psnr(rgb, ref), 40.0);
    }
}

// Components that are R, G and B (an Adobe marker with transform 0, or the identifiers 'R',
// 'G', 'B') are taken as they stand, not as Y, Cb and Cr.
TEST_F(Jpeg, RgbComponentsAreDecodedAsRgb) {
    const int w = 24, h = 16;
    std::vector<uint8_t> picture((size_t)w * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The three channels vary independently: red rises to the right, green falls
            // downwards, and blue switches between 30 and 230 in diagonal bands 8 pixels wide.
            // Taking them for Y, Cb and Cr would give a plainly different picture.
            uint8_t *p = &picture[((size_t)y * w + x) * 3];
            p[0] = (uint8_t)(x * 10);
            p[1] = (uint8_t)(200 - y * 8);
            p[2] = (uint8_t)((x + y) & 8 ? 230 : 30);
        }
    struct Case {
        const char *what;
        int adobe;
        // The component identifiers written into the frame header; 1, 2, 3 are the ordinary ones
        // and say nothing about RGB, which leaves the Adobe marker to decide.
        char ids[3];
    };
    const Case cases[] = {
        {"Adobe marker and identifiers R, G, B", 1, {'R', 'G', 'B'}},
        {"Adobe marker with transform 0 alone", 1, {1, 2, 3}},
        {"identifiers R, G, B alone", 0, {'R', 'G', 'B'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = img_libjpeg_encode_rgb(w, h, picture, c.adobe, c.ids);
        ASSERT_FALSE(file.empty());
        int lw, lh, ow, oh;
        std::vector<uint8_t> ref, rgb;
        ASSERT_TRUE(img_libjpeg(file, &lw, &lh, &ref));
        ASSERT_EQ(decode(file, &ow, &oh, &rgb), 1);
        EXPECT_GE(img_psnr(rgb, ref), 40.0);
        // Agreement with libjpeg alone would not show that the colours are right, so the source
        // picture is compared too. Its bound is lower, about 8 levels of error, because the
        // encoding itself loses detail.
        EXPECT_GE(img_psnr(rgb, picture), 30.0);
    }
}

// Decodes with the fast or the plain path: 0, or 1 and the picture.
std::pair<int, std::vector<uint8_t>> decode_path(const std::string &bytes, int reference) {
    auto d = decoder_for(bytes);
    // Must be set before jpeg_decode; nonzero selects the plain path and 0 the fast one.
    d->reference = reference;
    std::pair<int, std::vector<uint8_t>> got{jpeg_decode(d.get()), {}};
    if (got.first) {
        // Copied while the image still exists, as the decoder's memory is released on the next
        // line.
        got.second.assign(d->image, d->image + (size_t)d->width * d->height * 3);
        hl_mem_free(d->image);
    }
    return got;
}

TEST_F(Jpeg, FastPathMatchesThePlainPathByteForByte) {
    // Whole files of every layout, then damaged ones: bytes overwritten anywhere (markers,
    // tables, stuffed bytes and codes included) and the data cut short.
    std::vector<std::string> files;
    for (const char *name :
         {"jpeg_640x480_420.jpg", "jpeg_640x480_444.jpg", "jpeg_422.jpg", "jpeg_grey.jpg"})
        files.push_back(img_fixture_bytes(name));
    // The hand-made file whose coefficient run passes index 63, so both paths must end the block
    // at the same point.
    Parts run_past_end;
    run_past_end.tables = dht(0x00, {0}) + dht(0x10, {0xF1, 0x00});
    run_past_end.data = bytes({0x2A, 0xFF, 0x00});
    files.push_back(run_past_end.build());
    // A fixed seed makes the damage identical from run to run, so the file index in the trace is
    // enough to find a failing case again.
    uint32_t seed = 1;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so they are shifted out. n must not be
        // 0.
        return (seed >> 8) % n;
    };
    for (const char *name : {"jpeg_420.jpg", "jpeg_444.jpg", "jpeg_odd_420.jpg", "jpeg_odd_rst.jpg",
                             "jpeg_420_rst.jpg", "jpeg_440_opt.jpg"}) {
        const std::string whole = img_fixture_bytes(name);
        files.push_back(whole);
        for (int v = 0; v < 60; v++) {
            std::string damaged = whole;
            // Overwrites one to four bytes: v % 4 + 1 picks, which may hit the same place twice.
            for (int n = 0; n <= v % 4; n++)
                damaged[next((uint32_t)damaged.size())] = (char)next(256);
            // One variant in three is also cut, to any length from 0 up to one byte short.
            if (v % 3 == 0)
                damaged.resize(next((uint32_t)damaged.size()));
            files.push_back(damaged);
        }
    }
    int decoded = 0;
    for (size_t f = 0; f < files.size(); f++) {
        SCOPED_TRACE(f);
        const auto fast = decode_path(files[f], 0), plain = decode_path(files[f], 1);
        ASSERT_EQ(fast.first, plain.first);
        // Compared inside ASSERT_TRUE so that a mismatch does not print two whole pictures.
        ASSERT_TRUE(fast.second == plain.second);
        decoded += fast.first;
    }
    // There are 4 + 1 + 6 x 61 = 371 files, so at least 186 must decode. Without this bound the
    // test could pass by comparing refusals with refusals.
    EXPECT_GT(decoded, (int)files.size() / 2) << "most damaged files still give a picture";
}

TEST_F(Jpeg, VectorTransformMatchesTheScalarOne) {
    // Plausible blocks, large and sparse ones, and any 32-bit values (whose sums wrap), in four
    // lanes and, where the processor has them, eight.
    struct Case {
        const char *what;
        int64_t range; // values in [-range, range]
        // At 63, a block has one nonzero AC term on average, since 63 positions each have one
        // chance in 63.
        int every;     // one coefficient in `every` nonzero
    };
    const Case cases[] = {{"plausible", 300, 1},
                          {"sparse", 2000, 9},
                          {"large", 1 << 23, 2},
                          {"beyond 32-bit sums", INT32_MAX, 1},
                          {"one AC term", 1 << 16, 63}};
    uint64_t seed = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int b = 0; b < 300; b++) {
            int32_t coefs[64];
            for (int k = 0; k < 64; k++) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                // The shift leaves 44 bits, so the cast to a signed type stays non-negative. With
                // a range of INT32_MAX the result spans -INT32_MAX to INT32_MAX and still fits the
                // 32-bit cast below.
                const int64_t v = (int64_t)(seed >> 20) % (2 * c.range + 1) - c.range;
                // The DC term is exempt from thinning. A negative remainder is harmless, because
                // the test is for zero.
                coefs[k] = (k == 0 || (int)(seed >> 8) % c.every == 0) ? (int32_t)v : 0;
            }
            uint8_t fast[64], scalar[64], lanes4[64], lanes8[64];
            jpeg_idct_block(coefs, fast);
            jpeg_idct_block_scalar(coefs, scalar);
            ASSERT_EQ(std::memcmp(fast, scalar, 64), 0) << b;
            // Four lanes have to be available, while the eight-lane call may give 0; its buffer is
            // then not compared, as nothing need have been written to it.
            ASSERT_EQ(jpeg_idct_block_lanes(coefs, lanes4, 4), 1);
            ASSERT_EQ(std::memcmp(lanes4, scalar, 64), 0) << b;
            if (jpeg_idct_block_lanes(coefs, lanes8, 8)) {
                ASSERT_EQ(std::memcmp(lanes8, scalar, 64), 0) << b;
            }
        }
    }
}

TEST_F(Jpeg, VectorColourConversionMatchesTheMcuBufferPath) {
    // Every Cb, Cr pair with Y from 0 to 255, in whole MCUs and in MCUs cut by the picture's
    // right and bottom edges; nothing outside the MCU is written.
    struct Case {
        const char *what;
        int h, v;          // the luma factors: 2 x 2 (4:2:0) or 1 x 1 (4:4:4)
        // MCU (1, 1) is the lower right one. For a 27-pixel-wide 4:2:0 picture it covers columns
        // 16 to 31, of which 16 to 26 exist, so the fast conversion must stop after 11 columns.
        int width, height; // of a picture of 2 x 2 MCUs whose MCU (1, 1) is converted
    };
    const Case cases[] = {
        {"4:2:0", 2, 2, 32, 32},           {"4:2:0 cut right", 2, 2, 27, 32},
        {"4:2:0 cut below", 2, 2, 32, 23}, {"4:4:4", 1, 1, 16, 16},
        {"4:4:4 cut right", 1, 1, 13, 16}, {"4:4:4 cut below", 1, 1, 16, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto d = std::make_unique<JPEG_DECODER>();
        d->width = c.width;
        d->height = c.height;
        d->components = 3;
        d->hmax = c.h;
        d->vmax = c.v;
        d->mcu_width = 8 * c.h;
        d->mcu_height = 8 * c.v;
        d->adobe_transform = -1;
        d->comp[0] = {(uint8_t)c.h, (uint8_t)c.v, 0, 0, 0, 1};
        d->comp[1] = d->comp[2] = {1, 1, 0, 0, 0, 2};
        // Luma samples in one MCU: 256 for 4:2:0 and 64 for 4:4:4. The Cb block follows directly,
        // then the Cr block.
        const int luma = 64 * c.h * c.v;
        std::vector<uint8_t> blocks(luma + 128), mcu((size_t)d->mcu_width * d->mcu_height * 4);
        std::vector<uint8_t> pictures[2];
        // 1024 rounds of 64 chroma samples make 65536, the number of Cb, Cr pairs: the high byte
        // of pair is Cb and the low byte Cr.
        for (int round = 0; round < 1024; round++) {
            for (int n = 0; n < 64; n++) {
                const int pair = round * 64 + n; // every Cb, Cr pair once
                blocks[luma + n] = (uint8_t)(pair >> 8);
                blocks[luma + 64 + n] = (uint8_t)pair;
            }
            for (int n = 0; n < luma; n++)
                blocks[n] = (uint8_t)(n * 73 + round * 11);
            // Path 0 converts straight from the blocks; path 1 goes through the four-byte MCU
            // buffer and serves as the reference.
            for (int path = 0; path < 2; path++) {
                // Both pictures start from the same filler, so comparing them whole also catches a
                // write outside the MCU by one of the paths.
                pictures[path].assign((size_t)c.width * c.height * 3, 0xEE);
                d->image = pictures[path].data();
                if (path == 0 && c.h == 2)
                    jpeg_mcu_to_rgb_420(d.get(), blocks.data(), 1, 1);
                else if (path == 0)
                    jpeg_mcu_to_rgb_444(d.get(), blocks.data(), 1, 1);
                else {
                    jpeg_upsample_mcu(d.get(), blocks.data(), mcu.data());
                    jpeg_ycc_to_rgb(d.get(), mcu.data(), 1, 1);
                }
            }
            // The pictures belong to the vectors, so the decoder gives up its pointer to them.
            d->image = nullptr;
            ASSERT_TRUE(pictures[0] == pictures[1]) << round;
        }
        // Byte 0 lies in MCU (0, 0) and must keep the filler. The last byte lies in MCU (1, 1) and
        // must have lost it, which rules out two paths that agree because neither wrote.
        EXPECT_EQ(pictures[0][0], 0xEE);
        EXPECT_NE(pictures[0].back(), 0xEE);
    }
}

TEST_F(Jpeg, RestartCodesAdvanceAfterEachInterval) {
    // 64 x 48 at 4:2:0 is 4 x 3 MCUs; every 3 MCUs a restart: after MCUs 3, 6 and 9.
    int next = 0;
    ASSERT_EQ(decode(img_fixture_bytes("jpeg_420_rst.jpg"), nullptr, nullptr, nullptr, &next), 1);
    // The three restarts use up the codes 0xD0, 0xD1 and 0xD2. The twelfth MCU ends the picture
    // with no restart after it, so 0xD3 remains as the next one expected.
    EXPECT_EQ(next, 0xD3);
}

TEST_F(Jpeg, OneComponentIsGreyWhateverItsSampling) {
    std::string file = img_fixture_bytes("jpeg_grey.jpg");
    std::vector<uint8_t> plain, patched;
    ASSERT_EQ(decode(file, nullptr, nullptr, &plain), 1);
    for (size_t i = 0; i < plain.size(); i += 3)
        ASSERT_TRUE(plain[i] == plain[i + 1] && plain[i] == plain[i + 2]) << i;
    size_t sof = file.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Counted from the marker: 2 bytes of marker, 2 of length, 1 of precision, 4 of height and
    // width, 1 component count and 1 identifier put the sampling byte at 11.
    file[sof + 11] = 0x22; // the component's sampling byte
    ASSERT_EQ(decode(file, nullptr, nullptr, &patched), 1);
    // A lone component has nothing to be subsampled against, so 2 x 2 must neither change the size
    // nor reorder the blocks.
    EXPECT_EQ(patched, plain);
}

TEST_F(Jpeg, EveryTruncationGivesZeroOrABoundedPicture) {
    for (const char *name : {"jpeg_420_rst.jpg", "jpeg_odd_rst.jpg", "jpeg_grey.jpg",
                             "jpeg_440_opt.jpg", "jpeg_progressive.jpg"}) {
        SCOPED_TRACE(name);
        const std::string whole = img_fixture_bytes(name);
        // Runs from the empty file to the whole one, so the cut falls once at each position in
        // markers, tables and coded data.
        for (size_t n = 0; n <= whole.size(); n++) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            // A nonzero result makes decode copy width x height x 3 bytes out of the image, so the
            // block must be that large even when the data stopped early.
            if (decode(whole.substr(0, n), &w, &h, &rgb)) {
                ASSERT_EQ(rgb.size(), (size_t)w * h * 3);
            }
        }
    }
}

TEST_F(Jpeg, LoadFillsABitmap) {
    HL_BITMAP b;
    // Loads by path through the JPEG reader itself, without the choice by extension.
    ASSERT_EQ(jpeg_load(&b, img_fixture("jpeg_odd_420.jpg").c_str(), 0), 1);
    EXPECT_EQ(b.width, 17);
    EXPECT_EQ(b.height, 9);
    EXPECT_EQ(b.bpp, 24);
    EXPECT_EQ(b.palette, nullptr);
    int w, h;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(img_libjpeg(img_fixture_bytes("jpeg_odd_420.jpg"), &w, &h, &ref));
    EXPECT_GE(img_psnr(bmp_bytes(b), ref), 40.0);
    // The same file from memory gives the same picture.
    const std::string file = img_fixture_bytes("jpeg_odd_420.jpg");
    HL_BITMAP m;
    // Filled with 0xAB so that the null palette checked below has to come from the loader.
    std::memset(&m, 0xAB, sizeof m);
    ASSERT_EQ(jpeg_load_memory(&m, (const uint8_t *)file.data(), file.size(), 0), 1);
    EXPECT_EQ(m.width, 17);
    EXPECT_EQ(m.palette, nullptr);
    EXPECT_EQ(bmp_bytes(m), bmp_bytes(b));
    hl_bit_free(&m);
    hl_bit_free(&b);

    std::memset(&b, 0xAB, sizeof b);
    // Null data is refused even with a nonzero size, and the pixel pointer is still cleared.
    EXPECT_EQ(jpeg_load_memory(&b, nullptr, 10, 0), 0);
    EXPECT_EQ(b.pixels, nullptr);
    std::memset(&b, 0xAB, sizeof b);
    EXPECT_EQ(jpeg_load(&b, "missing.jpg", 0), 0);
    EXPECT_EQ(b.pixels, nullptr);
    // A progressive file is refused by the loader just as a missing one is: result 0, null pixels
    // and no message.
    img_put("progressive.jpg", img_fixture_bytes("jpeg_progressive.jpg"));
    EXPECT_EQ(jpeg_load(&b, "progressive.jpg", 0), 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_TRUE(bmp_boxes().empty());
}

} // namespace
