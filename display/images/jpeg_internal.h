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
// and its symbol in the second. `lookup` is derived from the nodes when a table is built: for
// each 9-bit prefix, bits 0-3 the code length when a leaf lies within those bits (0: walk the
// nodes), bits 8-15 its symbol; when the value that follows an AC symbol (symbol & 15 bits)
// also lies within the prefix, bits 4-7 hold code and value length together and bits 16-31 the
// value, sign-extended. A prefix that ends on an inner node (a longer code) has only that
// node's number, in bits 16-31.
struct JPEG_HUFF_TREE {
    uint16_t node[JPEG_HUFF_NODES][2];
    uint32_t lookup[1 << JPEG_HUFF_LOOKAHEAD];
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
    // 1: the plain path, which the tests hold the fast one to, byte for byte: Huffman codes walked
    // bit by bit, the data taken a byte at a time, the scalar transform, and every MCU through
    // jpeg_upsample_mcu and jpeg_ycc_to_rgb.
    int32_t reference;
    // The transform byte of an Adobe marker (0: the components are R, G, B; 1: Y, Cb, Cr), or
    // -1 without one. Without one, the identifiers 'R', 'G', 'B' mark RGB components.
    int32_t adobe_transform;

    JPEG_COMPONENT comp[3];
    uint8_t qt[3][64]; // in the file's zigzag order
    // Per scan: qt times the transform's pre-scale of the position (jpeg_idct_input), zigzag
    // order; AC values times these give the transform's inputs in one step.
    int32_t qs[3][64];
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
// The same, walking the nodes bit by bit from the root (the lookup table unused).
int32_t jpeg_huff_walk(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree);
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

// Blocks. jpeg_decode_coefs is the plain decoding (tree walks, a byte at a time), into zigzag
// order; jpeg_decode_block the fast one, straight into the transform.
void jpeg_decode_coefs(JPEG_DECODER *d, int32_t c, int32_t coefs[64]);
void jpeg_idct_1d(const int32_t in[8], int32_t out[8]);
// The transform of a dequantised block in zigzag order: in vector code, and in plain scalar
// code (jpeg_idct_1d over the columns, then the rows), with the same results.
void jpeg_idct_block(const int32_t coefs[64], uint8_t out[64]);
void jpeg_idct_block_scalar(const int32_t coefs[64], uint8_t out[64]);
// jpeg_idct_block's 2-D step as 4 lanes (SSE2) or 8 lanes (AVX2, which jpeg_idct_block takes
// where the processor has it); 0 when the processor lacks the lanes asked for.
int jpeg_idct_block_lanes(const int32_t coefs[64], uint8_t out[64], int32_t lanes);
// Builds qs from qt for the components of the frame.
void jpeg_prescale_tables(JPEG_DECODER *d);
void jpeg_decode_block(JPEG_DECODER *d, int32_t c, uint8_t out[64]);
// Into mcu: mcu_width x mcu_height pixels of 4 bytes (Y, Cb, Cr, unused).
void jpeg_upsample_mcu(const JPEG_DECODER *d, const uint8_t *blocks, uint8_t *mcu);
// MCU column j, row i of the image.
void jpeg_ycc_to_rgb(JPEG_DECODER *d, const uint8_t *mcu, int32_t j, int32_t i);
// The two common layouts straight from the blocks to the picture (MCU column j, row i), in
// vector code: 4:2:0 (Y 2 x 2 blocks, then Cb and Cr) and 4:4:4 (Y, Cb, Cr). The same bytes as
// jpeg_upsample_mcu and jpeg_ycc_to_rgb.
void jpeg_mcu_to_rgb_420(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i);
void jpeg_mcu_to_rgb_444(JPEG_DECODER *d, const uint8_t *blocks, int32_t j, int32_t i);

// ---- The bit reader as inline steps, shared by the bit-level entry points and the coefficient
// decoder (the per-symbol calls dominate the decoding time).

// Takes bytes into the accumulator until it holds more than 56 bits, one at a time. Past the end
// of the data the bytes read 0.
static inline void jpeg_fill_bytes(JPEG_DECODER *d) {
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

// The same, eight bytes at a time where the next eight are all in the data and none of the
// bytes taken is 0xFF (a stuffed byte or a marker): the common case in entropy-coded data.
static inline void jpeg_fill(JPEG_DECODER *d) {
    if (d->bit_count <= 56 && d->size - d->pos >= 8) {
        uint64_t next;
        __builtin_memcpy(&next, d->data + d->pos, 8);
        next = __builtin_bswap64(next); // the first byte on top
        const int32_t n = (64 - d->bit_count) >> 3;
        const uint64_t keep = ~0ull << (64 - 8 * n);
        // A byte 0xFF of next is a zero byte of ~next. The test can also flag a byte above a
        // real one, which only sends the fill the slow way.
        const uint64_t inv = ~next;
        const uint64_t ff = (inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull;
        if ((ff & keep) == 0) {
            d->bit_acc |= (next & keep) >> d->bit_count;
            for (int32_t i = 0; i < n; i++)
                d->bit_pos[(d->bytes_taken + (uint32_t)i) & 15] = d->pos + i;
            d->pos += n;
            d->bytes_taken += (uint32_t)n;
            d->bit_count += 8 * n;
            return;
        }
    }
    jpeg_fill_bytes(d);
}

static inline void jpeg_consume(JPEG_DECODER *d, int32_t n) {
    d->bit_acc <<= n;
    d->bit_count -= n;
}

// Walks the nodes from `node` at depth `length` (the root: 0, 0), a bit at a time. Bits that
// are no code (a missing child) give symbol 0; no code is longer than 16 bits. The accumulator
// holds at least the 16 - length bits still to walk.
static inline int32_t jpeg_huff_walk_bits(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree,
                                          uint32_t node = 0, int32_t length = 0) {
    for (; tree->node[node][0] != 0; length++) {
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

static inline int32_t jpeg_huff_decode_inline(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree) {
    if (d->bit_count < 16)
        jpeg_fill(d);
    const uint32_t entry = tree->lookup[d->bit_acc >> (64 - JPEG_HUFF_LOOKAHEAD)];
    if (entry & 15) {
        jpeg_consume(d, (int32_t)(entry & 15));
        return (int32_t)((entry >> 8) & 0xFF);
    }
    if (entry) {
        // A longer code: the walk goes on from the inner node the prefix reaches.
        jpeg_consume(d, JPEG_HUFF_LOOKAHEAD);
        return jpeg_huff_walk_bits(d, tree, entry >> 16, JPEG_HUFF_LOOKAHEAD);
    }
    return jpeg_huff_walk_bits(d, tree);
}

// bulk 0: the accumulator is filled a byte at a time (the plain path).
static inline int32_t jpeg_get_bits_extend_inline(JPEG_DECODER *d, int32_t n, bool bulk = true) {
    if (n <= 0)
        return 0;
    if (n > 16)
        n = 16; // no coefficient is wider; a larger size comes from a damaged table
    if (d->bit_count < n) {
        if (bulk)
            jpeg_fill(d);
        else
            jpeg_fill_bytes(d);
    }
    int32_t v = (int32_t)(d->bit_acc >> (64 - n));
    jpeg_consume(d, n);
    if ((v >> (n - 1)) == 0)
        v = v - (1 << n) + 1;
    return v;
}
