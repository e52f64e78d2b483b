// The JPEG decoder's bit reader as inline steps, shared by the bit-level entry points and the
// coefficient decoder (the per-symbol calls dominate the decoding time).
#pragma once
#include "hl_image.h"

// Tops the accumulator up to more than 56 bits. Past the end of the data the bytes read 0.
static inline void jpeg_fill(JPEG_DECODER *d) {
    while (d->bit_count <= 56) {
        uint32_t b = 0;
        d->bit_pos[d->bytes_taken & 15] = d->pos;
        if (d->pos < d->size) {
            b = d->data[d->pos++];
            if (b == 0xFF && d->pos < d->size)
                d->pos++; // the stuffed byte
        }
        d->bytes_taken++;
        d->bit_acc |= (uint64_t)b << (56 - d->bit_count);
        d->bit_count += 8;
    }
}

static inline void jpeg_consume(JPEG_DECODER *d, int32_t n) {
    d->bit_acc <<= n;
    d->bit_count -= n;
}

static inline int32_t jpeg_huff_decode_inline(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree) {
    if (d->bit_count < 16)
        jpeg_fill(d);
    uint32_t fast = tree->fast[d->bit_acc >> (64 - JPEG_HUFF_LOOKAHEAD)];
    if (fast) {
        jpeg_consume(d, (int32_t)(fast >> 8));
        return (int32_t)(fast & 0xFF);
    }
    // Walk the nodes. Bits that are no code (a missing child) give symbol 0; no code is longer
    // than 16 bits.
    uint32_t node = 0;
    for (int32_t length = 0; tree->node[node][0] != 0; length++) {
        if (length == 16)
            return 0;
        uint32_t bit = (uint32_t)(d->bit_acc >> 63);
        jpeg_consume(d, 1);
        uint32_t link = tree->node[node][bit];
        if (link == 0)
            return 0;
        node += link;
        if (node >= (uint32_t)JPEG_HUFF_NODES)
            return 0;
    }
    return tree->node[node][1] & 0xFF;
}

static inline int32_t jpeg_get_bits_extend_inline(JPEG_DECODER *d, int32_t n) {
    if (n <= 0)
        return 0;
    if (n > 16)
        n = 16; // no coefficient is wider; a larger size comes from a damaged table
    if (d->bit_count < n)
        jpeg_fill(d);
    int32_t v = (int32_t)(d->bit_acc >> (64 - n));
    jpeg_consume(d, n);
    if ((v >> (n - 1)) == 0)
        v = v - (1 << n) + 1;
    return v;
}
