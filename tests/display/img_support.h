// Shared helpers of the picture-file tests: the committed fixtures, a PNM/PAM reader for their
// sources and oracles, libjpeg as the JPEG oracle, and PSNR.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmp_support.h"
#include "hl_bitmap.h"
#include "plat_scripted.h"

// Host path of a file in tests/fixtures/images.
std::string img_fixture(const std::string &name);
// Bytes of a fixture (fails the test when it is missing).
std::string img_fixture_bytes(const std::string &name);
// Writes bytes into the test's working folder under name; returns the name.
std::string img_put(const std::string &name, const std::string &bytes);

// A picture as a PNM or PAM file holds it: channels 3 (RGB) or 4 (RGB_ALPHA), samples 0..maxval.
struct ImgPnm {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint8_t> samples;
};
ImgPnm img_pnm_read(const std::string &bytes);

// The bitmap's pixels as R, G, B(, A) bytes: indexed pictures through their palette.
std::vector<uint8_t> img_rgb(const HL_BITMAP &b, int channels = 3);

// libjpeg's decoding of a JPEG (slow integer IDCT, no fancy upsampling, RGB out).
bool img_libjpeg(const std::string &bytes, int *w, int *h, std::vector<uint8_t> *rgb);
// A JPEG whose components are R, G and B as they stand, written by libjpeg: with its Adobe
// marker (transform 0) or without, and with the given component identifiers.
std::string img_libjpeg_encode_rgb(int w, int h, const std::vector<uint8_t> &rgb, int adobe,
                                   const char ids[3]);

double img_psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Runs a shell command; its exit status.
int img_run(const std::string &command);

class ImgTest : public BmpTest {};
