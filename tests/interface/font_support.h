// Fonts and menus built by the tests: glyph pictures drawn from a rule the tests can recompute,
// font and menu files in the test's working folder, and 8-bit target bitmaps.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hl_bitmap.h"
#include "hl_font.h"
#include "hl_menu.h"

// Starts error, list, memory, file, string, font and menu modules once (reporting off).
void iface_start();

// Host path of a program name ("fonts\\a.fnt") in the working folder; folders are created.
std::string iface_host(const std::string &name);
// Writes a text file under a program name.
void iface_write(const std::string &name, const std::string &text);

// The glyph rule: in a cw x ch cell, the character `code` has ink (palette index 1 + code % 200)
// in columns 1 .. ink_width(code) and rows 1 .. ch - 2; every other pixel is key (index 0).
int ink_width(uint32_t code, int cw);
uint8_t ink_colour(uint32_t code);

// A picture whose row r holds the characters of rows[r] (given as codes) in cells of cw x ch,
// saved under a program name (.pcx for 8 bits, .tga for 16, 24 and 32). The picture is `width`
// pixels wide (0: just wide enough). Above 8 bits the key pixels are the depth's key colour and
// the ink is red (ink_colour, 0, 0).
void iface_glyph_picture(const std::string &name, const std::vector<std::vector<uint32_t>> &rows,
                         int cw, int ch, int width = 0, int depth = 8);
// Codes of a Latin-1 string.
std::vector<uint32_t> codes_of(const std::string &text);

// An 8-bit bitmap of w x h, all index 0.
struct Canvas {
    HL_BITMAP b{};
    Canvas(int w, int h);
    ~Canvas();
    uint8_t at(int x, int y) const { return b.pixels[y * b.width + x]; }
    int ink() const; // number of non-zero pixels
};
// "" when both canvases hold the same pixels, else the first difference.
std::string canvas_diff(const Canvas &a, const Canvas &b);
