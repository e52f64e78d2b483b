// The pack's fonts: each font's glyph sheet loads and holds its rows, and every character of
// every text that a font prints is in that font, in the font's encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "hl_bitmap.h"
#include "hl_image.h"
#include "pack_support.h"

namespace {

const char *TEXTS = "data\\texts.txt";

// What a font can print. The codes are Unicode code points for version 2 and plain byte values
// otherwise, so a text must be split by the same version before it is looked up.
struct FontChars {
    int version = 0, width = 0, height = 0;
    std::set<uint32_t> codes;
};

// The characters a .fnt defines, read from its rows (Version 2: UTF-8, else bytes).
FontChars font_chars(const std::string &fnt) {
    FontChars f;
    f.version = pack_int(fnt, "Font Properties", "Version", 1);
    f.width = pack_int(fnt, "Font Properties", "Width");
    f.height = pack_int(fnt, "Font Properties", "Height");
    std::string folder = fnt.substr(0, fnt.rfind('\\') + 1);
    int files = pack_int(fnt, "Font Properties", "NumFiles");
    for (int i = 1; i <= files; i++) {
        char section[32];
        // Version 2 numbers its sections with six digits, as in File000001, and the others with
        // three, as in File001.
        std::snprintf(section, sizeof section, f.version == 2 ? "File%06d" : "File%03d", i);
        std::string picture = folder + pack_key(fnt, section, "Name");
        HL_BITMAP b{};
        EXPECT_EQ(hl_bit_load(&b, picture.c_str(), 1), 1) << picture;
        int lines = pack_int(fnt, section, "NumLines");
        // Every row takes one glyph height, so a sheet with 4 lines of height 32 must be at least
        // 128 pixels tall.
        EXPECT_GE(b.height, lines * f.height) << picture;
        for (int n = 1; n <= lines; n++) {
            char key[16];
            std::snprintf(key, sizeof key, "Line%03d", n);
            std::string row = pack_key(fnt, section, key);
            std::vector<uint32_t> codes;
            if (f.version == 2)
                EXPECT_TRUE(utf8_codes(row, &codes)) << fnt << " " << key;
            else
                for (unsigned char c : row)
                    codes.push_back(c);
            // The width is counted in characters, not bytes: in a version 2 font a two-byte
            // character still takes one cell.
            EXPECT_GE(b.width, (int)codes.size() * f.width) << fnt << " " << key;
            // The set is shared by all sheets of the font, so a character repeated on another
            // sheet is reported too.
            for (uint32_t c : codes)
                EXPECT_TRUE(f.codes.insert(c).second) << fnt << ": character " << c << " defined twice";
        }
        hl_bit_free(&b);
    }
    // Added after the sheets are read, so a row that itself holds a space does not count as a
    // duplicate.
    f.codes.insert(32); // the reader adds the space
    return f;
}

// Splits the text by the font's version and reports each character the font lacks. A text that is
// not UTF-8 ends only this call, and the caller goes on with the next one.
void expect_printable(const FontChars &f, const std::string &text, const std::string &where) {
    std::vector<uint32_t> codes;
    if (f.version == 2) {
        ASSERT_TRUE(utf8_codes(text, &codes)) << where << ": not UTF-8: " << text;
    } else {
        for (unsigned char c : text)
            codes.push_back(c);
    }
    for (uint32_t c : codes)
        EXPECT_TRUE(f.codes.count(c)) << where << ": character U+" << std::hex << c << " of \"" << text
                                      << "\" is not in the font";
}

class PackFonts : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no read is tried without the
    // modules.
    void SetUp() override { ASSERT_TRUE(pack_start()) << "the pack is not built"; }
};

TEST_F(PackFonts, EveryTextIsInItsFont) {
    FontChars main = font_chars(pack_key(TEXTS, "Application", "FNTFile"));
    ASSERT_TRUE(main.codes.count('*')) << "the menu cursor is the main font's '*'";
    FontChars title = font_chars("font\\langfont32.fnt");
    FontChars names = font_chars("font\\langfont64.fnt");
    FontChars highlighted = font_chars("font\\langfont_highlighted.fnt");
    expect_printable(title, "Select a Language:", "language screen");
    std::string lng = pack_key(TEXTS, "Application", "LNGFile");
    for (int i = 1; i <= 3; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "Language_%02d", i);
        std::string name = pack_key(lng, pack_key(lng, "Languages", key), "Name");
        // At most 19 characters, which leaves one byte for the terminator.
        EXPECT_LT(name.size(), 20u) << "the language screen keeps a name in 20 bytes";
        expect_printable(names, name, lng);
        expect_printable(highlighted, name, lng);
    }
    for (const std::string &ab : pack_languages()) {
        // Every value of the menu, messages and credits files is printed with the main font.
        for (auto [section, key] : {std::pair{"Menus", "Menu_"}, {"Messages", "Messages_"}, {"Messages", "Credits_"}}) {
            // The abbreviation completes the key, so each language names its own three files.
            std::string file = pack_key(TEXTS, section, key + ab);
            std::string bytes = pack_bytes(file);
            size_t at = 0;
            // The raw bytes are walked instead of asking for known keys, so a line is checked
            // whatever its section or number.
            while (at < bytes.size()) {
                size_t end = bytes.find("\r\n", at);
                // On a last line without CRLF, end is npos and substr stops at the end of the text
                // by itself.
                std::string line = bytes.substr(at, end - at);
                at = end == std::string::npos ? bytes.size() : end + 2;
                size_t eq = line.find('=');
                if (line.empty() || line[0] == '[' || eq == std::string::npos)
                    continue;
                std::string k = line.substr(0, eq);
                // Matches any key beginning with "Line", but only the exact names "Text" and
                // "Format"; other keys are passed over.
                if (k.rfind("Line", 0) == 0 || k == "Text" || k == "Format")
                    expect_printable(main, line.substr(eq + 1), file + " " + k);
            }
        }
        std::string help = pack_key(TEXTS, "Help", "Help_" + ab);
        // The help file names its own font, which can differ from one language to another.
        FontChars help_font = font_chars(pack_key(help, "Help", "Font"));
        std::string bytes = pack_bytes(help);
        size_t at = bytes.find("[Text]");
        // The CRLF in the search ties the key to the start of a line. If "[Text]" was not found,
        // at is already npos and the loop does not run.
        while ((at = bytes.find("\r\nText=", at)) != std::string::npos) {
            size_t end = bytes.find("\r\n", at + 2);
            // The 7 skips CRLF and "Text=", 2 + 5 characters.
            expect_printable(help_font, bytes.substr(at + 7, end - at - 7), help);
            // Stays on the CRLF that ends this line, because the same CRLF must open the next
            // match; stepping past it would miss every second of several successive Text lines.
            at = end;
        }
    }
}

} // namespace
