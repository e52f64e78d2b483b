// JPEG decoder: byte and bit reading, Huffman trees.
#include <cstring>
#include "hl_image.h"
#include "jpeg_internal.h"

// Reads bytes and bits from the in-memory JPEG data and turns DHT segments into Huffman trees with
// a lookup table. Byte reads move pos directly, while bit reads go through bit_acc, whose top bit
// is the next one, so jpeg_bits_flush must run before going back from bits to bytes.
// jpeg_huff_build_tree inserts the codes one by one, then derives the prefix table from the
// finished tree. The block decoder uses that table on its fast path and the node walk on its plain
// one.
int32_t jpeg_read_u8(JPEG_DECODER *d) {
    if (d->pos >= d->size)
        return 0;
    return d->data[d->pos++];
}

int32_t jpeg_read_u16(JPEG_DECODER *d) {
    // The high byte is read in its own statement because C++ does not fix the order in which the
    // operands of | are evaluated.
    int32_t hi = jpeg_read_u8(d);
    return (hi << 8) | jpeg_read_u8(d);
}

int32_t jpeg_read_bytes(JPEG_DECODER *d, uint8_t *out, int32_t n) {
    int32_t left = d->size - d->pos;
    if (n > left)
        n = left;
    if (n <= 0)
        return 0;
    memcpy(out, d->data + d->pos, (size_t)n);
    d->pos += n;
    return n;
}

void jpeg_skip(JPEG_DECODER *d, int32_t n) {
    if (n <= 0)
        return;
    // Comparing n with what is left, not pos + n with size, keeps a huge n from overflowing.
    d->pos = n > d->size - d->pos ? d->size : d->pos + n;
}

void jpeg_bits_flush(JPEG_DECODER *d) {
    // The bytes still whole in the accumulator were never touched by a code: give them back.
    uint32_t whole = (uint32_t)d->bit_count / 8;
    // With 19 bits left, whole is 2: pos returns to where the second-last byte taken was read, and
    // the 3 odd bits are dropped as padding.
    if (whole)
        d->pos = d->bit_pos[(d->bytes_taken - whole) & 15];
    d->bit_acc = 0;
    d->bit_count = 0;
    d->bytes_taken = 0;
}

int32_t jpeg_get_bit(JPEG_DECODER *d) {
    if (d->bit_count < 1)
        jpeg_fill(d);
    int32_t bit = (int32_t)(d->bit_acc >> 63);
    jpeg_consume(d, 1);
    return bit;
}

int32_t jpeg_huff_decode(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree) {
    return jpeg_huff_decode_inline(d, tree);
}

int32_t jpeg_huff_walk(JPEG_DECODER *d, const JPEG_HUFF_TREE *tree) {
    if (d->bit_count < 16)
        jpeg_fill_bytes(d);
    return jpeg_huff_walk_bits(d, tree);
}

int32_t jpeg_get_bits_extend(JPEG_DECODER *d, int32_t n) {
    return jpeg_get_bits_extend_inline(d, n);
}

void jpeg_restart(JPEG_DECODER *d) {
    // After a flush and a skip by the caller this finds no bits, so pos stays put.
    jpeg_bits_flush(d);
    d->pred[0] = d->pred[1] = d->pred[2] = 0;
    d->restart_next = d->restart_next >= 0xD7 ? 0xD0 : d->restart_next + 1;
}

int jpeg_huff_insert_code(JPEG_HUFF_TREE *tree, int32_t start, int32_t length, uint32_t code,
                          uint8_t symbol, int32_t *next_free) {
    int32_t node = start;
    for (int32_t i = length - 1; i >= 0; i--) {
        uint32_t bit = (code >> i) & 1;
        if (tree->node[node][bit] == 0) {
            if (*next_free >= JPEG_HUFF_NODES)
                return 0;
            // Links are offsets from the parent. Node 0 is the root and never a child, so 0 can
            // mean no link.
            tree->node[node][bit] = (uint16_t)(*next_free - node);
            (*next_free)++;
        }
        node += tree->node[node][bit];
        if (node >= JPEG_HUFF_NODES)
            return 0;
    }
    // A zero first link marks a leaf, whose symbol sits in the second slot.
    tree->node[node][0] = 0;
    tree->node[node][1] = symbol;
    return 1;
}

// For every 9-bit prefix, the leaf that the node walk reaches within those bits, and the AC
// value behind it when that fits as well.
static void jpeg_huff_build_lookup(JPEG_HUFF_TREE *tree) {
    const int32_t bits = JPEG_HUFF_LOOKAHEAD;
    for (uint32_t prefix = 0; prefix < (1u << bits); prefix++) {
        uint32_t node = 0;
        int32_t length = 0;
        while (tree->node[node][0] != 0 && length < bits) {
            uint32_t bit = (prefix >> (bits - 1 - length)) & 1;
            if (tree->node[node][bit] == 0 || node + tree->node[node][bit] >= JPEG_HUFF_NODES)
                break;
            node += tree->node[node][bit];
            length++;
        }
        uint32_t entry = 0;
        // The root of an empty tree also looks like a leaf; length > 0 keeps its entry 0.
        if (tree->node[node][0] == 0 && length > 0) {
            const uint32_t symbol = tree->node[node][1] & 0xFF;
            // Bits 0-3 hold the code length, 4-7 code plus value length, 8-15 the symbol, 16-31
            // the value. A 3-bit code for symbol 0x02 followed by bits 01 gives 1 - 4 + 1 = -2 and
            // entry 0xFFFE0253.
            entry = (symbol << 8) | (uint32_t)length;
            const int32_t size = (int32_t)(symbol & 15);
            if (length + size <= bits) {
                // The value's bits follow the code within the prefix: EXTEND them.
                int32_t v = 0;
                if (size > 0) {
                    v = (int32_t)((prefix >> (bits - length - size)) & ((1u << size) - 1));
                    if ((v >> (size - 1)) == 0)
                        v = v - (1 << size) + 1;
                }
                entry |= ((uint32_t)(length + size) << 4) | ((uint32_t)(uint16_t)v << 16);
            }
        } else if (tree->node[node][0] != 0 && length == bits)
            entry = node << 16;
        tree->lookup[prefix] = entry;
    }
}

int jpeg_huff_build_tree(JPEG_HUFF_TREE *tree, const uint8_t *dht, int32_t size) {
    memset(tree, 0, sizeof(*tree));
    if (size < 16)
        return 0;
    int32_t total = 0;
    for (int32_t i = 0; i < 16; i++)
        total += dht[i];
    // This bound keeps the symbol reads below inside the segment.
    if (total > 256 || 16 + total > size)
        return 0;
    const uint8_t *symbol = dht + 16;
    int32_t next_free = 1;
    uint32_t code = 0;
    for (int32_t length = 1; length <= 16; length++) {
        for (int32_t n = 0; n < dht[length - 1]; n++) {
            // A code that no longer fits its length would land on an earlier leaf.
            if (code >= (1u << length) ||
                !jpeg_huff_insert_code(tree, 0, length, code, *symbol++, &next_free)) {
                memset(tree, 0, sizeof(*tree));
                return 0;
            }
            code++;
        }
        // Runs for unused lengths too: after 00 and 01, code is 2, so the first 3-bit code is 100.
        code <<= 1;
    }
    jpeg_huff_build_lookup(tree);
    return 1;
}
