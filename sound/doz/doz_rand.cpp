// The minimal standard random generator and CRC-32.
#include "doz_alloc.h"

namespace {
uint32_t seed = 1;

constexpr uint32_t make_crc(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) {
        // The bit shifted out decides whether the polynomial is folded in, so eight rounds give
        // the effect of one whole byte.
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v() {
        for (uint32_t i = 0; i < 256; i++) {
            v[i] = make_crc(i);
        }
    }
};
constexpr CrcTable table{};
} // namespace

const uint32_t crc32_table[256] = {
#define R(i) table.v[i], table.v[i + 1], table.v[i + 2], table.v[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
#undef R
};

// seed x 16807 modulo 2^31 - 1 without division: the product is split at bit 16 and the
// overflow past bit 31 folded back in (2^31 is 1 modulo 2^31 - 1).
uint32_t rand_step(uint32_t s) {
    // For s below 2^31, lo is at most 16807 x 65535 = 1101446745, so adding the 15 bits of hi
    // placed at bits 16 to 30 still fits 32 bits.
    uint32_t lo = 16807u * (s & 0xFFFFu);
    uint32_t hi = 16807u * (s >> 16);
    uint32_t r = lo + ((hi & 0x7FFFu) << 16);
    if (r > 0x7FFFFFFFu) {
        // Dropping bit 31 and adding 1 subtracts exactly 2^31 - 1.
        r = (r & 0x7FFFFFFFu) + 1;
    }
    r += hi >> 15;
    if (r > 0x7FFFFFFFu) {
        r = (r & 0x7FFFFFFFu) + 1;
    }
    return r;
}

uint32_t rand_next(void) {
    seed = rand_step(seed);
    return seed;
}

uint32_t rand_range(uint32_t n) {
    // Zero returns before rand_next, so the seed doesn't advance.
    return n == 0 ? 0 : rand_next() % n;
}

void rand_set_seed(uint32_t s) {
    // A seed of 0 would multiply to 0 forever, so 1 takes its place.
    seed = s == 0 ? 1 : (s & 0x7FFFFFFFu);
}
void rand_seed_set(uint32_t s) {
    rand_set_seed(s);
}
uint32_t rand_get_seed(void) {
    return seed;
}

uint32_t crc32_update(const void *bytes, uint32_t length, uint32_t crc) {
    const uint8_t *p = (const uint8_t *)bytes;
    // The inversions here and at the return cancel between calls: a previous result passed as crc
    // continues the same checksum.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; i++) {
        c = crc32_table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

uint32_t crc32_calc(const void *bytes, uint32_t length) {
    return crc32_update(bytes, length, 0);
}
