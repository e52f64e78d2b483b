// JPEG decoder: the segment loop and the table and frame segments.
//
// Only what a baseline file needs is read; every count, table number and length is checked
// against the tables and the data, so that a damaged file fails or decodes to a bounded picture.
#include <cstring>
#include "hl_image.h"
#include "jpeg_internal.h"
#include "hl_mem.h"

const uint8_t jpeg_zigzag[64] = {
    0,  1,  5,  6,  14, 15, 27, 28, 2,  4,  7,  13, 16, 26, 29, 42, 3,  8,  12, 17, 25, 30,
    41, 43, 9,  11, 18, 24, 31, 40, 44, 53, 10, 19, 23, 32, 39, 45, 52, 54, 20, 22, 33, 38,
    46, 51, 55, 60, 21, 34, 37, 47, 50, 56, 59, 61, 35, 36, 48, 49, 57, 58, 62, 63,
};

// Reads a segment's length at the current position; *end is where the segment ends, cut to the
// data. 0 when the length bytes are missing or the length cannot hold itself.
static int jpeg_segment(JPEG_DECODER *d, int32_t *end) {
    int32_t start = d->pos;
    if (d->size - start < 2)
        return 0;
    int32_t length = jpeg_read_u16(d);
    if (length < 2)
        return 0;
    *end = length > d->size - start ? d->size : start + length;
    return 1;
}

int jpeg_read_dqt(JPEG_DECODER *d) {
    int32_t end;
    if (!jpeg_segment(d, &end))
        return 0;
    int32_t tables = (end - d->pos) / 65;
    for (int32_t t = 0; t < tables; t++) {
        // The whole byte is the table number: a 16-bit table (precision nibble 1) is refused
        // with the numbers past 2.
        int32_t number = jpeg_read_u8(d);
        if (number >= 3)
            return 0;
        jpeg_read_bytes(d, d->qt[number], 64);
    }
    d->pos = end;
    return 1;
}

int jpeg_read_dht(JPEG_DECODER *d) {
    int32_t end;
    if (!jpeg_segment(d, &end))
        return 0;
    while (d->pos < end) {
        int32_t id = jpeg_read_u8(d);
        int32_t cls = id >> 4, number = id & 15;
        if (cls > 1 || number >= 4)
            return 0;
        JPEG_HUFF_TREE *tree = cls == 0 ? &d->dc[number] : &d->ac[number];
        int32_t left = end - d->pos;
        if (left < 16)
            return 0;
        if (!jpeg_huff_build_tree(tree, d->data + d->pos, left))
            return 0;
        int32_t total = 0;
        for (int32_t i = 0; i < 16; i++)
            total += d->data[d->pos + i];
        d->pos += 16 + total;
    }
    d->pos = end;
    return 1;
}

int jpeg_read_sof0(JPEG_DECODER *d) {
    int32_t end;
    if (!jpeg_segment(d, &end))
        return 0;
    // A second frame after the image exists would not fit it.
    if (d->image || end - d->pos < 6)
        return 0;
    jpeg_read_u8(d); // sample precision: baseline is always 8
    int32_t height = jpeg_read_u16(d);
    int32_t width = jpeg_read_u16(d);
    int32_t count = jpeg_read_u8(d);
    if (width == 0 || height == 0 || width > JPEG_MAX_SIDE || height > JPEG_MAX_SIDE || count < 1 ||
        count > 3 || end - d->pos < 3 * count)
        return 0;
    memset(d->comp, 0, sizeof(d->comp));
    int32_t hmax = 1, vmax = 1;
    for (int32_t c = 0; c < count; c++) {
        // Components are taken in frame order; the identifier only tells RGB from YCbCr.
        const int32_t id = jpeg_read_u8(d);
        int32_t hv = jpeg_read_u8(d);
        int32_t tq = jpeg_read_u8(d);
        int32_t h = hv >> 4, v = hv & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || tq >= 3)
            return 0;
        d->comp[c].id = (uint8_t)id;
        d->comp[c].h = (uint8_t)h;
        d->comp[c].v = (uint8_t)v;
        d->comp[c].tq = (uint8_t)tq;
        if (h > hmax)
            hmax = h;
        if (v > vmax)
            vmax = v;
    }
    // A one-component scan is never interleaved: its MCU is one block, whatever the factors say.
    if (count == 1) {
        d->comp[0].h = d->comp[0].v = 1;
        hmax = vmax = 1;
    }
    d->width = width;
    d->height = height;
    d->components = count;
    d->hmax = hmax;
    d->vmax = vmax;
    d->mcu_width = 8 * hmax;
    d->mcu_height = 8 * vmax;
    d->frame = 1;
    d->pos = end;
    return 1;
}

// APP14 "Adobe": its last byte tells how the components are coded.
static int jpeg_read_app14(JPEG_DECODER *d) {
    int32_t end;
    if (!jpeg_segment(d, &end))
        return 0;
    if (end - d->pos >= 12 && memcmp(d->data + d->pos, "Adobe", 5) == 0)
        d->adobe_transform = d->data[d->pos + 11];
    d->pos = end;
    return 1;
}

int jpeg_components_are_rgb(const JPEG_DECODER *d) {
    if (d->components != 3)
        return 0;
    if (d->adobe_transform >= 0)
        return d->adobe_transform == 0;
    return d->comp[0].id == 'R' && d->comp[1].id == 'G' && d->comp[2].id == 'B';
}

int jpeg_read_dri(JPEG_DECODER *d) {
    int32_t end;
    if (!jpeg_segment(d, &end))
        return 0;
    if (end - d->pos >= 2)
        d->restart_interval = jpeg_read_u16(d);
    d->pos = end;
    return 1;
}

int jpeg_decode(JPEG_DECODER *d) {
    d->restart_next = 0xD0;
    d->restart_interval = 0;
    d->bit_acc = 0;
    d->bit_count = 0;
    d->bytes_taken = 0;
    d->pred[0] = d->pred[1] = d->pred[2] = 0;
    d->adobe_transform = -1;
    d->pos = 0;
    if (!d->data || d->size < 2 || d->data[0] != 0xFF || d->data[1] != 0xD8)
        return 0;
    d->pos = 2;
    int ok = 1;
    // The data may end without EOI: what was decoded by then is the picture.
    while (ok && d->size - d->pos >= 2) {
        d->pos++; // the 0xFF
        int32_t code = d->data[d->pos++];
        switch (code) {
        case 0xC0:
            ok = jpeg_read_sof0(d);
            break;
        case 0xC4:
            ok = jpeg_read_dht(d);
            break;
        case 0xDB:
            ok = jpeg_read_dqt(d);
            break;
        case 0xDD:
            ok = jpeg_read_dri(d);
            break;
        case 0xEE:
            ok = jpeg_read_app14(d);
            break;
        case 0xDA:
            ok = jpeg_decode_scan(d);
            break;
        case 0xD9:
            return d->image != nullptr;
        default: {
            int32_t end;
            if (jpeg_segment(d, &end))
                d->pos = end;
            else
                d->pos = d->size;
        } break;
        }
    }
    if (!ok && d->image) {
        hl_mem_free(d->image);
        d->image = nullptr;
    }
    return d->image != nullptr;
}
