// velmo_gen_fonts OUT SANS.ttf SANS_BOLD.ttf: the bitmap fonts of the pack, rasterised with
// FreeType and written as .fnt files with their glyph sheets (32-bit PNG, the background fully
// transparent so that keyed copies leave it out). All fonts are Version 2: texts are UTF-8.
//
//   font\main.fnt                 menus and messages (proportional, with the '*' cursor)
//   font\help.fnt                 the help page (proportional)
//   font\langfont32.fnt           the language screen's title (fixed cells)
//   font\langfont64.fnt           the language names (fixed cells)
//   font\langfont_highlighted.fnt the highlighted name (fixed cells)
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gen_image.h"
#include "gen_out.h"

namespace {

// The characters of every font: printable ASCII, Latin-1 and the few typographic marks the
// French and Spanish texts use. The space is a cell of its own, fully transparent.
std::vector<uint32_t> charset() {
    std::vector<uint32_t> c;
    for (uint32_t i = 32; i < 127; i++)
        c.push_back(i);
    for (uint32_t i = 161; i < 256; i++)
        if (i != 173) // the soft hyphen has no glyph of its own
            c.push_back(i);
    for (uint32_t i : {0x152u, 0x153u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u, 0x20ACu})
        c.push_back(i);
    return c;
}

std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80)
        s += (char)c;
    else if (c < 0x800)
        s += (char)(0xC0 | c >> 6), s += (char)(0x80 | (c & 0x3F));
    else
        s += (char)(0xE0 | c >> 12), s += (char)(0x80 | ((c >> 6) & 0x3F)), s += (char)(0x80 | (c & 0x3F));
    return s;
}

struct Style {
    Rgba top, bottom;  // fill gradient
    Rgba outline;      // around the glyph
    double outline_px; // outline width
    double shadow_px;  // drop shadow offset (0: none)
    Rgba glow;         // a soft halo (alpha 0: none)
};

struct FontSpec {
    std::string member;  // font\xxx.fnt
    std::string sheet;   // picture name beside it
    std::string name;
    const char *face;    // which face: "sans" or "bold"
    int cell_w, cell_h;  // cell size
    int pixel_size;      // FreeType size
    bool centre;         // centre each glyph in its cell (fixed-cell fonts)
    Style style;
};

// Coverage of one glyph rendered into a cell-sized float map, baseline placed at `base`.
std::vector<double> render(FT_Face face, uint32_t code, int w, int h, int base, bool centre, int *advance) {
    std::vector<double> cov((size_t)w * h, 0.0);
    *advance = 0;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL))
        return cov;
    FT_GlyphSlot g = face->glyph;
    int x0 = centre ? (w - (int)g->bitmap.width) / 2 - g->bitmap_left : 3;
    *advance = (int)(g->advance.x >> 6);
    for (unsigned y = 0; y < g->bitmap.rows; y++)
        for (unsigned x = 0; x < g->bitmap.width; x++) {
            int px = x0 + g->bitmap_left + (int)x, py = base - g->bitmap_top + (int)y;
            if (px < 0 || py < 0 || px >= w || py >= h)
                continue;
            cov[(size_t)py * w + px] = g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0;
        }
    return cov;
}

// Dilates a coverage map by r pixels (max over a disc).
std::vector<double> dilate(const std::vector<double> &c, int w, int h, double r) {
    std::vector<double> out(c.size(), 0.0);
    int ir = (int)std::ceil(r);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double m = 0;
            for (int dy = -ir; dy <= ir; dy++)
                for (int dx = -ir; dx <= ir; dx++) {
                    int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    double d = std::sqrt((double)dx * dx + dy * dy);
                    double f = std::clamp(r + 0.5 - d, 0.0, 1.0);
                    m = std::max(m, c[(size_t)sy * w + sx] * f);
                }
            out[(size_t)y * w + x] = m;
        }
    return out;
}

// One glyph cell drawn in the style: glow, shadow, outline, then the gradient fill.
Image draw_cell(const std::vector<double> &cov, int w, int h, const Style &s, int top, int bottom) {
    Image cell(w, h);
    if (s.glow.a > 0) {
        std::vector<double> g = dilate(cov, w, h, s.outline_px + 2.5);
        for (int i = 0; i < w * h; i++)
            cell.blend(i % w, i / w, s.glow, g[i] * 0.6);
    }
    std::vector<double> outline = dilate(cov, w, h, s.outline_px);
    if (s.shadow_px > 0) {
        int o = (int)s.shadow_px;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x >= o && y >= o)
                    cell.blend(x, y, {0, 0, 0, 0.75}, outline[(size_t)(y - o) * w + (x - o)]);
    }
    for (int i = 0; i < w * h; i++)
        cell.blend(i % w, i / w, s.outline, outline[i]);
    for (int y = 0; y < h; y++) {
        double t = std::clamp((double)(y - top) / std::max(1, bottom - top), 0.0, 1.0);
        Rgba fill = mix(s.top, s.bottom, t);
        for (int x = 0; x < w; x++)
            cell.blend(x, y, fill, cov[(size_t)y * w + x]);
    }
    return cell;
}

bool make_font(GenOut &out, FT_Face face, const FontSpec &f) {
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)f.pixel_size))
        return false;
    std::vector<uint32_t> chars = charset();
    const int per_row = 16;
    int rows = (int)(chars.size() + per_row - 1) / per_row;
    int ascender = (int)(face->size->metrics.ascender >> 6), descender = (int)(-face->size->metrics.descender >> 6);
    int base = (f.cell_h - (ascender + descender)) / 2 + ascender;
    Image sheet(per_row * f.cell_w, rows * f.cell_h);
    std::string fnt = "[Font Properties]\r\nName=" + f.name + "\r\nVersion=2\r\nWidth=" + std::to_string(f.cell_w) +
                      "\r\nHeight=" + std::to_string(f.cell_h) + "\r\nNumFiles=1\r\n\r\n[File000001]\r\nName=" +
                      f.sheet + "\r\nType=1\r\nNumLines=" + std::to_string(rows) + "\r\n";
    for (int r = 0; r < rows; r++) {
        std::string line;
        for (int k = 0; k < per_row && r * per_row + k < (int)chars.size(); k++) {
            uint32_t code = chars[(size_t)(r * per_row + k)];
            int advance;
            std::vector<double> cov = render(face, code, f.cell_w, f.cell_h, base, f.centre, &advance);
            Image cell = draw_cell(cov, f.cell_w, f.cell_h, f.style, base - ascender * 3 / 4, base);
            sheet.paste(cell, k * f.cell_w, r * f.cell_h);
            line += utf8(code);
        }
        char key[16];
        std::snprintf(key, sizeof key, "Line%03d=", r + 1);
        fnt += key + line + "\r\n";
    }
    out.write(f.member, fnt);
    std::string folder = f.member.substr(0, f.member.rfind('\\') + 1);
    out.write(folder + f.sheet, png_encode(sheet, true, 96, true));
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: velmo_gen_fonts OUT SANS.ttf SANS_BOLD.ttf\n");
        return 2;
    }
    FT_Library lib;
    FT_Face sans, bold;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[2], 0, &sans) || FT_New_Face(lib, argv[3], 0, &bold)) {
        std::fprintf(stderr, "cannot open the fonts %s, %s\n", argv[2], argv[3]);
        return 1;
    }
    GenOut out(argv[1], "fonts");
    Style gold{rgb8(255, 250, 225), rgb8(250, 180, 40), rgb8(40, 20, 10), 1.6, 2, {0, 0, 0, 0}};
    Style white{rgb8(255, 255, 255), rgb8(200, 215, 240), rgb8(20, 25, 50), 1.2, 1, {0, 0, 0, 0}};
    Style ice{rgb8(235, 245, 255), rgb8(120, 170, 240), rgb8(15, 25, 60), 2.0, 3, {0, 0, 0, 0}};
    Style hot{rgb8(255, 255, 200), rgb8(255, 140, 20), rgb8(70, 20, 0), 2.0, 3, rgb8(255, 200, 60)};
    const FontSpec fonts[] = {
        {"font\\main.fnt", "main.png", "Velmo Main", "bold", 28, 36, 28, false, gold},
        {"font\\help.fnt", "help.png", "Velmo Help", "sans", 18, 20, 15, false, white},
        {"font\\langfont32.fnt", "langfont32.png", "Velmo Language Title", "bold", 32, 32, 24, true, gold},
        {"font\\langfont64.fnt", "langfont64.png", "Velmo Language", "bold", 56, 64, 46, true, ice},
        {"font\\langfont_highlighted.fnt", "langfont_hl.png", "Velmo Language Highlighted", "bold", 56, 64, 46, true,
         hot},
    };
    for (const FontSpec &f : fonts)
        if (!make_font(out, std::string(f.face) == "bold" ? bold : sans, f)) {
            std::fprintf(stderr, "cannot make %s\n", f.member.c_str());
            return 1;
        }
    FT_Done_Face(sans);
    FT_Done_Face(bold);
    FT_Done_FreeType(lib);
    return out.finish() ? 0 : 1;
}
