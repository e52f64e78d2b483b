// The JPEG decoder's own state and steps, shared by its files and reached by its tests: the
// decoder record, the segment readers, the bit reader (its inline steps below), the Huffman
// trees, the blocks and the colour conversion.
#pragma once
#include <cstdint>
#include "hl_image.h"

enum : int32_t {
    JPEG_HUFF_NODES = 512,
    JPEG_HUFF_LOOKAHEAD = 9, // bits of the table-driven fast path
    JPEG_MAX_SIDE = 32767,   // what HL_BITMAP's int16 width and height hold
};

// One Huffman tree: node 0 is the root; an inner node holds two relative links (the child for
// bit 0 and for bit 1 is the node's own number plus the link); a leaf has 0 in its first word
// and its symbol in the second. `fast` is derived from the nodes when a table is built: for
// each 9-bit prefix, (code length << 8) | symbol when a leaf lies within those bits, else 0
// (walk the nodes).
struct JPEG_HUFF_TREE {
    uint16_t node[JPEG_HUFF_NODES][2];
    uint16_t fast[1 << JPEG_HUFF_LOOKAHEAD];
};

// A frame component: sampling factors, quantisation table, and the Huffman tables of the scan.
struct JPEG_COMPONENT {
    uint8_t h, v;   // sampling factors (v 0: the component is absent)
    uint8_t tq;     // quantisation table 0-2
    uint8_t td, ta; // DC and AC table 0-3
    uint8_t id;     // the frame's component identifier
};

// One decode, cleared by the caller before jpeg_decode.
struct JPEG_DECODER {
    // The file image.
    const uint8_t *data;
    int32_t pos;
    int32_t size;

    // Bit reader: the next unread bits from the top of bit_acc. bit_pos[] remembers where each
    // of the last 16 bytes taken into the accumulator started in the data (a byte 0xFF also
    // takes the stuffed byte behind it), so that emptying the reader puts `pos` right behind
    // the last byte a code used.
    uint64_t bit_acc;
    int32_t bit_count;
    uint32_t bytes_taken;
    int32_t bit_pos[16];

    // Frame.
    int32_t frame; // 1 once an SOF0 was accepted
    int32_t width, height;
    int32_t hmax, vmax;
    int32_t mcu_width, mcu_height;
    int32_t components;

    int32_t restart_interval; // MCUs between restart codes (0: none)
    int32_t restart_next;     // next expected restart code, 0xD0 to 0xD7
    int32_t pred[3];          // DC predictors

    uint8_t *image; // width x height x 3 bytes R, G, B, top row first (hl_mem)
    // 1: every MCU goes through jpeg_upsample_mcu and jpeg_ycc_to_rgb, also in the layouts that
    // have a direct path (4:2:0, 4:4:4); the tests compare the two.
    int32_t generic_mcu;
    // The transform byte of an Adobe marker (0: the components are R, G, B; 1: Y, Cb, Cr), or
    // -1 without one. Without one, the identifiers 'R', 'G', 'B' mark RGB components.
    int32_t adobe_transform;

    JPEG_COMPONENT comp[3];
    uint8_t qt[3][64]; // in the file's zigzag order
    JPEG_HUFF_TREE dc[4];
    JPEG_HUFF_TREE ac[4];
};

// Natural (row-major) position -> zigzag position.
extern const uint8_t jpeg_zigzag[64];

// Decodes d->data[0 .. size). 1 when an image was made (d->image, hl_mem, now the caller's);
// 0 otherwise, with d->image null.
int jpeg_decode(JPEG_DECODER *d);

// Segment readers, each at the segment's two length bytes. 0 refuses the file.
int jpeg_read_dqt(JPEG_DECODER *d);
int jpeg_read_dht(JPEG_DECODER *d);
int jpeg_read_sof0(JPEG_DECODER *d);
int jpeg_read_dri(JPEG_DECODER *d);
// 1 when the three components are R, G and B (an Adobe marker's transform 0, or without the
// marker the identifiers 'R', 'G', 'B'), not Y, Cb and Cr.
int jpeg_components_are_rgb(const JPEG_DECODER *d);
int jpeg_decode_scan(JPEG_DECODER *d);

// Byte level, bounded by the data (past the end: 0 and no move).
int32_t jpeg_read_u8(JPEG_DECODER *d);
int32_t jpeg_read_u16(JPEG_DECODER *d);                            // big-endian
int32_t jpeg_read_bytes(JPEG_DECODER *d, uint8_t *out, int32_t n); // bytes copied
void jpeg_skip(JPEG_DECODER *d, int32_t n);

// Bit level. Bits come from the most significant end of each byte; the byte after a 0xFF is
// skipped; past the end of the data every bit reads 0.
int32_t jpeg_get_bit(JPEG_DECODER *d);
int32_t jpeg_huff_decode(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree); // a symbol 0-255
int32_t jpeg_get_bits_extend(JPEG_DECODER *d, int32_t n); // n bits, sign-extended (n <= 16)
// Empties the bit reader: `pos` goes right behind the last byte a code used.
void jpeg_bits_flush(JPEG_DECODER *d);
// Restart: bit reader emptied, predictors 0, the expected restart code advanced.
void jpeg_restart(JPEG_DECODER *d);

// Huffman tables. `dht` is the DHT form: 16 code counts, then the symbols, `size` bytes in
// all. 0 when the symbols run past `size`, a code does not fit its length, or the tree would
// need more than 512 nodes.
int jpeg_huff_build_tree(JPEG_HUFF_TREE *tree, const uint8_t *dht, int32_t size);
int jpeg_huff_insert_code(JPEG_HUFF_TREE *tree, int32_t start, int32_t length, uint32_t code,
                          uint8_t symbol, int32_t *next_free);

// Blocks.
void jpeg_decode_coefs(JPEG_DECODER *d, int32_t c, int32_t coefs[64]); // zigzag order
void jpeg_idct_1d(const int32_t in[8], int32_t out[8]);
void jpeg_idct_block(const int32_t coefs[64], uint8_t out[64]);
void jpeg_decode_block(JPEG_DECODER *d, int32_t c, uint8_t out[64]);
void jpeg_decode_mcu(JPEG_DECODER *d, uint8_t *blocks);
// Into mcu: mcu_width x mcu_height pixels of 4 bytes (Y, Cb, Cr, unused).
void jpeg_upsample_mcu(const JPEG_DECODER *d, const uint8_t *blocks, uint8_t *mcu);
// MCU column j, row i of the image.
void jpeg_ycc_to_rgb(JPEG_DECODER *d, const uint8_t *mcu, int32_t j, int32_t i);

// ---- The bit reader as inline steps, shared by the bit-level entry points and the coefficient
// decoder (the per-symbol calls dominate the decoding time).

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
