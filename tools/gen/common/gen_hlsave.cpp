/*
 * Copies a generator's picture into a bitmap of the hl modules, as 24-bit colour or as indices
 * into a fixed palette, and has hl_bit_save write it. Both savers run core_start before their
 * first allocation, and both end in save, which frees the bitmap whether or not the write worked.
 */
#include "gen_hlsave.h"

#include <cmath>
#include <cstring>

#include "hl_bitmap.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"

namespace {

void core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    // The configs are static, so the addresses given to the init calls stay valid after this
    // function returns.
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 16 << 20};
    static HL_IO_CONFIG io_config{0, nullptr, nullptr};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    hl_io_init(&io_config);
}

// The file module's names are in the program's form; a host path with slashes is given as
// an absolute name so that no folder is put in front.
bool save(HL_BITMAP &b, const std::string &host_path) {
    std::string name = host_path;
    int ok = hl_bit_save(&b, name.c_str(), nullptr, HL_BIT_SOFTWARE);
    hl_bit_free(&b);
    return ok == 1;
}

} // namespace

bool gen_save_tga(const Image &img, const std::string &host_path) {
    core_start();
    HL_BITMAP b;
    HL_RECT r{0, 0, (uint16_t)img.w, (uint16_t)img.h};
    if (!hl_bit_alloc(&b, &r, 24))
        return false;
    // The bytes are packed at w * 3 per row, top row first, and copied as one block, so the
    // bitmap's rows must have the same layout.
    std::vector<uint8_t> px = img.bytes(3);
    std::memcpy(b.pixels, px.data(), px.size());
    return save(b, host_path);
}

bool gen_save_pcx(const Image &img, const std::string &host_path) {
    core_start();
    HL_BITMAP b;
    HL_RECT r{0, 0, (uint16_t)img.w, (uint16_t)img.h};
    if (!hl_bit_alloc(&b, &r, 8))
        return false;
    b.palette = hl_pal_alloc(nullptr, 256, HL_PAL_ALLOC_RGB);
    if (!b.palette) {
        hl_bit_free(&b);
        return false;
    }
    const int levels[3] = {6, 7, 6};
    for (int i = 0; i < 256; i++) {
        HL_PALETTE_RGB &c = b.palette->rgb[i];
        if (i < 252) {
            // Undoes the index formula r * 42 + g * 6 + b used for the pixels: entry 100 gives 2,
            // 2, 4, which is the colour 102, 85, 204. The cube fills 6 * 7 * 6 = 252 entries.
            int rr = i / 42, gg = (i / 6) % 7, bb = i % 6;
            c.r = (uint8_t)(rr * 255 / 5), c.g = (uint8_t)(gg * 255 / 6), c.b = (uint8_t)(bb * 255 / 5);
        } else {
            c.r = c.g = c.b = 0;
        }
    }
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int y = 0; y < img.h; y++)
        for (int x = 0; x < img.w; x++) {
            Rgba c = img.get(x, y);
            // The threshold runs from 1/32 to 31/32 over each 4 x 4 tile, so a level of 2.5
            // becomes 3 on half of the pixels and 2 on the rest.
            double d = (bayer[y & 3][x & 3] + 0.5) / 16.0;
            double ch[3] = {c.r, c.g, c.b};
            int q[3];
            for (int k = 0; k < 3; k++) {
                double v = ch[k] * (levels[k] - 1);
                q[k] = (int)std::floor(v + d);
                if (q[k] > levels[k] - 1)
                    q[k] = levels[k] - 1;
                if (q[k] < 0)
                    q[k] = 0;
            }
            b.pixels[(size_t)y * img.w + x] = (uint8_t)(q[0] * 42 + q[1] * 6 + q[2]);
        }
    return save(b, host_path);
}
