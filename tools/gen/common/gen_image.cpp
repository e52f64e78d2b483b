/*
 * Draws on a canvas of floating-point RGBA pixels and turns it into PNG or JPEG data in memory.
 * Circles, polygons and lines go through fill_shape, which measures coverage, and end in blend, as
 * do rectangles and pasted pictures; set overwrites instead. Colours are not premultiplied, so
 * blend and resized weight them by alpha and divide it out again. Channels stay unrounded until
 * bytes clamps them to 8 bits for the encoders that take an Image. The noise functions use no
 * picture and depend only on their arguments.
 */
#include "gen_image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <zlib.h>

Rgba rgb8(int r, int g, int b, int a) { return {r / 255.0, g / 255.0, b / 255.0, a / 255.0}; }

Rgba mix(const Rgba &x, const Rgba &y, double t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Rgba scale(const Rgba &x, double f) {
    return {std::clamp(x.r * f, 0.0, 1.0), std::clamp(x.g * f, 0.0, 1.0), std::clamp(x.b * f, 0.0, 1.0), x.a};
}

Image::Image(int width, int height, Rgba fill) : w(width), h(height), px((size_t)width * height * 4) {
    for (int i = 0; i < w * h; i++) {
        px[i * 4] = fill.r, px[i * 4 + 1] = fill.g, px[i * 4 + 2] = fill.b, px[i * 4 + 3] = fill.a;
    }
}

// Coordinates outside the picture read the nearest edge pixel, which the bilinear branch of
// resized relies on. The picture must have at least one pixel.
Rgba Image::get(int x, int y) const {
    x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
    const double *p = &px[((size_t)y * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Image::set(int x, int y, const Rgba &c) {
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    double *p = &px[((size_t)y * w + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

// Half-covering white over opaque black gives grey 0.5 with alpha 1; over a fully transparent
// pixel it gives pure white with alpha 0.5, because the colour is divided by the resulting alpha.
void Image::blend(int x, int y, const Rgba &c, double cov) {
    if (x < 0 || y < 0 || x >= w || y >= h || cov <= 0)
        return;
    double *p = &px[((size_t)y * w + x) * 4];
    double sa = std::clamp(c.a * cov, 0.0, 1.0);
    double da = p[3];
    double oa = sa + da * (1 - sa);
    // Nothing visible on either side would mean a division by zero below.
    if (oa <= 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        return;
    }
    p[0] = (c.r * sa + p[0] * da * (1 - sa)) / oa;
    p[1] = (c.g * sa + p[1] * da * (1 - sa)) / oa;
    p[2] = (c.b * sa + p[2] * da * (1 - sa)) / oa;
    p[3] = oa;
}

void Image::fill_rect(int x, int y, int rw, int rh, const Rgba &c) {
    for (int j = y; j < y + rh; j++)
        for (int i = x; i < x + rw; i++)
            blend(i, j, c);
}

// Visits the pixels of the bounding box, clipped to the picture, and asks inside about 16 points
// in each. The box must enclose the whole shape, since anything beyond it is cut off.
template <class Inside> static void fill_shape(Image &img, double x0, double y0, double x1, double y1, const Rgba &c, Inside inside) {
    int ix0 = std::max(0, (int)std::floor(x0)), iy0 = std::max(0, (int)std::floor(y0));
    int ix1 = std::min(img.w - 1, (int)std::ceil(x1)), iy1 = std::min(img.h - 1, (int)std::ceil(y1));
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            int n = 0;
            // Samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel on both axes. With 8 of the 16
            // inside, the colour is blended at coverage 0.5.
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    n += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (n)
                img.blend(x, y, c, n / 16.0);
        }
}

void Image::fill_circle(double cx, double cy, double r, const Rgba &c) {
    fill_shape(*this, cx - r, cy - r, cx + r, cy + r, c,
               [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
}

void Image::fill_polygon(const std::vector<double> &xy, const Rgba &c) {
    // The box starts inside out, so a list without points leaves it empty and nothing is drawn.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    size_t n = xy.size() / 2;
    for (size_t i = 0; i < n; i++) {
        x0 = std::min(x0, xy[i * 2]), x1 = std::max(x1, xy[i * 2]);
        y0 = std::min(y0, xy[i * 2 + 1]), y1 = std::max(y1, xy[i * 2 + 1]);
    }
    fill_shape(*this, x0, y0, x1, y1, c, [&](double x, double y) {
        bool in = false;
        // Even-odd rule: each edge crossed to the right of the point flips the state, so
        // overlapping parts can become holes. The first edge joins the last point to the first. A
        // horizontal edge fails the yi/yj test, which also keeps the division from having a zero
        // divisor.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            double xi = xy[i * 2], yi = xy[i * 2 + 1], xj = xy[j * 2], yj = xy[j * 2 + 1];
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
                in = !in;
        }
        return in;
    });
}

void Image::draw_line(double x0, double y0, double x1, double y1, double width, const Rgba &c) {
    double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0)
        return;
    double hw = width / 2;
    fill_shape(*this, std::min(x0, x1) - hw, std::min(y0, y1) - hw, std::max(x0, x1) + hw, std::max(y0, y1) + hw, c,
               [&](double x, double y) {
                   // Clamping t to the segment gives the line round ends. For a line from (0, 0)
                   // to (10, 0) of width 4, the point (12, 1) has t = 1.2, clamped to 1; its
                   // squared distance to the end is 5, more than 4, so it is outside.
                   double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (len * len), 0.0, 1.0);
                   double px_ = x0 + t * dx - x, py_ = y0 + t * dy - y;
                   return px_ * px_ + py_ * py_ <= hw * hw;
               });
}

// Goes through blend, so transparent source pixels leave the target as it is and parts beyond the
// edges are dropped.
void Image::paste(const Image &src, int x, int y) {
    for (int j = 0; j < src.h; j++)
        for (int i = 0; i < src.w; i++)
            blend(x + i, y + j, src.get(i, j));
}

std::vector<uint8_t> Image::bytes(int channels, int alpha_threshold, bool key) const {
    std::vector<uint8_t> out((size_t)w * h * channels);
    for (int i = 0; i < w * h; i++) {
        for (int k = 0; k < 3; k++)
            out[(size_t)i * channels + k] = (uint8_t)std::lround(std::clamp(px[i * 4 + k], 0.0, 1.0) * 255);
        // Alpha, the threshold and the key matter only with four channels; with three, the stored
        // colour is written whatever its alpha. An alpha of 0.5 rounds to 128, so a threshold of
        // 128 makes it 255 and one of 129 makes it 0, which also replaces the colour.
        if (channels == 4) {
            int a = (int)std::lround(std::clamp(px[i * 4 + 3], 0.0, 1.0) * 255);
            if (alpha_threshold >= 0)
                a = a >= alpha_threshold ? 255 : 0;
            out[(size_t)i * 4 + 3] = (uint8_t)a;
            if (a == 0) {
                out[(size_t)i * 4] = out[(size_t)i * 4 + 2] = key ? 255 : 0;
                out[(size_t)i * 4 + 1] = 0;
            }
        }
    }
    return out;
}

Image Image::resized(int nw, int nh) const {
    Image out(nw, nh);
    for (int y = 0; y < nh; y++)
        for (int x = 0; x < nw; x++) {
            double sx0 = (double)x * w / nw, sx1 = (double)(x + 1) * w / nw;
            double sy0 = (double)y * h / nh, sy1 = (double)(y + 1) * h / nh;
            Rgba acc{0, 0, 0, 0};
            // Bilinear only when neither side shrinks; if one side shrinks, both use the box
            // filter. The half-pixel shifts line up pixel centres: when doubling, column 0 maps to
            // -0.25, between column -1, read as the edge, and column 0.
            if (nw >= w && nh >= h) {
                double fx = (x + 0.5) * w / nw - 0.5, fy = (y + 0.5) * h / nh - 0.5;
                int ix = (int)std::floor(fx), iy = (int)std::floor(fy);
                double tx = fx - ix, ty = fy - iy;
                Rgba a = mix(get(ix, iy), get(ix + 1, iy), tx), b = mix(get(ix, iy + 1), get(ix + 1, iy + 1), tx);
                out.set(x, y, mix(a, b, ty));
                continue;
            }
            double n = 0;
            // Every source pixel touched counts in full. Going from 5 columns to 2, the first
            // takes columns 0 to 2 and the second 2 to 4, so column 2 goes into both.
            for (int j = (int)sy0; j < (int)std::ceil(sy1); j++)
                for (int i = (int)sx0; i < (int)std::ceil(sx1); i++) {
                    Rgba c = get(i, j);
                    // Weighting by alpha keeps the colour of transparent pixels from bleeding into
                    // the edges. Alpha itself is averaged over all n pixels.
                    acc.r += c.r * c.a, acc.g += c.g * c.a, acc.b += c.b * c.a, acc.a += c.a;
                    n += 1;
                }
            if (acc.a > 0)
                out.set(x, y, {acc.r / acc.a, acc.g / acc.a, acc.b / acc.a, acc.a / n});
        }
    return out;
}

// ---- PNG ------------------------------------------------------------------------------------

static void png_chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
    // The length, high byte first, counts the data alone, while the checksum covers the type and
    // the data.
    uint32_t n = (uint32_t)data.size();
    uint8_t len[4] = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
    out.insert(out.end(), len, len + 4);
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uint32_t crc = (uint32_t)crc32(0, out.data() + start, (uInt)(out.size() - start));
    uint8_t c[4] = {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc};
    out.insert(out.end(), c, c + 4);
}

// The samples must be packed without row padding. With a palette, channels must be 1, because the
// header then declares one 8-bit index per pixel.
std::vector<uint8_t> png_encode(const uint8_t *data, int w, int h, int channels, const std::vector<uint8_t> *palette) {
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> ihdr = {(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w,
                                 (uint8_t)(h >> 24), (uint8_t)(h >> 16), (uint8_t)(h >> 8), (uint8_t)h,
                                 8, (uint8_t)(palette ? 3 : channels == 4 ? 6 : channels == 3 ? 2 : 0), 0, 0, 0};
    png_chunk(out, "IHDR", ihdr);
    if (palette)
        png_chunk(out, "PLTE", *palette);
    // Each row with the filter that gives the smallest sum of absolute differences (Sub, Up or
    // Paeth): smaller files, same pixels.
    size_t row = (size_t)w * channels;
    int bpp = channels;
    std::vector<uint8_t> raw;
    raw.reserve((row + 1) * h);
    std::vector<uint8_t> cand(row);
    for (int y = 0; y < h; y++) {
        const uint8_t *cur = data + row * y, *prev = y ? data + row * (y - 1) : nullptr;
        int best = 0;
        long best_sum = -1;
        std::vector<uint8_t> best_row(cur, cur + row);
        // Filter 0 is always accepted first because best_sum is still negative, and on a tie the
        // lower number stays. Palette rows stop there: nearby indices need not be similar colours,
        // so differences between them seldom help.
        for (int f = 0; f < 5; f++) {
            if (palette && f != 0)
                break;
            long sum = 0;
            for (size_t i = 0; i < row; i++) {
                int a = i >= (size_t)bpp ? cur[i - bpp] : 0, b = prev ? prev[i] : 0;
                int c = (prev && i >= (size_t)bpp) ? prev[i - bpp] : 0;
                int pred = 0;
                if (f == 1) pred = a;
                else if (f == 2) pred = b;
                else if (f == 3) pred = (a + b) / 2;
                else if (f == 4) {
                    // Paeth takes the neighbour closest to a + b - c. With a = 10, b = 20 and c =
                    // 12, p is 18 and the distances are 8, 2 and 6, so b is the prediction.
                    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    pred = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                }
                // The difference wraps modulo 256, as the decoder's addition does. A sample of 5
                // predicted as 8 is stored as 253 and counts as 3 in the sum.
                cand[i] = (uint8_t)(cur[i] - pred);
                sum += cand[i] < 128 ? cand[i] : 256 - cand[i];
            }
            if (best_sum < 0 || sum < best_sum)
                best_sum = sum, best = f, best_row = cand;
        }
        raw.push_back((uint8_t)best);
        raw.insert(raw.end(), best_row.begin(), best_row.end());
    }
    // The buffer is sized for the worst case; compress2 then sets zn to the real length.
    uLongf zn = compressBound((uLong)raw.size());
    std::vector<uint8_t> z(zn);
    compress2(z.data(), &zn, raw.data(), (uLong)raw.size(), 9);
    z.resize(zn);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> png_encode(const Image &img, bool alpha, int alpha_threshold, bool key) {
    std::vector<uint8_t> b = img.bytes(alpha ? 4 : 3, alpha_threshold, key);
    return png_encode(b.data(), img.w, img.h, alpha ? 4 : 3);
}

// ---- JPEG -----------------------------------------------------------------------------------

std::vector<uint8_t> jpeg_encode(const Image &img, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal libjpeg error, so callers get no failure
    // result.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself. It is copied into the
    // vector before being released with free.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = (JDIMENSION)img.w;
    c.image_height = (JDIMENSION)img.h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already, and resets the other parameters, so quality and
    // coding options must follow it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.optimize_coding = FALSE;
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> rgb = img.bytes(3);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &rgb[(size_t)c.next_scanline * img.w * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

// ---- Noise ----------------------------------------------------------------------------------

static double lattice(int x, int y, uint32_t seed, int period) {
    // The second modulo brings negative cells into range: with a period of 256, -1 becomes 255.
    // This wrap is what makes the noise tile; period must be positive.
    x = ((x % period) + period) % period, y = ((y % period) + period) % period;
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0;
}

double noise2(double x, double y, uint32_t seed, int period) {
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    double fx = x - ix, fy = y - iy;
    // The smoothing curve is flat at 0 and 1, so no creases show along cell borders; 0.25 becomes
    // about 0.156.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = lattice(ix, iy, seed, period), b = lattice(ix + 1, iy, seed, period);
    double c = lattice(ix, iy + 1, seed, period), d = lattice(ix + 1, iy + 1, seed, period);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

double fbm(double x, double y, uint32_t seed, int octaves, int period) {
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; o++) {
        sum += noise2(x, y, seed + o * 101, period) * amp;
        norm += amp;
        // The period doubles along with the coordinates, so every octave repeats over the same
        // distance as the first. Dividing by norm keeps the sum in 0..1 for any count of at least
        // one octave.
        x *= 2, y *= 2, period *= 2;
        amp *= 0.5;
    }
    return sum / norm;
}
