// JPEG decoder: loading a file into a bitmap.
#include <cstdio>
#include <cstring>
#include "hl_image.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "image_internal.h"

int jpeg_load(HL_BITMAP *bitmap, const char *path, int options) {
    (void)options;
    HL_FILE *file = img_open(bitmap, path);
    if (!file)
        return 0;
    // The whole file is decoded from one memory image.
    hl_io_fseek(file, 0, SEEK_END);
    int32_t size = hl_io_ftell(file);
    hl_io_fseek(file, 0, SEEK_SET);
    uint8_t *data = size > 0 ? (uint8_t *)hl_mem_malloc(size) : nullptr;
    if (!data) {
        hl_io_fclose(file);
        return 0;
    }
    size = hl_io_fread(data, 1, size, file);
    hl_io_fclose(file);

    JPEG_DECODER *d = (JPEG_DECODER *)hl_mem_malloc((int32_t)sizeof(JPEG_DECODER));
    int ok = 0;
    if (d) {
        memset(d, 0, sizeof(*d));
        d->data = data;
        d->size = size;
        ok = jpeg_decode(d);
        if (ok) {
            bitmap->width = (int16_t)d->width;
            bitmap->height = (int16_t)d->height;
            bitmap->bpp = 24;
            bitmap->pixels = d->image;
        }
        hl_mem_free(d);
    }
    hl_mem_free(data);
    return ok;
}
