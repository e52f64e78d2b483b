// Small utilities under the sound side: the allocation group (aligned allocations that a loader
// can flag as one transaction, so that a failed load frees exactly what it made), the array
// block (several arrays laid out in one allocation of a group, grown in place of their
// contents), the minimal standard random generator and CRC-32.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    ALLOC_GROUP_SLOTS = 16,
    ALLOC_FLAG_TRANSACTION = 1, // bit 0 of the flags of alloc_group_alloc
};

// One block of a group; the group is addressed by its first block. A free slot has both
// pointers null and its transaction bit clear. Blocks stay in the chain until the group is
// deleted; slots are searched in chain order, lowest slot first.
struct ALLOC_GROUP {
    void *raw[ALLOC_GROUP_SLOTS];     // each allocation as the memory module returned it
    void *aligned[ALLOC_GROUP_SLOTS]; // the pointer handed out: raw rounded up
    uint16_t transaction;             // bit i: slot i belongs to the open transaction
    ALLOC_GROUP *next;
};

ALLOC_GROUP *alloc_group_new(void);
int32_t alloc_group_delete(ALLOC_GROUP *group);
void *alloc_group_alloc(ALLOC_GROUP *group, uint32_t size, uint32_t alignment, uint32_t flags);
int32_t alloc_group_free(ALLOC_GROUP *group, void *p);
void alloc_group_free_all(ALLOC_GROUP *group);
void alloc_group_rollback(ALLOC_GROUP *group);
void alloc_group_commit(ALLOC_GROUP *group);
// Number of slots that hold an allocation (for diagnostics and tests).
uint32_t alloc_group_count(const ALLOC_GROUP *group);

// Test support: the n-th allocation from now (1 = the next one) that a group makes through the
// memory module fails, as if memory had run out; 0 turns the injection off. Blocks of the chain
// count as allocations too. Returns the number of allocations made since the last call.
uint32_t alloc_group_fail_at(uint32_t n);

// A count pair: the count wanted next and the count the block is laid out for. Callers change
// the new count; the block operations make it current.
struct ARRAY_COUNT {
    uint32_t next;
    uint32_t current;
};

enum : uint8_t {
    ARRAY_END = 0,
    ARRAY_1D = 1, // N elements
    ARRAY_2D = 2, // N rows of M elements
    ARRAY_3D = 3, // N x M rows of K elements (K innermost)
};

// One entry of an array block descriptor. Element sizes are powers of two, or records whose
// size is a multiple of their alignment: an array starts at the next multiple of the lowest set
// bit of its element size.
struct ARRAY_ENTRY {
    uint8_t kind;
    uint32_t size; // element size in bytes
    ARRAY_COUNT *m;
    ARRAY_COUNT *k;
    void **base; // the caller's base pointer of the array
};

// The descriptor: the primary count N shared by every array of the block and the entries,
// ended by an entry of kind ARRAY_END. The first entry's base pointer is the block's start.
struct ARRAY_BLOCK {
    ARRAY_COUNT *n;
    const ARRAY_ENTRY *entries;
};

enum : uint32_t {
    ARRAY_COUNTS_NEW = 0,
    ARRAY_COUNTS_CURRENT = 1,
};

// Bytes the block needs with the new or current counts; 0xFFFFFFFF when that does not fit in
// 32 bits (alloc and resize then fail as without memory).
uint32_t array_block_size(const ARRAY_BLOCK *descriptor, uint32_t which);
void *array_block_base(const ARRAY_BLOCK *descriptor);
int32_t array_block_alloc(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group, uint32_t flags);
void array_block_free(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group);
int32_t array_block_resize(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group, uint32_t flags);
void array_block_clear(const ARRAY_BLOCK *descriptor);

// The Park-Miller minimal standard generator (seed x 16807 mod 2^31 - 1). One seed is shared by
// every caller; it starts at 1.
uint32_t rand_next(void);
uint32_t rand_range(uint32_t n);
void rand_set_seed(uint32_t s);
void rand_seed_set(uint32_t s); // the same as rand_set_seed
uint32_t rand_get_seed(void);
// One step of the generator on a seed of the caller's own.
uint32_t rand_step(uint32_t seed);

// The reflected CRC-32 with polynomial 0xEDB88320 (ISO 3309 / ITU-T V.42).
extern const uint32_t crc32_table[256];
uint32_t crc32_calc(const void *bytes, uint32_t length);
uint32_t crc32_update(const void *bytes, uint32_t length, uint32_t crc);
