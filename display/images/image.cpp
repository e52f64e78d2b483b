// Picture loading by extension, and the helpers of the readers.
#include <cstdio>
#include <cstring>
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"

void img_unsupported(const char *format, const char *path) {
    char text[512];
    snprintf(text, sizeof text, format, path ? path : "(null)");
    hl_error_message_box(text, nullptr, HL_MB_OK);
}

HL_FILE *img_open(HL_BITMAP *bitmap, const char *path) {
    if (!bitmap)
        return nullptr;
    memset(bitmap, 0, sizeof(*bitmap));
    return path ? hl_io_fopen(path, "rb") : nullptr;
}

int64_t img_row_bytes(int32_t width, int32_t depth) {
    if (depth == 4)
        return ((int64_t)width + 1) / 2;
    return (int64_t)width * ((depth + 7) / 8);
}

void img_name(const void *block, const char *path) {
    if (block && path && hl_dsp_data()->debug)
        hl_mem_name(block, path);
}

uint8_t *img_pixels_alloc(int32_t width, int32_t height, int32_t depth, const char *path) {
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    int64_t bytes = img_row_bytes(width, depth) * height;
    if (bytes <= 0 || bytes > INT32_MAX)
        return nullptr;
    uint8_t *p = (uint8_t *)hl_mem_malloc((int32_t)bytes);
    if (!p)
        return nullptr;
    memset(p, 0, (size_t)bytes);
    img_name(p, path);
    return p;
}

int hl_bit_load(HL_BITMAP *bitmap, const char *path, int options) {
    if (!bitmap || !path)
        return 0;
    // The extension test runs on an upper-cased copy of at most 255 characters.
    char upper[256];
    size_t n = strlen(path);
    if (n >= sizeof upper)
        return 0;
    for (size_t i = 0; i <= n; i++) {
        char c = path[i];
        upper[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    if (strstr(upper, ".PCX") || strstr(upper, ".PCC"))
        return hl_bit_load_pcx(bitmap, path, options);
    if (strstr(upper, ".PNG"))
        return png_load(bitmap, path, options);
    if (strstr(upper, ".TGA"))
        return hl_bit_load_tga(bitmap, path, options);
    if (strstr(upper, ".JPG") || strstr(upper, ".JPE"))
        return jpeg_load(bitmap, path, options);
    return 0;
}

int hl_bit_load_dbg(const char *file, int line, HL_BITMAP *bitmap, const char *path, int options) {
    int ok = hl_bit_load(bitmap, path, options);
    if (ok && bitmap->pixels)
        hl_mem_name_file_line(bitmap->pixels, path, file, line);
    return ok;
}
