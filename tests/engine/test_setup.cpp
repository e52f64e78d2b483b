// Engine set-up: allocation, the editor font, the transparency tables, the PCX reader, the
// sound hook and the fatal-error path.
#include <cstring>

#include "engine_fixture.h"
#include "hl_mem.h"

namespace {

// A failed open ends this helper but not the calling test, since ASSERT_NE returns from the
// function it stands in.
void write_file(const char *name, const std::vector<uint8_t> &bytes) {
    HL_FILE *f = hl_io_fopen(name, "wb");
    ASSERT_NE(nullptr, f);
    if (!bytes.empty())
        hl_io_fwrite(bytes.data(), 1, int32_t(bytes.size()), f);
    hl_io_fclose(f);
}

TEST_F(Engine, AllocationIsZeroedAndNamed) {
    uint8_t *p = static_cast<uint8_t *>(engine_alloc(64, "cua in init 3d engine"));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(0, p[i]);
    EXPECT_STREQ("cua in init 3d engine", hl_mem_name_get(p));
    engine_free(p);
    // A null pointer is reported in a box and execution goes on. Finding just one message also
    // shows that the valid free before it reported nothing.
    engine_free(nullptr);
    EXPECT_EQ(std::vector<std::string>{"Error: Error: Trying to free a NULL pointer"}, boxes());
}

TEST_F(Engine, EditorFontShortFileReadsAsLitPixels) {
    std::vector<uint8_t> font(1000);
    // The mask keeps the file's bytes at 31 or less, so the 0xFF expected from index 1000 on
    // cannot come from the file.
    for (size_t i = 0; i < font.size(); i++)
        font[i] = uint8_t(i & 0x1F);
    write_file("font.dat", font);
    load_editor_font("font.dat");
    ASSERT_NE(nullptr, editor_font);
    EXPECT_EQ(font[999], editor_font[999]);
    EXPECT_EQ(0xFF, editor_font[1000]);
    EXPECT_EQ(0xFF, editor_font[1791]);
    // Lowercase letters, capitals and digits follow one another, so '9' is 26 + 26 + 9 = 61. '#'
    // gives 0, the same index as 'a'.
    EXPECT_EQ(26, editor_font_table['A']);
    EXPECT_EQ(0, editor_font_table['a']);
    EXPECT_EQ(61, editor_font_table['9']);
    EXPECT_EQ(66, editor_font_table[0xA8]);
    EXPECT_EQ(82, editor_font_table['/']);
    EXPECT_EQ(0, editor_font_table['#']);
    free_editor_font();
    EXPECT_EQ(nullptr, editor_font);
    // The missing file ends the process with code 1, so gtest runs the call in a child process.
    EXPECT_EXIT(load_editor_font("missing.dat"), ::testing::ExitedWithCode(1), "");
}

TEST_F(Engine, TransparencyTablesSetTheLightBaseFromTheFifth) {
    // 0x80 and 0xFF are negative as signed bytes and yield no tables, yet the read succeeds.
    struct Case {
        uint8_t count;
        int tables;
        bool light;
    } cases[] = {{4, 4, false}, {5, 5, true}, {22, 22, true}, {0x80, 0, false}, {0xFF, 0, false}};
    for (const Case &c : cases) {
        // Without this, the light base and notification count of an earlier case would carry over
        // into the next.
        engine_reset();
        std::vector<uint8_t> file(1, c.count);
        // 65546 sevens follow the count byte: table 0 takes 65536 and table 1 gets the last 10, at
        // indices 0 to 9.
        file.resize(1 + 65536 + 10, 7); // the first table and a little of the second
        char fatal[300] = "";
        ASSERT_EQ(1, engine_transparency_read(file.data(), file.size(), "data\\transp.tab", fatal,
                                              sizeof fatal))
            << fatal;
        EXPECT_EQ(c.tables, transparency_count) << int(c.count);
        EXPECT_EQ(c.light ? ENGINE_LIGHT_BASE : 0, engine_state.light_base);
        EXPECT_EQ(c.light ? ENGINE_LIGHT_BASE + 3840 : 0, engine_state.light_white);
        EXPECT_EQ(c.light ? 1 : 0, engine_notify_count());
        if (c.tables >= 2) {
            EXPECT_EQ(7, transparency_tables[1][9]);
            EXPECT_EQ(0, transparency_tables[1][10]); // past the end of the file
        }
    }
    std::vector<uint8_t> too_many{23};
    char fatal[300] = "";
    EXPECT_EQ(0, engine_transparency_read(too_many.data(), too_many.size(), "data\\transp.tab",
                                          fatal, sizeof fatal));
    EXPECT_STREQ("Too many transparency tables (23) in data\\transp.tab, at most 22", fatal);
    EXPECT_EQ(0, transparency_count);
}

// A PCX header of w x h with bytes per line bpl, then the given line bytes.
std::vector<uint8_t> pcx(int xmax, int ymax, int bpl, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> f(128);
    f[0] = 10;
    // The header stores the last column and row, low byte first, so 2 and 1 mean 3 x 2 pixels, and
    // -1 becomes 0xFFFF.
    f[8] = uint8_t(xmax);
    f[9] = uint8_t(xmax >> 8);
    f[10] = uint8_t(ymax);
    f[11] = uint8_t(ymax >> 8);
    f[66] = uint8_t(bpl);
    f[67] = uint8_t(bpl >> 8);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

TEST_F(Engine, PcxLinesRunLengthDecodedWithTheColourOffset) {
    // 3 x 2, 4 bytes a line: a run of 5 of colour 5 cut at the line's end; then a pixel 7, a
    // run of 0 (nothing), a pixel 9 and a run of 2 of colour 0xC1.
    const std::vector<uint8_t> file =
        pcx(2, 1, 4, {0xC5, 0x05, 0x07, 0xC0, 0x11, 0x09, 0xC2, 0xC1, 0x03});
    Engine_Pcx_Image img{};
    char fatal[300] = "";
    ASSERT_EQ(1, engine_pcx_read(file.data(), file.size(), "a.pcx", 256, 0, 16, &img, fatal,
                                 sizeof fatal))
        << fatal;
    EXPECT_EQ(3, img.width);
    EXPECT_EQ(2, img.height);
    const std::vector<uint8_t> got(img.pixels, img.pixels + 6);
    // The first 3 bytes of each line, each + 16.
    EXPECT_EQ((std::vector<uint8_t>{21, 21, 21, 23, 25, 0xD1}), got);
    // The caller owns the decoded pixels and releases them with engine_free.
    engine_free(img.pixels);
}

TEST_F(Engine, PcxHeadersAreChecked) {
    struct Case {
        std::vector<uint8_t> bytes;
    } cases[] = {{pcx(3, 0, 2, {})}, {pcx(-1, 0, 4, {})}, {pcx(0, -1, 4, {})},
                 {std::vector<uint8_t>(100, 0)}};
    // In order: 2 bytes per line for 4 pixels, a last column of -1, a last row of -1, and a file
    // shorter than the 128-byte header.
    for (const Case &c : cases) {
        Engine_Pcx_Image img{};
        char fatal[300] = "";
        EXPECT_EQ(0, engine_pcx_read(c.bytes.data(), c.bytes.size(), "bad.pcx", 256, 0, 0, &img,
                                     fatal, sizeof fatal));
        EXPECT_STREQ("Wrong header in the file bad.pcx\n", fatal);
        EXPECT_EQ(nullptr, img.pixels);
    }
}

// At namespace scope because the hook lambda captures nothing and so cannot write to a local
// variable.
int g_sound = 0;

TEST_F(Engine, SoundGoesThroughTheGamesHook) {
    engine_play_sound(3); // no hook: nothing
    engine_play_sound_hook_set([](int n) { g_sound = n; });
    engine_play_sound(7);
    EXPECT_EQ(7, g_sound);
}

TEST_F(Engine, EngineStartSetsItsSettings) {
    // Both values differ from the start settings, so the checks show that init_3d_engine
    // overwrites them; a caller must set its own pitch and fog afterwards.
    engine_state.fog_start = 3;
    engine_state.pitch_percent = -80;
    init_3d_engine();
    EXPECT_EQ(8, engine_state.fog_start);
    EXPECT_EQ(0, engine_state.pitch_percent);
    EXPECT_NE(nullptr, cua);
    EXPECT_EQ(236, text_3d_glyphs[' ']);
    deinit_3d_engine();
    EXPECT_EQ(nullptr, cua);
    EXPECT_EQ(nullptr, row_length_table);
}

} // namespace
