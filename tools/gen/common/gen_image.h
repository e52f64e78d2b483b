// An RGBA picture for the generators, with the drawing the pack's pictures need, and the
// writers of the picture files: PNG (over zlib) and baseline JPEG (libjpeg, tools only).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    double r = 0, g = 0, b = 0, a = 1; // 0..1
};
Rgba rgb8(int r, int g, int b, int a = 255);
Rgba mix(const Rgba &x, const Rgba &y, double t);
Rgba scale(const Rgba &x, double f); // brightness, alpha kept

struct Image {
    int w = 0, h = 0;
    std::vector<double> px; // r, g, b, a per pixel, 0..1
    Image() = default;
    Image(int width, int height, Rgba fill = {0, 0, 0, 0});
    Rgba get(int x, int y) const;
    void set(int x, int y, const Rgba &c);
    // Paints c over the pixel with coverage cov (0..1), source-over.
    void blend(int x, int y, const Rgba &c, double cov = 1.0);
    void fill_rect(int x, int y, int rw, int rh, const Rgba &c);
    // Shapes, anti-aliased by 4x4 supersampling of the inside test.
    void fill_circle(double cx, double cy, double r, const Rgba &c);
    void fill_polygon(const std::vector<double> &xy, const Rgba &c);
    void draw_line(double x0, double y0, double x1, double y1, double width, const Rgba &c);
    // Draws another picture over this one at (x, y).
    void paste(const Image &src, int x, int y);
    // Bytes R, G, B(, A), rows top first; with a threshold, alpha becomes 0 or 255. Fully
    // transparent pixels are black, or with `key` the key colour (255, 0, 255), so that both
    // of the program's key tests (alpha 0, magenta) leave them out.
    std::vector<uint8_t> bytes(int channels, int alpha_threshold = -1, bool key = false) const;
    // A copy scaled by box filtering (down) or bilinear (up).
    Image resized(int nw, int nh) const;
};

// PNG of 8-bit samples: colour type 2 (channels 3), 6 (channels 4) or 3 (palette, data are
// indices and palette r, g, b triples). Deterministic bytes.
std::vector<uint8_t> png_encode(const uint8_t *data, int w, int h, int channels,
                                const std::vector<uint8_t> *palette = nullptr);
std::vector<uint8_t> png_encode(const Image &img, bool alpha, int alpha_threshold = -1, bool key = false);
// Baseline JPEG, 4:2:0, one scan.
std::vector<uint8_t> jpeg_encode(const Image &img, int quality);

// Value noise in 0..1 with smooth interpolation, tiling every `period` cells.
double noise2(double x, double y, uint32_t seed, int period = 256);
double fbm(double x, double y, uint32_t seed, int octaves, int period = 256);
