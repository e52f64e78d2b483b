// Saving bitmaps: the PCX and TGA bytes, rectangles, read-backs by this module and by netpbm,
// the 3D hand-over, and failed saves.
#include "img_support.h"

#include "hl_dsp_data.h"
#include "hl_image.h"
#include "velmo_test_env.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Save : public ImgTest {};

std::string le16(int v) {
    return std::string{(char)(v & 255), (char)((v >> 8) & 255)};
}

// The PCX header the writer gives a picture of w x h.
std::string pcx_header(int w, int h, int depth, const std::string &map48 = std::string(48, '\0')) {
    std::string s = std::string{10, 5, 1, (char)(depth == 8 ? 8 : 1)} + le16(0) + le16(0) +
                    le16(w - 1) + le16(h - 1) + le16(w) + le16(h) + map48 + std::string(1, '\0') +
                    std::string(1, (char)(depth == 8 ? 1 : 4)) +
                    le16(depth == 8 ? w : (w + 7) / 8) + le16(1) + std::string(58, '\0');
    EXPECT_EQ(s.size(), 128u);
    return s;
}

std::string tga_header(int w, int h, int depth) {
    return std::string(2, '\0') + std::string(1, '\x02') + std::string(9, '\0') + le16(w) +
           le16(h) + std::string{(char)depth, (char)(depth == 32 ? 8 : 0)};
}

std::string palette_tail(const std::string &rgb) {
    return std::string(1, '\x0C') + rgb + std::string(768 - rgb.size(), '\0');
}

TEST_F(Save, PcxRunsAndPaletteBytes) {
    HL_PALETTE *pal = bmp_palette({1, 2, 3, 4, 5, 6}); // two colours only
    struct Case {
        const char *what;
        int w;
        std::vector<uint8_t> row;
        std::string code;
    };
    const Case cases[] = {
        {"pair then a byte", 3, {200, 200, 5}, "\xC2\xC8\x05"},
        {"lone 192", 1, {192}, "\xC1\xC0"},
        {"lone 191 and 255", 2, {191, 255}, "\xBF\xC1\xFF"},
        {"100 equal bytes", 100, std::vector<uint8_t>(100, 7), "\xFF\x07\xE5\x07"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HL_BITMAP b = bmp_make(8, c.w, 1, c.row);
        b.palette = pal;
        pal->refs++;
        ASSERT_EQ(hl_bit_save(&b, "out.pcx", nullptr, 0), 1);
        // The palette has 2 colours: they are written, and the rest of the 768 bytes is zero.
        EXPECT_EQ(velmo_read_file("out.pcx"),
                  pcx_header(c.w, 1, 8) + c.code + palette_tail("\x01\x02\x03\x04\x05\x06"));
        hl_bit_free(&b);
    }
    hl_pal_free(pal);
}

TEST_F(Save, PcxWithoutPaletteUsesTheDisplayPalette) {
    std::vector<uint8_t> rgb(768);
    for (int i = 0; i < 768; i++)
        rgb[i] = (uint8_t)(i * 3);
    HL_PALETTE *display = bmp_palette(rgb);
    hl_dsp_data()->palette = display;
    HL_BITMAP b8 = bmp_make(8, 2, 1, {1, 2});
    ASSERT_EQ(hl_bit_save(&b8, "d8.pcx", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("d8.pcx"),
              pcx_header(2, 1, 8) + "\x01\x02" + palette_tail(std::string(rgb.begin(), rgb.end())));
    // A 4-bit picture gets the display palette's first 16 colours in its header.
    HL_BITMAP b4 = bmp_make(4, 2, 1, {0x12});
    ASSERT_EQ(hl_bit_save(&b4, "d4.pcx", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("d4.pcx").substr(0, 128),
              pcx_header(2, 1, 4, std::string(rgb.begin(), rgb.begin() + 48)));
    hl_bit_free(&b8);
    hl_bit_free(&b4);
    hl_dsp_data()->palette = nullptr;
    hl_pal_free(display);
}

TEST_F(Save, FourBitPlanesOfOddWidths) {
    // 13 pixels a row: two bytes a plane. Row 0 holds indexes 0..12, row 1 index 15.
    std::vector<uint8_t> px = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xC0,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    HL_BITMAP b = bmp_make(4, 13, 2, px);
    std::vector<uint8_t> colours;
    for (int i = 0; i < 16; i++)
        colours.insert(colours.end(), {(uint8_t)(i * 16), (uint8_t)(255 - i), (uint8_t)(i * 3)});
    b.palette = bmp_palette(colours);
    ASSERT_EQ(hl_bit_save(&b, "four.pcx", nullptr, 0), 1);
    const std::string file = velmo_read_file("four.pcx");
    EXPECT_EQ(file.substr(0, 128),
              pcx_header(13, 2, 4, std::string(colours.begin(), colours.end())));
    // Row 0: plane k holds bit k of 0..12 (leftmost pixel in the top bit); row 1 all ones for
    // 13 pixels and zero padding bits. Bytes of 192 and more go out behind 0xC1.
    EXPECT_EQ(file.substr(128),
              std::string("\x55\x50\x33\x30\x0F\x08\x00\xC1\xF8", 9) +
                  "\xC1\xFF\xC1\xF8\xC1\xFF\xC1\xF8\xC1\xFF\xC1\xF8\xC1\xFF\xC1\xF8"
                  "\x0C");
    HL_BITMAP back;
    ASSERT_EQ(hl_bit_load_pcx(&back, "four.pcx", HL_BIT_LOAD_PALETTE), 1);
    EXPECT_EQ(bmp_bytes(back), px);
    EXPECT_EQ(img_rgb(back), img_rgb(b));

    // A rectangle from an odd column takes the pixels from that column on.
    const HL_RECT r{3, 0, 9, 1};
    ASSERT_EQ(hl_bit_save(&b, "part.pcx", &r, 0), 1);
    HL_BITMAP part;
    ASSERT_EQ(hl_bit_load_pcx(&part, "part.pcx", 0), 1);
    EXPECT_EQ(bmp_bytes(part), (std::vector<uint8_t>{0x34, 0x56, 0x78, 0x9A, 0xB0}));
    hl_bit_free(&part);
    hl_bit_free(&back);
    hl_bit_free(&b);
}

TEST_F(Save, TgaBytesByDepth) {
    // 2 x 2, rows written bottom first, R and B swapped.
    HL_BITMAP b24 = bmp_make(24, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ASSERT_EQ(hl_bit_save(&b24, "b24.tga", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("b24.tga"),
              tga_header(2, 2, 24) + "\x09\x08\x07\x0C\x0B\x0A\x03\x02\x01\x06\x05\x04");
    HL_BITMAP b32 = bmp_make(32, 1, 1, {1, 2, 3, 4});
    ASSERT_EQ(hl_bit_save(&b32, "b32.tga", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("b32.tga"), tga_header(1, 1, 32) + "\x03\x02\x01\x04");

    // 5-6-5 native pixels become 5-5-5 words; the blue bits never reach green.
    // 0xFFFF white; 0x001F pure blue; 0x07E0 pure green; 0xF800 pure red.
    HL_BITMAP b16 = bmp_make(16, 4, 1, {0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8});
    ASSERT_EQ(hl_bit_save(&b16, "b16.tga", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("b16.tga"),
              tga_header(4, 1, 16) + std::string("\xFF\x7F\x1F\x00\xE0\x03\x00\x7C", 8));
    // In a 5-5-5 display the words go out as they are.
    hl_dsp_layout_set(HL_DSP_LAYOUT_555);
    ASSERT_EQ(hl_bit_save(&b16, "b15.tga", nullptr, 0), 1);
    EXPECT_EQ(velmo_read_file("b15.tga"),
              tga_header(4, 1, 16) + std::string("\xFF\xFF\x1F\x00\xE0\x07\x00\xF8", 8));
    hl_bit_free(&b24);
    hl_bit_free(&b32);
    hl_bit_free(&b16);
}

TEST_F(Save, TgaReadsBackThroughTheReader) {
    std::vector<uint8_t> px = bmp_noise(7 * 5 * 3, 3);
    HL_BITMAP b = bmp_make(24, 7, 5, px);
    ASSERT_EQ(hl_bit_save(&b, "back.tga", nullptr, 0), 1);
    HL_BITMAP back;
    ASSERT_EQ(hl_bit_load_tga(&back, "back.tga", 0), 1);
    EXPECT_EQ(bmp_bytes(back), px);
    hl_bit_free(&back);

    // Only the rectangle's pixels.
    const HL_RECT r{2, 1, 3, 2};
    ASSERT_EQ(hl_bit_save(&b, "rect.tga", &r, 0), 1);
    ASSERT_EQ(hl_bit_load_tga(&back, "rect.tga", 0), 1);
    std::vector<uint8_t> want;
    for (int y = 1; y < 3; y++)
        want.insert(want.end(), px.begin() + (y * 7 + 2) * 3, px.begin() + (y * 7 + 5) * 3);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(bmp_bytes(back), want);
    hl_bit_free(&back);
    hl_bit_free(&b);
}

TEST_F(Save, RectanglesAreCutToTheBitmap) {
    HL_BITMAP b = bmp_make(24, 6, 4, std::vector<uint8_t>(6 * 4 * 3, 9));
    struct Case {
        HL_RECT r;
        int ok, w, h;
    };
    const Case cases[] = {
        {{-2, -1, 4, 3}, 1, 2, 2}, {{4, 2, 10, 10}, 1, 2, 2}, {{0, 0, 6, 4}, 1, 6, 4},
        {{0, 0, 0, 4}, 0, 0, 0},   {{0, 0, 6, 0}, 0, 0, 0},   {{7, 0, 2, 2}, 0, 0, 0},
        {{0, 5, 2, 2}, 0, 0, 0},   {{-3, 0, 3, 2}, 0, 0, 0},  {{0, -2, 2, 2}, 0, 0, 0},
        {{6, 0, 2, 2}, 0, 0, 0}, // at the right edge: nothing left to write
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.x << "," << c.r.y << "," << c.r.w << "," << c.r.h);
        unlink("cut.tga");
        ASSERT_EQ(hl_bit_save(&b, "cut.tga", &c.r, 0), c.ok);
        if (c.ok) {
            EXPECT_EQ(velmo_read_file("cut.tga").substr(0, 18), tga_header(c.w, c.h, 24));
        } else {
            EXPECT_FALSE(velmo_file_exists("cut.tga"));
        }
    }
    hl_bit_free(&b);
}

TEST_F(Save, FailedSavesLeaveNoFile) {
    HL_BITMAP b15 = bmp_make(15, 2, 2, std::vector<uint8_t>(8, 1));
    // (A name of its own: TgaBytesByDepth leaves a b15.tga behind.)
    EXPECT_EQ(hl_bit_save(&b15, "fifteen.tga", nullptr, 0), 0);
    EXPECT_FALSE(velmo_file_exists("fifteen.tga"));
    hl_bit_free(&b15);

    HL_BITMAP b = bmp_make(8, 300, 300, bmp_noise(300 * 300, 5));
    EXPECT_EQ(hl_bit_save(&b, "no_such_folder\\x.pcx", nullptr, 0), 0);
    // Every write is checked: a device that takes nothing fails the save, and the name goes.
    ASSERT_EQ(symlink("/dev/full", "full.pcx"), 0);
    EXPECT_EQ(hl_bit_save(&b, "full.pcx", nullptr, 0), 0);
    struct stat st;
    EXPECT_NE(lstat("full.pcx", &st), 0) << "the failed file is removed";
    hl_bit_free(&b);
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Save, ADepthItCannotWriteLeavesAnExistingFileAlone) {
    // Nothing is written for these, so a picture already under the name keeps its bytes.
    ASSERT_TRUE(velmo_write_file("keep.tga", "old picture"));
    HL_BITMAP b15 = bmp_make(15, 2, 2, std::vector<uint8_t>(8, 1));
    EXPECT_EQ(hl_bit_save(&b15, "keep.tga", nullptr, 0), 0);
    EXPECT_EQ(velmo_read_file("keep.tga"), "old picture");
    hl_bit_free(&b15);
    HL_BITMAP empty{};
    empty.bpp = 24;
    empty.width = empty.height = 2;
    EXPECT_EQ(hl_bit_save(&empty, "keep.tga", nullptr, 0), 0);
    EXPECT_EQ(velmo_read_file("keep.tga"), "old picture");
}

TEST_F(Save, ASaveThatFailsAtTheCloseGivesBackItsFile) {
    // 900 bytes stay in the stream's buffer: only the close finds the full device. The file
    // record is released all the same (the fixture checks that every byte is given back).
    HL_BITMAP b = bmp_make(8, 3, 1, {200, 200, 5});
    ASSERT_EQ(symlink("/dev/full", "closefail.pcx"), 0);
    EXPECT_EQ(hl_bit_save(&b, "closefail.pcx", nullptr, 0), 0);
    struct stat st;
    EXPECT_NE(lstat("closefail.pcx", &st), 0) << "the failed file is removed";
    hl_bit_free(&b);
}

std::string g_saved_name;
HL_RECT g_saved_rect;
int fake_3d_save(const char *name, HL_RECT *rect, int) {
    g_saved_name = name;
    g_saved_rect = *rect;
    return 7;
}

TEST_F(Save, TheThreeDDisplayTakesTheSaveUnlessSoftware) {
    HL_DSP_DATA *dsp = hl_dsp_data();
    dsp->active_3d = 1;
    dsp->iface_3d.hl_bit_3d_save = fake_3d_save;
    HL_BITMAP b = bmp_make(24, 4, 4, std::vector<uint8_t>(48, 3));
    const HL_RECT r{-1, 1, 3, 10};
    EXPECT_EQ(hl_bit_save(&b, "shot.tga", &r, 0), 7);
    EXPECT_EQ(g_saved_name, "shot.tga");
    EXPECT_EQ(g_saved_rect.x, 0);
    EXPECT_EQ(g_saved_rect.y, 1);
    EXPECT_EQ(g_saved_rect.w, 2);
    EXPECT_EQ(g_saved_rect.h, 3);
    EXPECT_TRUE(velmo_file_exists("shot.tga"));
    EXPECT_EQ(velmo_read_file("shot.tga"), "") << "the name is taken, empty";

    g_saved_name.clear();
    EXPECT_EQ(hl_bit_save(&b, "soft.tga", nullptr, HL_BIT_SOFTWARE), 1);
    EXPECT_EQ(g_saved_name, "");
    EXPECT_EQ(velmo_read_file("soft.tga").size(), 18u + 48u);
    hl_bit_free(&b);
}

TEST_F(Save, NetpbmReadsTheFilesBack) {
    // Every depth the writer knows, read by an independent reader.
    std::vector<uint8_t> colours;
    for (int i = 0; i < 256; i++)
        colours.insert(colours.end(), {(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(i * 7)});
    HL_PALETTE *pal = bmp_palette(colours);
    struct Case {
        const char *file;
        int bpp, w, h;
        const char *tool;
    };
    const Case cases[] = {
        {"n8.pcx", 8, 37, 5, "pcxtoppm"},  {"n4.pcx", 4, 13, 3, "pcxtoppm"},
        {"n24.tga", 24, 9, 4, "tgatoppm"}, {"n32.tga", 32, 6, 3, "tgatoppm"},
        {"n16.tga", 16, 5, 4, "tgatoppm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const int bytes = c.bpp == 4 ? (c.w + 1) / 2 * c.h
                                     : c.w * c.h *
                                           (c.bpp == 8    ? 1
                                            : c.bpp == 16 ? 2
                                                          : c.bpp / 8);
        std::vector<uint8_t> px = bmp_noise(bytes, c.bpp);
        for (size_t i = 0; i < px.size() / 2; i++)
            px[i] = px[0]; // runs as well as single bytes
        HL_BITMAP b = bmp_make(c.bpp, c.w, c.h, px);
        if (c.bpp <= 8) {
            b.palette = pal;
            pal->refs++;
        }
        ASSERT_EQ(hl_bit_save(&b, c.file, nullptr, 0), 1);
        ASSERT_EQ(img_run(std::string(c.tool) + " " + c.file + " > back.ppm 2>/dev/null"), 0);
        const ImgPnm back = img_pnm_read(velmo_read_file("back.ppm"));
        ASSERT_EQ(back.width, c.w);
        ASSERT_EQ(back.height, c.h);
        std::vector<uint8_t> want;
        if (c.bpp == 16) {
            // 5-6-5 pixels: netpbm gives the 5-bit samples of the written words.
            for (int i = 0; i < c.w * c.h; i++) {
                const uint32_t p = px[2 * i] | (px[2 * i + 1] << 8);
                want.insert(want.end(),
                            {(uint8_t)(p >> 11), (uint8_t)((p >> 6) & 31), (uint8_t)(p & 31)});
            }
        } else {
            want = img_rgb(b);
        }
        EXPECT_EQ(back.samples, want);
        hl_bit_free(&b);
    }
    hl_pal_free(pal);
}

} // namespace
