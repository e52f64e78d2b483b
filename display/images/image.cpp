// Picture loading by extension, and the helpers of the readers (their shared file layer).
#include <cstdio>
#include <cstring>
#include "hl_dsp_data.h"
#include "hl_error.h"
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"

// Picks a picture reader by the extension in the path, and supplies the steps such readers share.
// hl_bit_load only chooses; the chosen loader does the reading and its result is returned
// unchanged. img_load_file opens through img_open, reads the whole file and passes the bytes to a
// memory core. Such a core can gather pixels and palette in an ImgDecoded and end with
// img_hand_over, which settles who owns them.
void img_unsupported(const char *format, const char *path) {
    char text[512];
    snprintf(text, sizeof text, format, path ? path : "(null)");
    hl_error_message_box(text, nullptr, HL_MB_OK);
}

bool img_cpu_has_avx2() {
    static const bool yes = [] {
        // __builtin_cpu_supports reads data this call fills in, and a static constructor may get
        // here before the runtime has done so.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}

HL_FILE *img_open(HL_BITMAP *bitmap, const char *path) {
    if (!bitmap)
        return nullptr;
    // Runs before the path test, so a failed open also leaves an empty bitmap. Pixels it held are
    // not freed here.
    memset(bitmap, 0, sizeof(*bitmap));
    return path ? hl_io_fopen(path, "rb") : nullptr;
}

int64_t img_row_bytes(int32_t width, int32_t depth) {
    if (depth == 4)
        return ((int64_t)width + 1) / 2;
    // Depths round up to whole bytes: 15 bits take 2 a pixel.
    return (int64_t)width * ((depth + 7) / 8);
}

void img_name(const void *block, const char *path) {
    if (block && path && hl_dsp_data()->debug)
        hl_mem_name(block, path);
}

uint8_t *img_pixels_alloc(int32_t width, int32_t height, int32_t depth, const char *path) {
    // The limit keeps both sides within the bitmap's int16_t fields, which img_hand_over casts to.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    // 64-bit, since 32767 x 32767 at 24 bits passes INT32_MAX.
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

int img_hand_over(HL_BITMAP *bitmap, ImgDecoded &l, bool ok) {
    if (ok) {
        bitmap->width = (int16_t)l.width;
        bitmap->height = (int16_t)l.height;
        bitmap->bpp = (int16_t)l.depth;
        bitmap->palette = l.palette;
        bitmap->pixels = l.pixels;
    } else {
        hl_pal_free(l.palette);
        if (l.pixels)
            hl_mem_free(l.pixels);
    }
    // The blocks now belong to the bitmap or are freed, so the pointers are dropped to prevent a
    // second release.
    l = ImgDecoded{};
    return ok ? 1 : 0;
}

int img_load_file(HL_BITMAP *bitmap, const char *path, int options, ImgMemoryLoader load) {
    HL_FILE *f = img_open(bitmap, path);
    if (!f)
        return 0;
    int32_t size = 0;
    if (hl_io_fseek(f, 0, SEEK_END) == 0)
        size = hl_io_ftell(f);
    uint8_t *data = nullptr;
    int32_t got = 0;
    if (size > 0 && hl_io_fseek(f, 0, SEEK_SET) == 0) {
        data = (uint8_t *)hl_mem_malloc(size);
        if (data)
            got = hl_io_fread(data, 1, size, f);
    }
    hl_io_fclose(f);
    if (!data)
        return 0;
    // A short read passes only the bytes that arrived.
    const int ok = load(bitmap, data, (size_t)(got > 0 ? got : 0), options, path);
    hl_mem_free(data);
    return ok;
}

namespace {

using ImgFileLoader = int (*)(HL_BITMAP *bitmap, const char *path, int options);

struct ImgFormat {
    const char *extension; // upper case
    ImgFileLoader load;
};

// Tried in this order: the first extension found anywhere in the upper-cased path picks the
// reader (".JPE" also covers ".JPEG").
const ImgFormat kFormats[] = {
    {".PCX", hl_bit_load_pcx}, {".PCC", hl_bit_load_pcx}, {".PNG", png_load},
    {".TGA", hl_bit_load_tga}, {".JPG", jpeg_load},       {".JPE", jpeg_load},
};

} // namespace

int hl_bit_load(HL_BITMAP *bitmap, const char *path, int options) {
    if (!bitmap || !path)
        return 0;
    // The extension test runs on an upper-cased copy of at most 255 characters.
    char upper[256];
    size_t n = strlen(path);
    if (n >= sizeof upper)
        return 0;
    // Runs to n inclusive to copy the terminator strstr needs.
    for (size_t i = 0; i <= n; i++) {
        char c = path[i];
        upper[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    for (const ImgFormat &format : kFormats)
        if (strstr(upper, format.extension))
            return format.load(bitmap, path, options);
    return 0;
}

int hl_bit_load_dbg(const char *file, int line, HL_BITMAP *bitmap, const char *path, int options) {
    int ok = hl_bit_load(bitmap, path, options);
    // A nonzero ok already proves bitmap is not null.
    if (ok && bitmap->pixels)
        hl_mem_name_file_line(bitmap->pixels, path, file, line);
    return ok;
}
