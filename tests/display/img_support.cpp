/*
 * Turns picture files, in-memory bitmaps and JPEG data into plain interleaved byte arrays that
 * display tests can compare exactly or by signal-to-noise ratio. Fixture bytes go through a small
 * PNM/PAM header parser, bitmaps are flattened pixel by pixel, and JPEGs pass through libjpeg in
 * either direction. The file and parsing helpers report trouble through non-fatal gtest
 * expectations, so they still return and a caller may receive empty data. The libjpeg helpers
 * instead jump out of the library on a fatal error and return false or an empty string.
 */
#include "img_support.h"

#include <cmath>
#include <csetjmp>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "velmo_test_env.h"

std::string img_fixture(const std::string &name) {
    return std::string(VELMO_SOURCE_DIR) + "/tests/fixtures/images/" + name;
}

std::string img_fixture_bytes(const std::string &name) {
    std::string bytes = velmo_read_file(img_fixture(name));
    EXPECT_FALSE(bytes.empty()) << "fixture " << name;
    return bytes;
}

std::string img_put(const std::string &name, const std::string &bytes) {
    EXPECT_TRUE(velmo_write_file(name, bytes)) << name;
    return name;
}

namespace {
// Next header token of a PNM file, comments skipped.
std::string pnm_token(const std::string &s, size_t &at) {
    for (;;) {
        while (at < s.size() && isspace((unsigned char)s[at]))
            at++;
        if (at < s.size() && s[at] == '#') {
            while (at < s.size() && s[at] != '\n')
                at++;
            continue;
        }
        break;
    }
    // The cursor stops on the whitespace that ends the token, which lets the caller step over
    // exactly one byte before binary samples. At the end of the data the token is empty, and atoi
    // turns that into 0.
    size_t start = at;
    while (at < s.size() && !isspace((unsigned char)s[at]))
        at++;
    return s.substr(start, at - start);
}
} // namespace

ImgPnm img_pnm_read(const std::string &s) {
    ImgPnm p;
    size_t at = 0;
    std::string magic = pnm_token(s, at);
    if (magic == "P6") {
        p.width = std::atoi(pnm_token(s, at).c_str());
        p.height = std::atoi(pnm_token(s, at).c_str());
        p.maxval = std::atoi(pnm_token(s, at).c_str());
        p.channels = 3;
        // Exactly one whitespace byte separates maxval from the samples. Skipping more would eat
        // samples whose values happen to be whitespace codes, such as 10 or 32.
        at++;
    } else if (magic == "P7") {
        for (;;) {
            std::string key = pnm_token(s, at);
            // An empty key means the data ran out before ENDHDR; without this test the loop would
            // never end.
            if (key == "ENDHDR" || key.empty())
                break;
            std::string value = pnm_token(s, at);
            if (key == "WIDTH")
                p.width = std::atoi(value.c_str());
            else if (key == "HEIGHT")
                p.height = std::atoi(value.c_str());
            else if (key == "DEPTH")
                p.channels = std::atoi(value.c_str());
            else if (key == "MAXVAL")
                p.maxval = std::atoi(value.c_str());
        }
        at++;
    }
    // Any other magic leaves the dimensions at 0, so n is 0 and samples stays empty. A 4x2 P6
    // picture needs 4 * 2 * 3 = 24 bytes.
    size_t n = (size_t)p.width * p.height * p.channels;
    EXPECT_GE(s.size(), at + n) << "PNM data";
    // Only one-byte samples are taken. The size is tested again because EXPECT_GE does not stop
    // the function.
    if (p.maxval > 0 && p.maxval < 256 && s.size() >= at + n)
        p.samples.assign(s.begin() + (long)at, s.begin() + (long)(at + n));
    return p;
}

std::vector<uint8_t> img_rgb(const HL_BITMAP &b, int channels) {
    std::vector<uint8_t> out;
    if (!b.pixels)
        return out;
    const int w = b.width, h = b.height;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Alpha starts opaque and colour black, which is what an index outside the palette or
            // a missing palette yields.
            uint8_t px[4] = {0, 0, 0, 255};
            if (b.bpp == 8 || b.bpp == 4) {
                // 4-bit rows take (w + 1) / 2 bytes with the even pixel in the high nibble. With w
                // = 5, pixel x = 3 of row 2 is in byte 2 * 3 + 1 = 7, low nibble.
                int index =
                    b.bpp == 8
                        ? b.pixels[(size_t)y * w + x]
                        : (b.pixels[(size_t)y * ((w + 1) / 2) + x / 2] >> ((x & 1) ? 0 : 4)) & 15;
                if (b.palette && index < b.palette->count) {
                    px[0] = b.palette->rgb[index].r;
                    px[1] = b.palette->rgb[index].g;
                    px[2] = b.palette->rgb[index].b;
                }
            } else {
                const int bytes = b.bpp / 8;
                const uint8_t *p = b.pixels + ((size_t)y * w + x) * bytes;
                for (int c = 0; c < bytes; c++)
                    px[c] = p[c];
            }
            out.insert(out.end(), px, px + channels);
        }
    return out;
}

namespace {
struct JpegError {
    // Must stay the first member: jpeg_error_exit casts libjpeg's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// libjpeg requires that this handler not return, and its default one ends the process.
void jpeg_error_exit(j_common_ptr cinfo) {
    longjmp(((JpegError *)cinfo->err)->jump, 1);
}
void jpeg_quiet(j_common_ptr, int) {}
} // namespace

bool img_libjpeg(const std::string &bytes, int *w, int *h, std::vector<uint8_t> *rgb) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Overrides come after jpeg_std_error, which fills in every handler.
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, (const unsigned char *)bytes.data(), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header sets default decoding parameters, so these choices must follow it and
    // precede jpeg_start_decompress.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    *w = (int)cinfo.output_width;
    *h = (int)cinfo.output_height;
    rgb->assign((size_t)*w * *h * 3, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + (size_t)cinfo.output_scanline * *w * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

std::string img_libjpeg_encode_rgb(int w, int h, const std::vector<uint8_t> &rgb, int adobe,
                                   const char ids[3]) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        return std::string();
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = (JDIMENSION)w;
    cinfo.image_height = (JDIMENSION)h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_RGB); // the components stay R, G and B, unsubsampled
    jpeg_set_quality(&cinfo, 95, TRUE);
    // These fields and the identifiers are set after jpeg_set_colorspace, which would overwrite
    // them with its own choices.
    cinfo.write_JFIF_header = FALSE;
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    for (int c = 0; c < 3; c++)
        cinfo.comp_info[c].component_id = (unsigned char)ids[c];
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)rgb.data() + (size_t)cinfo.next_scanline * w * 3;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // out and size are final only after jpeg_finish_compress; the buffer is malloc'ed by libjpeg
    // and freed here.
    std::string bytes((const char *)out, size);
    free(out);
    return bytes;
}

// Mismatched or empty inputs score 0 and identical ones 99, avoiding a division by zero. If every
// byte differs by 1, se equals the size and the result is 10 * log10(65025), about 48.1 dB.
double img_psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); i++) {
        double d = (double)a[i] - b[i];
        se += d * d;
    }
    if (se == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

int img_run(const std::string &command) {
    return std::system(command.c_str());
}
