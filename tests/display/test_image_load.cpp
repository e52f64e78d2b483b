// Loading by extension: which reader a name goes to, the debug names of the pixel block, and the
// PCX and TGA readers' from-memory entries beside their file layer.
#include "img_support.h"

#include "hl_dsp_data.h"
#include "hl_image.h"
#include "hl_mem.h"

#include <cstring>

namespace {

// Loads pictures through hl_bit_load and hl_bit_load_dbg, then sets the PCX and TGA memory readers
// against their file readers. The usual path is to take fixture bytes, write them under a chosen
// name with img_put, load them into an HL_BITMAP, compare, and release the bitmap with
// hl_bit_free. The file name alone picks the reader, so the same bytes can be offered under
// fitting and unfitting names. Messages shown to the user collect in bmp_boxes, and an empty list
// at the end means that the refusals along the way were silent.
class Load : public ImgTest {};

TEST_F(Load, TheExtensionChoosesTheReader) {
    const std::string pcx = img_fixture_bytes("pcx_1x8.pcx");
    const std::string tga = img_fixture_bytes("tga_2_24_td.tga");
    const std::string jpg = img_fixture_bytes("jpeg_odd_420.jpg");
    struct Case {
        const char *name;
        // Points at one of the strings above, which outlive the table; several names share the
        // same bytes so that only the name differs between them.
        const std::string *bytes;
        int ok, bpp;
    };
    const Case cases[] = {
        {"a.pcx", &pcx, 1, 8},
        {"b.PCC", &pcx, 1, 8},
        {"c.tga", &tga, 1, 24},
        {"d.jpeg", &jpg, 1, 24},
        {"e.JPE", &jpg, 1, 24},
        {"f.jpg", &jpg, 1, 24},
        {"g.gif", &pcx, 0, 0},
        {"noext", &tga, 0, 0},
        // The first test that finds its text anywhere in the name decides.
        {"h.pcx.png", &pcx, 1, 8},
        {"i.tga.jpg", &tga, 1, 24},
        // To the PNG reader, which refuses a TGA.
        {"j.png", &tga, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        img_put(c.name, *c.bytes);
        HL_BITMAP b;
        // A refused load is expected to leave bpp at 0, so the structure starts zeroed and
        // hl_bit_free gets null pointers in that case.
        std::memset(&b, 0, sizeof b);
        ASSERT_EQ(hl_bit_load(&b, c.name, 0), c.ok);
        EXPECT_EQ(b.bpp, c.bpp);
        hl_bit_free(&b);
    }
    // Neither an unknown extension nor a reader that rejects the bytes puts up a message.
    EXPECT_TRUE(bmp_boxes().empty());
}

// The limit counts the whole name with its extension: 251 + 4 = 255 characters still load, 252 + 4
// = 256 give 0.
TEST_F(Load, PathsPast255CharactersAreRefused) {
    HL_BITMAP b;
    std::memset(&b, 0, sizeof b);
    const std::string fits = std::string(251, 'p') + ".tga";
    img_put(fits, img_fixture_bytes("tga_2_24_td.tga"));
    ASSERT_EQ(hl_bit_load(&b, fits.c_str(), 0), 1);
    hl_bit_free(&b);
    const std::string longer = std::string(252, 'p') + ".tga";
    EXPECT_EQ(hl_bit_load(&b, longer.c_str(), 0), 0);
}

TEST_F(Load, PixelBlocksAreNamedAfterTheFile) {
    img_put("named.tga", img_fixture_bytes("tga_2_24_td.tga"));
    HL_BITMAP b;
    // The debug entry takes the caller's source file and line; both the picture's name and the
    // caller's file must show up in the name of the pixel block.
    ASSERT_EQ(hl_bit_load_dbg("caller.cpp", 12, &b, "named.tga", 0), 1);
    const char *name = hl_mem_name_get(b.pixels);
    // Checked with ASSERT because strstr must not be given a null pointer. The name is read before
    // hl_bit_free releases the block it belongs to.
    ASSERT_NE(name, nullptr);
    EXPECT_NE(std::strstr(name, "named.tga"), nullptr) << name;
    EXPECT_NE(std::strstr(name, "caller.cpp"), nullptr) << name;
    hl_bit_free(&b);

    // The readers name the pixels and the palette after the path while debugging.
    hl_dsp_data()->debug = 1;
    img_put("named.pcx", img_fixture_bytes("pcx_1x8.pcx"));
    // The palette flag is needed here, since the palette block's name is checked as well as that
    // of the pixels.
    ASSERT_EQ(hl_bit_load(&b, "named.pcx", HL_BIT_LOAD_PALETTE), 1);
    ASSERT_NE(hl_mem_name_get(b.pixels), nullptr);
    EXPECT_STREQ(hl_mem_name_get(b.pixels), "named.pcx");
    ASSERT_NE(hl_mem_name_get(b.palette), nullptr);
    // Compares the 9 characters of "named.pcx" and no more, so the palette's name may carry
    // something after the path, while the pixel name above must match exactly.
    EXPECT_EQ(std::strncmp(hl_mem_name_get(b.palette), "named.pcx", 9), 0);
    hl_bit_free(&b);
}

// The from-memory entries give what the file readers give, for whole and cut files alike.
TEST_F(Load, MemoryEntriesMatchTheFileReaders) {
    using FileLoader = int (*)(HL_BITMAP *, const char *, int);
    using MemoryLoader = int (*)(HL_BITMAP *, const uint8_t *, size_t, int, const char *);
    struct Case {
        const char *fixture;
        FileLoader file;
        MemoryLoader memory;
    };
    const Case cases[] = {
        {"pcx_1x8.pcx", hl_bit_load_pcx, hl_bit_load_pcx_memory},
        {"pcx_3x8.pcx", hl_bit_load_pcx, hl_bit_load_pcx_memory},
        {"pcx_4x1.pcx", hl_bit_load_pcx, hl_bit_load_pcx_memory},
        {"tga_1_15_id.tga", hl_bit_load_tga, hl_bit_load_tga_memory},
        {"tga_2_24_bu.tga", hl_bit_load_tga, hl_bit_load_tga_memory},
        {"tga_2_32_td.tga", hl_bit_load_tga, hl_bit_load_tga_memory},
        {"tga_10_16_bu.tga", hl_bit_load_tga, hl_bit_load_tga_memory},
    };
    for (const Case &c : cases) {
        const std::string whole = img_fixture_bytes(c.fixture);
        // Whole, cut inside the pixels (a partial last row included), and cut in the header.
        for (size_t n : {whole.size(), whole.size() - 1, whole.size() / 2 + 1, size_t(17)}) {
            SCOPED_TRACE(std::string(c.fixture) + " cut to " + std::to_string(n));
            // A cut to 17 bytes ends inside both headers: a TGA header takes 18 bytes and a PCX
            // header 128.
            const std::string bytes = whole.substr(0, n);
            img_put("cut.img", bytes);
            // Left unset on purpose of the comparison below: width, height, bpp and the palette
            // pointer are read even after a refusal, so both readers have to fill them on failure
            // too.
            HL_BITMAP from_file, from_memory;
            const int ok = c.file(&from_file, "cut.img", HL_BIT_LOAD_PALETTE);
            // The file reader's result is the expected value, so a cut that one entry accepts must
            // be accepted by the other. The name may be null.
            ASSERT_EQ(c.memory(&from_memory, reinterpret_cast<const uint8_t *>(bytes.data()),
                               bytes.size(), HL_BIT_LOAD_PALETTE, nullptr),
                      ok);
            EXPECT_EQ(from_memory.width, from_file.width);
            EXPECT_EQ(from_memory.height, from_file.height);
            EXPECT_EQ(from_memory.bpp, from_file.bpp);
            // Compares presence, not addresses, because the two bitmaps hold separate palettes.
            EXPECT_EQ(from_memory.palette != nullptr, from_file.palette != nullptr);
            if (ok) {
                EXPECT_EQ(bmp_bytes(from_memory), bmp_bytes(from_file));
                if (from_file.palette) {
                    EXPECT_EQ(img_rgb(from_memory), img_rgb(from_file));
                }
            }
            // Released after failures as well, which relies on a refused load leaving the bitmap
            // in a state that hl_bit_free accepts.
            hl_bit_free(&from_file);
            hl_bit_free(&from_memory);
        }
    }
    EXPECT_TRUE(bmp_boxes().empty());
}

TEST_F(Load, MemoryEntriesRefuseNothingQuietlyAndNameWhatTheyCannotRead) {
    HL_BITMAP b;
    // With 0xAB in every byte the pixel pointer starts out non-null, so the null found afterwards
    // must have been written by the reader.
    std::memset(&b, 0xAB, sizeof b);
    EXPECT_EQ(hl_bit_load_pcx_memory(&b, nullptr, 0, 0, "none.pcx"), 0);
    EXPECT_EQ(b.pixels, nullptr);
    std::memset(&b, 0xAB, sizeof b);
    EXPECT_EQ(hl_bit_load_tga_memory(&b, nullptr, 0, 0, "none.tga"), 0);
    EXPECT_EQ(b.pixels, nullptr);
    // A null bitmap is allowed together with null data: the call gives 0 and has nothing to clear.
    EXPECT_EQ(hl_bit_load_pcx_memory(nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_TRUE(bmp_boxes().empty());

    // The message shows the name the caller gave.
    std::string odd = img_fixture_bytes("pcx_1x8.pcx");
    // Byte 65 of a PCX header is the number of colour planes.
    odd[65] = 2; // two planes of 8 bits
    EXPECT_EQ(hl_bit_load_pcx_memory(&b, reinterpret_cast<const uint8_t *>(odd.data()), odd.size(),
                                     0, "in memory"),
              0);
    EXPECT_EQ(b.pixels, nullptr);
    // The list was empty just before, so this one entry comes from the call above, and its wording
    // is compared in full.
    EXPECT_EQ(bmp_boxes(),
              std::vector<std::string>{"PCX format not supported yet. (File in memory)"});
}

} // namespace
