// Allocation group, array block, the minimal standard generator and CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>
#include <vector>
#include "doz_alloc.h"

// Each block of a group records 16 allocations, both the raw address and the aligned one handed
// out, and further blocks are chained through next.
TEST(AllocGroup, AlignsAndChainsBlocksAndReusesTheFirstFreeSlot) {
    ALLOC_GROUP *g = alloc_group_new();
    ASSERT_NE(g, nullptr);
    void *a = alloc_group_alloc(g, 10, 8, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ((uintptr_t)a % 8, 0u);
    EXPECT_EQ(g->aligned[0], a);
    // Aligning to 8 moves the address up by at most 7 bytes.
    EXPECT_LE((uintptr_t)a - (uintptr_t)g->raw[0], 7u);
    std::vector<void *> p{a};
    for (int i = 1; i < 17; i++) {
        p.push_back(alloc_group_alloc(g, 4, 64, 0));
        ASSERT_NE(p.back(), nullptr);
        EXPECT_EQ((uintptr_t)p.back() % 64, 0u);
    }
    // Slots 0 to 15 of the first block are taken, so the seventeenth allocation opens a second
    // block.
    ASSERT_NE(g->next, nullptr);
    EXPECT_EQ(g->next->aligned[0], p[16]);
    EXPECT_EQ(alloc_group_count(g), 17u);
    // Freeing in the first block makes that slot the next one used.
    EXPECT_EQ(alloc_group_free(g, p[5]), 1);
    EXPECT_EQ(alloc_group_free(g, p[5]), 0);
    EXPECT_EQ(alloc_group_free(g, nullptr), 0);
    void *again = alloc_group_alloc(g, 4, 4, 0);
    EXPECT_EQ(g->aligned[5], again);
    p[5] = again;
    EXPECT_EQ(alloc_group_delete(g), 0); // still holds allocations: nothing freed
    EXPECT_EQ(alloc_group_count(g), 17u);
    for (void *q : p) {
        EXPECT_EQ(alloc_group_free(g, q), 1);
    }
    EXPECT_EQ(alloc_group_delete(g), 1);
    EXPECT_EQ(alloc_group_delete(nullptr), 0);
}

TEST(AllocGroup, RollbackFreesOnlyTheOpenTransaction) {
    ALLOC_GROUP *g = alloc_group_new();
    void *a = alloc_group_alloc(g, 8, 4, 1);
    void *b = alloc_group_alloc(g, 8, 4, 0);
    void *c = alloc_group_alloc(g, 8, 4, 1);
    ASSERT_TRUE(a && b && c);
    // a and c carry flag 1 and belong to the open transaction, b does not; so rollback empties
    // slots 0 and 2 and leaves b in slot 1.
    alloc_group_rollback(g);
    EXPECT_EQ(alloc_group_count(g), 1u);
    EXPECT_EQ(g->aligned[1], b);
    // A slot reused with flag 0 is not part of a later rollback.
    void *d = alloc_group_alloc(g, 8, 4, 0);
    EXPECT_EQ(g->aligned[0], d);
    alloc_group_rollback(g);
    EXPECT_EQ(alloc_group_count(g), 2u);
    // Commit, then rollback: nothing is freed.
    alloc_group_alloc(g, 8, 4, 1);
    alloc_group_commit(g);
    alloc_group_rollback(g);
    EXPECT_EQ(alloc_group_count(g), 3u);
    alloc_group_free_all(g);
    EXPECT_EQ(alloc_group_count(g), 0u);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(AllocGroup, RefusesSizesThatWouldWrapAndSurvivesFailedAllocations) {
    ALLOC_GROUP *g = alloc_group_new();
    // Aligning to 16 can need 15 spare bytes; in 32 bits these two sizes plus 15 would wrap to 14
    // and 7 and yield a tiny block.
    EXPECT_EQ(alloc_group_alloc(g, 0xFFFFFFFFu, 16, 0), nullptr);
    EXPECT_EQ(alloc_group_alloc(g, 0xFFFFFFF8u, 16, 0), nullptr);
    EXPECT_EQ(alloc_group_alloc(g, 8, 3, 0), nullptr); // not a power of two
    // Fill the first block, then make the new chain block fail, then the payload.
    for (int i = 0; i < 16; i++) {
        ASSERT_NE(alloc_group_alloc(g, 1, 1, 0), nullptr);
    }
    // The number picks which coming allocation fails: 1 is the chain block, so nothing gets
    // linked.
    alloc_group_fail_at(1);
    EXPECT_EQ(alloc_group_alloc(g, 1, 1, 0), nullptr);
    EXPECT_EQ(g->next, nullptr);
    // Now the chain block succeeds and its payload fails: the new block stays linked, with its
    // first slot empty.
    alloc_group_fail_at(2);
    EXPECT_EQ(alloc_group_alloc(g, 1, 1, 0), nullptr);
    ASSERT_NE(g->next, nullptr);
    EXPECT_EQ(g->next->raw[0], nullptr);
    alloc_group_fail_at(0);
    alloc_group_free_all(g);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

namespace {
// A byte array of n and a word array of n by m in one block. The descriptors point at this
// object's own members, so a copy would still refer to the original; use it in place.
struct Block2 {
    ARRAY_COUNT n{}, m{};
    uint8_t *bytes = nullptr;
    uint32_t *words = nullptr;
    ARRAY_ENTRY entries[3];
    ARRAY_BLOCK d;
    Block2() {
        entries[0] = {ARRAY_1D, 1, nullptr, nullptr, (void **)&bytes};
        entries[1] = {ARRAY_2D, 4, &m, nullptr, (void **)&words};
        entries[2] = {ARRAY_END, 0, nullptr, nullptr, nullptr};
        d = {&n, entries};
    }
};
} // namespace

TEST(ArrayBlock, LaysOutEntriesAlignedToTheirElementSize) {
    ARRAY_COUNT n{3, 0};
    uint8_t *a = nullptr;
    uint32_t *b = nullptr;
    const ARRAY_ENTRY e[] = {{ARRAY_1D, 1, nullptr, nullptr, (void **)&a},
                             {ARRAY_1D, 4, nullptr, nullptr, (void **)&b},
                             {ARRAY_END, 0, nullptr, nullptr, nullptr}};
    const ARRAY_BLOCK d{&n, e};
    // Three bytes, one byte of padding and three 4-byte words make 16. The current count is still
    // 0 before the allocation, so the second size is 0.
    EXPECT_EQ(array_block_size(&d, ARRAY_COUNTS_NEW), 16u);
    EXPECT_EQ(array_block_size(&d, ARRAY_COUNTS_CURRENT), 0u);
    ALLOC_GROUP *g = alloc_group_new();
    ASSERT_EQ(array_block_alloc(&d, g, 0), 0);
    EXPECT_EQ(array_block_base(&d), a);
    EXPECT_EQ((uint8_t *)b - a, 4);
    EXPECT_EQ(n.current, 3u);
    b[2] = 7;
    array_block_clear(&d);
    EXPECT_EQ(b[2], 0u);
    // Free nulls the array pointers and the current count but keeps the requested one, so the same
    // descriptor can be allocated again.
    array_block_free(&d, g);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(n.current, 0u);
    EXPECT_EQ(n.next, 3u);
    // Size 0: no block at all.
    n.next = 0;
    ASSERT_EQ(array_block_alloc(&d, g, 0), 0);
    EXPECT_EQ(array_block_base(&d), nullptr);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(ArrayBlock, ResizeKeepsTheOverlapAndZeroesTheRest) {
    Block2 k;
    ALLOC_GROUP *g = alloc_group_new();
    k.n.next = 2;
    k.m.next = 3;
    ASSERT_EQ(array_block_alloc(&k.d, g, 0), 0);
    for (uint32_t r = 0; r < 2; r++) {
        k.bytes[r] = (uint8_t)(0x10 + r);
        for (uint32_t c = 0; c < 3; c++) {
            k.words[r * 3 + c] = 100 * r + c + 1;
        }
    }
    k.n.next = 3;
    k.m.next = 2;
    ASSERT_EQ(array_block_resize(&k.d, g, 0), 0);
    EXPECT_EQ(k.m.current, 2u);
    EXPECT_EQ(k.bytes[0], 0x10);
    EXPECT_EQ(k.bytes[1], 0x11);
    EXPECT_EQ(k.bytes[2], 0);
    // A new m changes the row stride, so the resize has to move elements. The rows 1 2 3 and 101
    // 102 103 lose their third column, and the added row is zero.
    const uint32_t want[6] = {1, 2, 101, 102, 0, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(k.words[i], want[i]) << i;
    }
    EXPECT_EQ(alloc_group_count(g), 1u);
    // A failed resize leaves the arrays and counts as they were.
    k.n.next = 8;
    alloc_group_fail_at(1);
    EXPECT_EQ(array_block_resize(&k.d, g, 0), 1);
    alloc_group_fail_at(0);
    EXPECT_EQ(k.n.current, 3u);
    EXPECT_EQ(k.words[2], 101u);
    // Sizes past 32 bits are refused, not wrapped.
    k.n.next = 0x10000;
    k.m.next = 0x10000;
    // 0x10000 times 0x10000 is 2^32, which would wrap to 0 in 32 bits; the all-ones result marks a
    // size that cannot be had.
    EXPECT_EQ(array_block_size(&k.d, ARRAY_COUNTS_NEW), 0xFFFFFFFFu);
    EXPECT_EQ(array_block_resize(&k.d, g, 0), 1);
    EXPECT_EQ(k.words[2], 101u);
    array_block_free(&k.d, g);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(ArrayBlock, ResizesThreeDimensionalArrays) {
    ARRAY_COUNT n{2, 0}, m{2, 0}, kc{3, 0};
    uint16_t *v = nullptr;
    const ARRAY_ENTRY e[] = {{ARRAY_3D, 2, &m, &kc, (void **)&v},
                             {ARRAY_END, 0, nullptr, nullptr, nullptr}};
    const ARRAY_BLOCK d{&n, e};
    ALLOC_GROUP *g = alloc_group_new();
    ASSERT_EQ(array_block_alloc(&d, g, 0), 0);
    for (int i = 0; i < 12; i++) {
        v[i] = (uint16_t)(i + 1); // [r][c][k] = r*6 + c*3 + k + 1
    }
    n.next = 1;
    m.next = 3;
    kc.next = 2;
    ASSERT_EQ(array_block_resize(&d, g, 0), 0);
    // Row 0 held 1 2 3 and 4 5 6. Each group keeps its first two values, the added third group is
    // zero, and row 1 is dropped.
    const uint16_t want[6] = {1, 2, 4, 5, 0, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[i], want[i]) << i;
    }
    array_block_free(&d, g);
    EXPECT_EQ(alloc_group_delete(g), 1);
}

TEST(Random, MinimalStandardSequenceAndSeeds) {
    // The generator multiplies by 16807 modulo 2^31 - 1, so seed 1 gives 16807 and then its
    // square, 282475249, which is still below the modulus.
    rand_set_seed(1);
    EXPECT_EQ(rand_next(), 16807u);
    EXPECT_EQ(rand_next(), 282475249u);
    rand_set_seed(1);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++) {
        v = rand_next();
    }
    // The well-known check value for the 10000th number from seed 1.
    EXPECT_EQ(v, 1043618065u);
    uint32_t s = rand_get_seed();
    // An empty range returns 0 without advancing the generator.
    EXPECT_EQ(rand_range(0), 0u);
    EXPECT_EQ(rand_get_seed(), s);
    rand_set_seed(0);
    EXPECT_EQ(rand_get_seed(), 1u);
    // The top bit is dropped, leaving 5. Only a seed of exactly 0 becomes 1; 0x80000000 below is
    // cut to 0 and stays there.
    rand_set_seed(0x80000005u);
    EXPECT_EQ(rand_get_seed(), 5u);
    // The two fixed points.
    rand_set_seed(0x80000000u);
    EXPECT_EQ(rand_next(), 0u);
    rand_set_seed(0x7FFFFFFFu);
    // The modulus is congruent to 0, yet the step returns it unchanged.
    EXPECT_EQ(rand_next(), 0x7FFFFFFFu);
    rand_set_seed(12345);
    uint32_t r = rand_range(10);
    // 12345 times 16807 is 207482415, so the expected value is 5.
    EXPECT_EQ(r, rand_step(12345) % 10);
}

TEST(Crc32, AgreesWithZlibWholeAndInPieces) {
    std::vector<uint8_t> buf(1000);
    uint32_t x = 7;
    for (auto &b : buf) {
        // A fixed start makes the data the same on each run. The byte comes from bits 16 to 23,
        // since the low bits of such a generator repeat quickly.
        x = x * 1103515245u + 12345u;
        b = (uint8_t)(x >> 16);
    }
    uint32_t whole = crc32_calc(buf.data(), (uint32_t)buf.size());
    EXPECT_EQ(whole, (uint32_t)crc32(0L, buf.data(), (uInt)buf.size()));
    // A finished checksum serves as the start value for the next piece, so 300 and then 700 bytes
    // must match the whole.
    EXPECT_EQ(crc32_update(buf.data() + 300, 700, crc32_calc(buf.data(), 300)), whole);
    EXPECT_EQ(crc32_calc(buf.data(), 0), 0u);
    // The standard CRC-32 check value.
    EXPECT_EQ(crc32_calc("123456789", 9), 0xCBF43926u);
}
