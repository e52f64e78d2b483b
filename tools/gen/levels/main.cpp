// velmo_gen_levels OUT MONO_BOLD.ttf: the binary files of the cell engine and the game:
//   data\levels\<board>.map   the world cells of each board (the tagged map format)
//   data\font.dat             the engine's 5 x 7 editor font, 224 glyphs of 7 rows
//   data\transp.tab           five blend tables of 65536 bytes
//   data\highscor.ori         the high-score table of a fresh installation
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "gen_out.h"
#include "map_writer.h"

namespace {

// The board of each level: world 12 columns x 14 rows; the playing field (8 x 11 cells) on
// columns 2-9 and rows 1-11, a raised rim around it, ground outside. `style` varies the rim.
MapWorld board_world(int style) {
    MapWorld w(14, 12, 6);
    for (int r = 0; r < w.rows; r++)
        for (int c = 0; c < w.columns; c++) {
            MapCell &cell = w.at(r, c);
            bool field = c >= 2 && c <= 9 && r >= 1 && r <= 11;
            bool rim = !field && c >= 1 && c <= 10 && r <= 12;
            if (field) {
                cell.tile = 1;
                cell.brightness = (int8_t)(((r + c) & 1) ? 15 : 13); // a faint checker shows the columns
            } else if (rim) {
                cell.tile = 2;
                int16_t h = (int16_t)(style == 2 ? 1 : style == 4 ? 3 : 2);
                for (int k = 0; k < 4; k++)
                    cell.up[k] = h;
                cell.brightness = 14;
            } else {
                cell.tile = 3;
                // The ground falls away gently from the board.
                int d = std::max(std::abs(c - 5) - 5, 0) + std::max(r - 12, 0);
                for (int k = 0; k < 4; k++)
                    cell.up[k] = (int16_t)(-d);
                cell.brightness = 11;
            }
        }
    return w;
}

// The editor font: the glyphs of a-z, A-Z, 0-9 and the marks the engine's character table
// names, rasterised into 5 x 7 cells. The file is 1792 bytes: the reader takes the 224 x 7
// glyph bytes from its start and the rest stays zero.
std::vector<uint8_t> editor_font(const char *ttf) {
    std::vector<uint8_t> out(1792, 0);
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, ttf, 0, &face))
        return {};
    std::vector<uint32_t> order;
    for (uint32_t c = 'a'; c <= 'z'; c++)
        order.push_back(c);
    for (uint32_t c = 'A'; c <= 'Z'; c++)
        order.push_back(c);
    for (uint32_t c = '0'; c <= '9'; c++)
        order.push_back(c);
    const uint32_t marks[] = {'.', ',', ';', ':', 0xBF, '?', 0xA1, '!', '(', ')', 0xF1,
                              0xD1, 0xE1, 0xE9, 0xED, 0xF3, 0xFA, '-', '$', '%', '/'};
    for (uint32_t c : marks)
        order.push_back(c);
    FT_Set_Pixel_Sizes(face, 0, 9);
    for (size_t g = 0; g < order.size(); g++) {
        if (FT_Load_Char(face, order[g], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME))
            continue;
        FT_GlyphSlot s = face->glyph;
        // Baseline at row 6 (the last row), glyph left-aligned in its 5 columns.
        for (unsigned y = 0; y < s->bitmap.rows; y++)
            for (unsigned x = 0; x < s->bitmap.width; x++) {
                bool on = s->bitmap.buffer[y * s->bitmap.pitch + x / 8] & (0x80 >> (x % 8));
                int row = 6 - s->bitmap_top + (int)y + 1, col = (int)x + std::max(0, s->bitmap_left);
                if (!on || row < 0 || row > 6 || col > 4)
                    continue;
                out[g * 7 + row] |= (uint8_t)(0x10 >> col);
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

// Blend tables over the 3-3-2 colour cube: table t mixes the colour of the high byte with the
// colour of the low byte at (t + 1) / 6 of the low one.
std::vector<uint8_t> transparency_tables() {
    const int n = 5;
    std::vector<uint8_t> out;
    out.push_back((uint8_t)n);
    for (int t = 0; t < n; t++) {
        double a = (t + 1) / 6.0;
        for (int i = 0; i < 65536; i++) {
            int x = i >> 8, y = i & 0xFF;
            int r = (int)std::lround(((x >> 5) & 7) * (1 - a) + ((y >> 5) & 7) * a);
            int g = (int)std::lround(((x >> 2) & 7) * (1 - a) + ((y >> 2) & 7) * a);
            int b = (int)std::lround((x & 3) * (1 - a) + (y & 3) * a);
            out.push_back((uint8_t)(r << 5 | g << 2 | b));
        }
    }
    return out;
}

std::vector<uint8_t> highscores() {
    const struct {
        const char *name;
        int32_t score;
    } table[5] = {{"VEL", 12000}, {"MOB", 8000}, {"ACE", 5000}, {"RUN", 3000}, {"JOY", 1500}};
    Bytes b;
    for (auto &e : table) {
        b.str(e.name);
        b.u8(0);
        b.u32((uint32_t)e.score);
    }
    return b.b;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmo_gen_levels OUT MONO_BOLD.ttf\n");
        return 2;
    }
    GenOut out(argv[1], "levels");
    const char *boards[5] = {"dusk", "reef", "dunes", "forest", "orbit"};
    for (int i = 0; i < 5; i++)
        out.write(std::string("data\\levels\\") + boards[i] + ".map", map_bytes(board_world(i), {}));
    std::vector<uint8_t> font = editor_font(argv[2]);
    if (font.size() != 1792) {
        std::fprintf(stderr, "cannot rasterise the editor font from %s\n", argv[2]);
        return 1;
    }
    out.write("data\\font.dat", font);
    out.write("data\\transp.tab", transparency_tables());
    out.write("data\\highscor.ori", highscores());
    return out.finish() ? 0 : 1;
}
