/*
 * Starts the core modules for the bitmap tests, brackets each BmpTest with resets and a memory
 * check, and converts between byte vectors and the bitmap and palette records. SetUp notes the
 * memory in use and TearDown compares it, so what bmp_make and bmp_palette allocate must be freed
 * by the test itself.
 */
#include "bmp_support.h"

#include "hl_dsp_data.h"
#include "hl_error.h"
#include "velmo_core_start.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_scripted.h"

#include <cstring>

void bmp_core_start() {
    static bool started = false;
    if (started)
        return;
    started = true;
    VelmoCoreConfig core;
    core.heap_bytes = 64 << 20;
    velmo_core_start(core);
}

int32_t bmp_mem_used() {
    return hl_mem_used_bytes();
}

std::vector<std::string> bmp_boxes() {
    std::vector<std::string> out;
    for (const PlatBoxRecord &r : plat_scripted_boxes())
        out.push_back(r.text);
    return out;
}

void BmpTest::SetUp() {
    bmp_core_start();
    hl_dsp_data_reset();
    plat_scripted_boxes_reset();
    // Taken last, so that whatever the start and the resets allocate is not charged to the test.
    mem_at_start_ = bmp_mem_used();
}

void BmpTest::TearDown() {
    if (check_leaks_) {
        EXPECT_EQ(bmp_mem_used(), mem_at_start_) << "memory not given back";
    }
    hl_dsp_data_reset();
}

static size_t row_bytes(int bpp, int w) {
    switch (bpp) {
    case 4:
        // Two pixels share a byte and an odd one takes a whole byte: width 5 needs 3.
        return size_t(w + 1) / 2;
    case 15:
    case 16:
        return size_t(w) * 2;
    case 24:
        return size_t(w) * 3;
    case 32:
        return size_t(w) * 4;
    default:
        return size_t(w);
    }
}

HL_BITMAP bmp_make(int bpp, int w, int h, const std::vector<uint8_t> &pixels) {
    HL_BITMAP b;
    HL_RECT r{0, 0, uint16_t(w), uint16_t(h)};
    EXPECT_EQ(hl_bit_alloc(&b, &r, bpp), 1);
    const size_t n = row_bytes(bpp, w) * size_t(h);
    EXPECT_EQ(pixels.size(), n) << "fixture size";
    // A fixture of the wrong size fails the check above, but the copy stays within both buffers.
    if (b.pixels)
        std::memcpy(b.pixels, pixels.data(), pixels.size() < n ? pixels.size() : n);
    return b;
}

std::vector<uint8_t> bmp_bytes(const HL_BITMAP &b) {
    if (!hl_bit_has_pixels(&b))
        return {};
    const size_t n = row_bytes(b.bpp, uint16_t(b.width)) * uint16_t(b.height);
    return std::vector<uint8_t>(b.pixels, b.pixels + n);
}

HL_PALETTE *bmp_palette(const std::vector<uint8_t> &rgb) {
    HL_PALETTE *p = hl_pal_alloc(nullptr, int(rgb.size() / 3), HL_PAL_ALLOC_RGB);
    // Bytes beyond the last full triple are dropped; a failed allocation returns null.
    if (p)
        std::memcpy(p->colors, rgb.data(), rgb.size() / 3 * 3);
    return p;
}

std::vector<uint8_t> bmp_noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t s = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        v[i] = uint8_t(s >> 24);
    }
    return v;
}
