// Every kind of file in the pack read by the program's own reader: fonts, menus, the language
// table, the playlist, animations, WAV effects, S3M modules, and the boards with their maps,
// the editor font and the blend tables through the cell engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "doz_alloc.h"
#include "doz_song.h"
#include "engine_level.h"
#include "engine_objects.h"
#include "engine_setup.h"
#include "hl_anim.h"
#include "hl_bitmap.h"
#include "hl_image.h"
#include "hl_demos.h"
#include "hl_dsp_language.h"
#include "hl_font.h"
#include "hl_menu.h"
#include "hl_snd.h"
#include "pack_support.h"

namespace {

// The index of the pack: the tests look up the names of fonts, menus, messages and lists here
// instead of spelling most of them out.
const char *TEXTS = "data\\texts.txt";

// SetUp runs before each test, but the font and menu readers keep their set-up for the whole
// process, so they are initialised only by the first test that finds the pack.
class PackReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pack_start()) << "the pack is not built";
        static bool started = false;
        if (!started) {
            // Static, so that the addresses passed to the init calls stay valid in the tests that
            // run later.
            static HL_MODULE_CONFIG font_config{0};
            static HL_MENU_CONFIG menu_config{0, 640, 480};
            hl_font_init(&font_config);
            hl_menu_init(&menu_config);
            started = true;
        }
    }
};

// Splits at CR LF and drops the line ends. Blank lines inside the text are kept as empty strings,
// but a final CR LF adds no extra line: "a", CR LF, CR LF, "b", CR LF gives "a", "" and "b".
std::vector<std::string> lines_of(const std::string &bytes) {
    std::vector<std::string> out;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos)
            end = bytes.size();
        out.push_back(bytes.substr(at, end - at));
        // When the last line has no end, this steps past the size, which is what stops the loop.
        at = end + 2;
    }
    return out;
}

// 1 when every character of the text has a glyph of its own in the loaded font.
void expect_glyphs(HL_FONT &font, const std::string &text, const std::string &where) {
    std::vector<uint32_t> codes;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next text.
    ASSERT_TRUE(utf8_codes(text, &codes)) << where;
    for (uint32_t c : codes) {
        // The blank needs no glyph, so a font without one still passes.
        if (c == 32)
            continue;
        // Positions count from 1, so anything below 1 means not found and the glyph itself is at i
        // - 1. Its code is compared as well, so a slot that belongs to another character does not
        // pass.
        int32_t i = hl_font_char_find(&font, (int32_t)c);
        ASSERT_GT(i, 0) << where;
        EXPECT_EQ((uint32_t)font.chars[i - 1].code, c) << where << ": U+" << std::hex << c << " in \"" << text << "\"";
    }
}

TEST_F(PackReaders, FontsLoadAndHoldEveryCharacterTheirTextsUse) {
    struct {
        const char *file;
        int flags;
    } fonts[] = {{"font\\main.fnt", 3}, {"font\\help.fnt", 3}, {"font\\langfont32.fnt", 0},
                 {"font\\langfont64.fnt", 0}, {"font\\langfont_highlighted.fnt", 0}};
    for (auto &f : fonts) {
        HL_FONT font{};
        hl_error_code = 0;
        ASSERT_EQ(hl_font_load(&font, f.file, f.flags), 1) << f.file;
        EXPECT_EQ(font.version, 2u) << f.file;
        EXPECT_GT(font.count, 180) << f.file;
        // Only this font is held against the menus, messages and credits; the help font and the
        // language fonts are checked further down against their own texts.
        if (std::string(f.file) == "font\\main.fnt") {
            HL_RECT cell;
            EXPECT_NE(hl_font_char_frame(&font, '*', 1, &cell, nullptr, nullptr), nullptr);
            for (const std::string &ab : pack_languages())
                for (const char *key : {"Menu_", "Messages_", "Credits_"}) {
                    // Three letters are compared because "Menu_" and "Messages_" both start with
                    // "Me". Credits_ keys are in the Messages section too, so everything but Menu_
                    // goes there.
                    std::string file = pack_key(TEXTS, key[0] == 'M' && key[1] == 'e' && key[2] == 'n' ? "Menus" : "Messages",
                                                key + ab);
                    for (const std::string &line : lines_of(pack_bytes(file))) {
                        size_t eq = line.find('=');
                        // Section headers and lines without a key hold no text to print. The find
                        // has already succeeded when line[0] is read, so the line is not empty.
                        if (eq == std::string::npos || line[0] == '[')
                            continue;
                        std::string k = line.substr(0, eq);
                        // Only keys whose values are shown count. The rfind from 0 is a prefix
                        // test: Line_01 and Line_01_02 match, NumLines does not. A Format is
                        // checked as written, so its '%' and conversion letters need glyphs as
                        // well.
                        if (k.rfind("Line", 0) == 0 || k == "Text" || k == "Format")
                            expect_glyphs(font, line.substr(eq + 1), file);
                    }
                }
        }
        if (std::string(f.file) == "font\\help.fnt")
            for (const std::string &ab : pack_languages()) {
                std::string file = pack_key(TEXTS, "Help", "Help_" + ab);
                for (const std::string &line : lines_of(pack_bytes(file)))
                    if (line.rfind("Text=", 0) == 0)
                        expect_glyphs(font, line.substr(5), file);
            }
        // These fonts only have to print the language screen. The names carry letters outside
        // ASCII, so they also prove that multi-byte UTF-8 text finds its glyphs.
        if (std::string(f.file).find("langfont") != std::string::npos) {
            expect_glyphs(font, "Select a Language:", f.file);
            for (const char *name : {"English", "Français", "Español"})
                expect_glyphs(font, name, f.file);
        }
        hl_font_free(&font);
    }
}

TEST_F(PackReaders, MenusLoadForEveryLanguage) {
    HL_FONT font{};
    // The menus are loaded with this font, so it is loaded before the first of them and freed
    // after the last.
    ASSERT_EQ(hl_font_load(&font, pack_key(TEXTS, "Application", "FNTFile").c_str(), 3), 1);
    const char *names[9] = {"Main Menu", "Game Setup", "Options", "Quit", "High-Scores",
                            "Quit Game", "Select Board", "Select Level", "Help"};
    for (const std::string &ab : pack_languages()) {
        std::string file = pack_key(TEXTS, "Menus", "Menu_" + ab);
        for (const char *name : names) {
            HL_MENU menu{};
            ASSERT_EQ(hl_menu_load(&menu, file.c_str(), name, nullptr, nullptr, &font, 0), 1) << file << " " << name;
            // An EXPECT rather than an ASSERT, so that every missing line of the menu is reported;
            // the loop below then has to step over the null ones.
            for (int i = 0; i < menu.line_count; i++)
                EXPECT_NE(menu.lines[i], nullptr) << file << " [" << name << "] line " << i + 1;
            // Every line has a row of its own that a font can print into.
            for (int i = 0; i < menu.line_count; i++) {
                if (!menu.lines[i])
                    continue;
                for (int k = 0; k < menu.lines[i]->option_count; k++)
                    if (menu.lines[i]->texts[k]) {
                        EXPECT_GT(menu.lines[i]->texts[k]->rect.h, 10) << file << " [" << name << "] line " << i + 1;
                        EXPECT_GT(menu.lines[i]->texts[k]->rect.w, 0) << file << " [" << name << "] line " << i + 1;
                    }
            }
            hl_menu_free(&menu);
        }
    }
    hl_font_free(&font);
}

TEST_F(PackReaders, LanguageTableAndPlaylist) {
    HL_LANGUAGES *table = hl_dsp_languages_load(pack_key(TEXTS, "Application", "LNGFile").c_str());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 3);
    EXPECT_TRUE(table->multi_languages);
    for (int i = 0; i < table->count; i++) {
        ASSERT_NE(table->entries[i], nullptr);
        EXPECT_NE(table->entries[i]->Abbreviation, nullptr);
        EXPECT_NE(table->entries[i]->Fullscreen, nullptr);
        EXPECT_NE(table->entries[i]->Window, nullptr);
        // Numbers follow the order of the table and start at 1: entry 0 has Number 1.
        EXPECT_EQ(table->entries[i]->Number, i + 1);
        // The language screen's flag of each language.
        HL_BITMAP flag{};
        // The abbreviation is part of the flag's file name, so a new language in the table needs a
        // picture named after it, 56 by 33 pixels.
        std::string name = std::string("gfx\\lngflags\\flag_") + table->entries[i]->Abbreviation + ".png";
        EXPECT_EQ(hl_bit_load(&flag, name.c_str(), 1), 1) << name;
        EXPECT_EQ(flag.width, 56);
        EXPECT_EQ(flag.height, 33);
        hl_bit_free(&flag);
    }
    hl_dsp_languages_free(table);

    static HL_DEMOS_CONFIG config{};
    hl_demos_init(&config);
    std::string file = pack_key(TEXTS, "Application", "DMOFile");
    HL_DEMOS *playlist = hl_demos_load(file.c_str(), "Demos");
    ASSERT_NE(playlist, nullptr);
    // The count in the file and the count the reader arrived at have to agree, so adding an item
    // without raising NumDemos changes nothing here.
    EXPECT_EQ(playlist->count, pack_int(file, "Demos", "NumDemos"));
    hl_demos_free(playlist);
}

TEST_F(PackReaders, AnimationsDecodeEveryFrame) {
    for (const char *name : {"anim\\intro.flc", "anim\\blocks.flc"}) {
        ANIM a{};
        ASSERT_EQ(anim_open(&a, name, 2), 1) << name;
        EXPECT_EQ(a.type, ANIM_FLC);
        EXPECT_EQ(a.width, 640);
        EXPECT_EQ(a.height, 480);
        ASSERT_GT(a.frame_count, 20);
        int decoded = 0;
        std::vector<uint8_t> first;
        for (int f = 0; f < a.frame_count; f++) {
            // Adds 1 for a decoded frame and 0 otherwise. A bad frame does not end the loop, so
            // the final comparison shows how many failed.
            decoded += anim_next_frame(&a, 1) == 1;
            if (f == 0)
                first.assign(a.pixels, a.pixels + a.frame_bytes);
        }
        EXPECT_EQ(decoded, a.frame_count) << name;
        EXPECT_TRUE(a.palette_changed) << name;
        // The frames move: the last differs from the first.
        EXPECT_NE(std::memcmp(first.data(), a.pixels, first.size()), 0) << name;
        anim_close(&a);
    }
}

TEST_F(PackReaders, EffectsAndMusicLoadThroughTheSoundReaders) {
    // A plain list with one file name per line and no sections or keys, so it is split directly.
    for (const std::string &name : lines_of(pack_bytes("data\\sndlist.txt"))) {
        std::string w = pack_bytes(name);
        HL_SND_WAVE wave{};
        int32_t offset = 0, bytes = 0;
        // Returns 0 on success and reports where the sample data lies within w. The byte count
        // checked next is that of the samples, not of the file.
        EXPECT_EQ(hl_snd_wav_parse((const uint8_t *)w.data(), (int32_t)w.size(), &wave, &offset, &bytes), 0) << name;
        EXPECT_GT(bytes, 1000) << name;
    }
    std::vector<std::string> pieces = {"music\\mainthm.s3m"};
    for (int i = 0; i < pack_int("data\\lvllist.txt", "Level", "num_of_levels", 0); i++) {
        std::string base = pack_key("data\\lvllist.txt", "Level", "level_" + std::to_string(i));
        pieces.push_back(pack_key(base + ".txt", "Music", "s3m_file"));
    }
    for (const std::string &name : pieces) {
        std::string image = pack_bytes(name);
        // Each song gets an allocation group of its own. The song is freed first, with the group
        // it was loaded into, and the group is deleted even when loading failed.
        ALLOC_GROUP *group = alloc_group_new();
        DOZ_SONG *song = s3m_load_memory((const uint8_t *)image.data(), image.size(), S3M_LOAD_MODE_HOST, group);
        EXPECT_NE(song, nullptr) << name;
        if (song) {
            EXPECT_EQ(song->instrument_count, 9u) << name;
            doz_song_free_in(song, group, 1);
        }
        alloc_group_delete(group);
    }
}

TEST_F(PackReaders, BoardsLoadThroughTheCellEngine) {
    // The engine comes up first, then the editor font and the blend tables, and only then the
    // levels. The end of the test takes them down in reverse order.
    init_3d_engine();
    load_editor_font("data\\font.dat");
    load_transparency_tables("data\\transp.tab");
    EXPECT_NE(engine_state.light_white, engine_state.light_base) << "five tables set the light base";
    int n = pack_int("data\\lvllist.txt", "Level", "num_of_levels", 0);
    // Without this, a missing or empty level list would let the loop run zero times and the test
    // pass.
    ASSERT_GE(n, 5);
    for (int i = 0; i < n; i++) {
        std::string base = pack_key("data\\lvllist.txt", "Level", "level_" + std::to_string(i));
        SCOPED_TRACE(base);
        // Returns 0 on success. The engine's level and state are global, so each board is released
        // with free_level before the next one is loaded.
        ASSERT_EQ(Load_Level((base + ".def").c_str(), (base + ".map").c_str(), 1), 0);
        // The arithmetic on block positions below has this 6 written into it, so a different cell
        // size would make it look at the wrong cells.
        EXPECT_EQ(engine_state.cell_size, 6);
        EXPECT_GE(engine_state.world_columns, 10);
        EXPECT_GE(engine_state.world_rows, 12);
        EXPECT_EQ(engine_level.world_rows, engine_state.world_rows);
        for (const char *a : {"anim_block_1", "anim_block_2", "anim_block_3", "anim_block_4", "anim_block_5",
                              "anim_block_6", "anim_bliz"})
            EXPECT_GE(find_sprite_animation(a), 0) << a;
        for (int s : {1, 10, 11, 12, 13, 14, 15})
            EXPECT_TRUE(engine_level.sprites[s].defined) << "sprite " << s;
        // The preview's place: P5, P6 and P7 of sprite 10.
        EXPECT_GT(engine_level.sprites[10].p[1], 0);
        EXPECT_GT(engine_level.sprites[10].p[2], 0);
        EXPECT_GT(engine_level.sprites[10].p[3], 0);
        // Plain and animated objects share one limit, so the two counts are added before the
        // comparison.
        EXPECT_LE(engine_level.object_count + engine_level.anim_object_count, 818);
        EXPECT_LE(engine_level.animated_count, 120);
        // The board's cells are floor under every block's place.
        for (int r = 0; r < 11; r++)
            for (int c = 0; c < 8; c++) {
                // Blocks are one cell apart, starting at 15 across and 9 down, and the division
                // rounds down. Column 0 gives 15 / 6 = 2 and column 7 gives 57 / 6 = 9; row 0
                // gives 1 and row 10 gives 69 / 6 = 11. That is why the world needs at least 10
                // columns and 12 rows.
                int col = (15 + 6 * c) / 6, row = (9 + 6 * r) / 6;
                // Cells are stored row by row, and tile 0 means that there is no floor.
                EXPECT_NE(engine_level.world[row * engine_state.world_columns + col].tile, 0) << r << "," << c;
            }
        free_level();
    }
    free_transparency_tables();
    free_editor_font();
    deinit_3d_engine();
}

} // namespace
