/*
 * Starts the core, font and menu for the interface tests and supplies their input files, glyph
 * pictures and canvas comparisons. A glyph's ink width and colour are computed from its character
 * code, so a test can work out what drawn text must look like without a stored picture. Pictures
 * are drawn in 8 bits first and converted to the wanted depth before saving.
 */
#include "font_support.h"

#include <cstdio>
#include <sys/stat.h>

#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "hl_string.h"
#include "velmo_test_env.h"

void iface_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // The modules receive pointers to these, and static storage keeps them valid after the return.
    static HL_MODULE_CONFIG font{0};
    static HL_MENU_CONFIG menu{0, 640, 480};
    VelmoCoreConfig core;
    core.heap_bytes = 32 << 20;
    core.ini = "Velmo.ini";
    core.config_setup = false;
    velmo_core_start(core);
    hl_font_init(&font);
    hl_menu_init(&menu);
}

// Turns backslashes into slashes and makes the folder before each one, parents first: "a\b.tga"
// creates a and returns its path followed by /b.tga. An existing folder is no error, as mkdir's
// result is ignored.
std::string iface_host(const std::string &name) {
    std::string path = velmo_test_work() + "/";
    for (char c : name) {
        if (c == '\\') {
            mkdir(path.c_str(), 0700);
            c = '/';
        }
        path += c;
    }
    return path;
}

void iface_write(const std::string &name, const std::string &text) {
    ASSERT_TRUE(velmo_write_file(iface_host(name), text)) << name;
}

// Ranges from 1 to cw - 2, or 1 for cells up to 3 wide. Code 65 in a 12-wide cell gives 1 + 65 %
// 10 = 6.
int ink_width(uint32_t code, int cw) {
    return 1 + int(code % uint32_t(cw > 3 ? cw - 2 : 1));
}
// Stays within 1 to 200, so ink never equals 0, the blank value.
uint8_t ink_colour(uint32_t code) {
    return uint8_t(1 + code % 200);
}

void iface_glyph_picture(const std::string &name, const std::vector<std::vector<uint32_t>> &rows,
                         int cw, int ch, int width, int depth) {
    size_t most = 1;
    for (const auto &r : rows)
        most = std::max(most, r.size());
    if (width == 0)
        width = int(most) * cw;
    HL_BITMAP b{};
    HL_RECT r = {0, 0, uint16_t(width), uint16_t(rows.size() * ch)};
    ASSERT_TRUE(hl_bit_alloc(&b, &r, 8));
    for (size_t row = 0; row < rows.size(); row++)
        for (size_t k = 0; k < rows[row].size(); k++) {
            const uint32_t code = rows[row][k];
            if (code == 32)
                continue;
            // Ink skips the cell's outer rows and its first column, which keeps neighbouring
            // glyphs apart.
            for (int y = 1; y < ch - 1; y++)
                for (int x = 1; x <= ink_width(code, cw); x++) {
                    const int px = int(k) * cw + x;
                    if (px < width)
                        b.pixels[(int(row) * ch + y) * width + px] = ink_colour(code);
                }
        }
    // Blank pixels become the key colour and ink keeps its value in red alone. In 16 bits, 66
    // becomes (66 >> 3) << 11 = 0x4000.
    if (depth != 8) {
        HL_BITMAP d{};
        ASSERT_TRUE(hl_bit_alloc(&d, &r, depth));
        const int n = width * r.h;
        for (int i = 0; i < n; i++) {
            const uint8_t v = b.pixels[i];
            if (depth == 16) {
                reinterpret_cast<uint16_t *>(d.pixels)[i] =
                    v ? uint16_t((v >> 3) << 11) : hl_bit_key_16();
            } else {
                const int k = depth / 8;
                d.pixels[i * k] = v ? v : 255;
                d.pixels[i * k + 1] = 0;
                d.pixels[i * k + 2] = v ? 0 : 255;
                if (k == 4)
                    d.pixels[i * k + 3] = v ? 255 : 0;
            }
        }
        hl_bit_free(&b);
        // b takes over d's pixels, so the free at the end releases them once.
        b = d;
    }
    iface_host(name); // makes the folders
    ASSERT_TRUE(hl_bit_save(&b, name.c_str(), nullptr, HL_BIT_SOFTWARE)) << name;
    hl_bit_free(&b);
}

std::vector<uint32_t> codes_of(const std::string &text) {
    std::vector<uint32_t> v;
    // Unsigned, so byte 0xE9 gives 233 and not a huge sign-extended code.
    for (unsigned char c : text)
        v.push_back(c);
    return v;
}

Canvas::Canvas(int w, int h) {
    HL_RECT r = {0, 0, uint16_t(w), uint16_t(h)};
    hl_bit_alloc(&b, &r, 8);
}
Canvas::~Canvas() {
    hl_bit_free(&b);
}
int Canvas::ink() const {
    int n = 0;
    for (int i = 0; i < b.width * b.height; i++)
        n += b.pixels[i] != 0;
    return n;
}

// Reports the first difference in row order, with b as the expected side; equal canvases give an
// empty string.
std::string canvas_diff(const Canvas &a, const Canvas &b) {
    if (a.b.width != b.b.width || a.b.height != b.b.height)
        return "sizes differ";
    for (int y = 0; y < a.b.height; y++)
        for (int x = 0; x < a.b.width; x++)
            if (a.at(x, y) != b.at(x, y)) {
                char t[96];
                std::snprintf(t, sizeof t, "(%d, %d): %d, expected %d", x, y, a.at(x, y),
                              b.at(x, y));
                return t;
            }
    return "";
}
