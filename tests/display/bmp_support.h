// Shared set-up of the bitmap, palette, conversion and PNG tests: the core modules they
// allocate and open files through, the display record's defaults, and small helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hl_bitmap.h"

// Starts the error, list, memory and file modules once per test program.
void bmp_core_start();
// Bytes the memory module counts as in use.
int32_t bmp_mem_used();
// Texts of the message boxes recorded since the last reset.
std::vector<std::string> bmp_boxes();

// Resets the display record (5-6-5, no callbacks, no 3D interface) and the recorded boxes;
// TearDown checks that the test gave back every byte it allocated.
class BmpTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    int32_t mem_at_start_ = 0;
    // Tests that leave memory on purpose (a cache that lives on) switch the check off.
    bool check_leaks_ = true;
};

// A bitmap filled from bytes (the record owns a fresh pixel buffer).
HL_BITMAP bmp_make(int bpp, int w, int h, const std::vector<uint8_t> &pixels);
// The bitmap's pixel bytes (row bytes x height).
std::vector<uint8_t> bmp_bytes(const HL_BITMAP &b);
// An RGB palette of the given colours (r, g, b triples).
HL_PALETTE *bmp_palette(const std::vector<uint8_t> &rgb);

// Deterministic bytes for test pictures (a small LCG; no library generator).
std::vector<uint8_t> bmp_noise(size_t n, uint32_t seed);
