// JPEG decoder: loading a file, or a file already in memory, into a bitmap.
#include <cstdio>
#include <cstring>
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"
#include "jpeg_internal.h"

int jpeg_load_memory(HL_BITMAP *bitmap, const uint8_t *file, size_t size, int options) {
    (void)options;
    if (!bitmap)
        return 0;
    std::memset(static_cast<void *>(bitmap), 0, sizeof *bitmap);
    // The decoder counts positions in 32 bits.
    if (!file || size > (size_t)INT32_MAX)
        return 0;
    JPEG_DECODER *d = (JPEG_DECODER *)hl_mem_malloc((int32_t)sizeof(JPEG_DECODER));
    if (!d)
        return 0;
    std::memset(d, 0, sizeof(*d));
    d->data = file;
    d->size = (int32_t)size;
    const int ok = jpeg_decode(d);
    if (ok) {
        bitmap->width = (int16_t)d->width;
        bitmap->height = (int16_t)d->height;
        bitmap->bpp = 24;
        bitmap->pixels = d->image;
    }
    hl_mem_free(d);
    return ok;
}

int jpeg_load(HL_BITMAP *bitmap, const char *path, int options) {
    // The whole file is decoded from one memory image.
    return img_load_file(bitmap, path, options,
                         [](HL_BITMAP *b, const uint8_t *file, size_t size, int o, const char *) {
                             return jpeg_load_memory(b, file, size, o);
                         });
}
