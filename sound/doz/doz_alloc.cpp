// Allocation group and array block.
#include "doz_alloc.h"
#include <cstring>
#include "hl_mem.h"

namespace {

// Failure injection for tests: the allocation numbered fail_at (counting from the last call of
// alloc_group_fail_at) fails.
uint32_t fail_at = 0;
// Counts attempts, including those refused for their size or by fail_at.
uint32_t made = 0;

void *group_malloc(uint64_t bytes) {
    made++;
    if (fail_at != 0 && made == fail_at) {
        return nullptr;
    }
    // hl_mem_malloc takes a signed 32-bit size, so anything above 0x7FFFFFFF is refused instead of
    // turning negative.
    if (bytes == 0 || bytes > 0x7FFFFFFFu) {
        return nullptr;
    }
    return hl_mem_malloc((int32_t)bytes);
}

ALLOC_GROUP *block_new(void) {
    ALLOC_GROUP *g = (ALLOC_GROUP *)group_malloc(sizeof(ALLOC_GROUP));
    if (g != nullptr) {
        // Zeroing matters: a null raw pointer marks a free slot and a null next ends the chain.
        memset(g, 0, sizeof(*g));
    }
    return g;
}

// The transaction bit is cleared along with the pointers, leaving no mark on an empty slot.
void slot_clear(ALLOC_GROUP *g, uint32_t i) {
    hl_mem_free(g->raw[i]);
    g->raw[i] = nullptr;
    g->aligned[i] = nullptr;
    g->transaction = (uint16_t)(g->transaction & ~(1u << i));
}

} // namespace

// Returns the attempts made since the previous call and starts counting anew; 0 turns failures
// off. A test can do one clean run to learn the count, then fail each number from 1 up to it.
uint32_t alloc_group_fail_at(uint32_t n) {
    uint32_t count = made;
    fail_at = n;
    made = 0;
    return count;
}

ALLOC_GROUP *alloc_group_new(void) {
    return block_new();
}

// Refuses with 0 while any slot is in use, and for null. Otherwise frees the whole chain, so pass
// its first block.
int32_t alloc_group_delete(ALLOC_GROUP *group) {
    if (group == nullptr || alloc_group_count(group) != 0) {
        return 0;
    }
    while (group != nullptr) {
        // Read before the block holding it is freed.
        ALLOC_GROUP *next = group->next;
        hl_mem_free(group);
        group = next;
    }
    return 1;
}

uint32_t alloc_group_count(const ALLOC_GROUP *group) {
    uint32_t n = 0;
    for (; group != nullptr; group = group->next) {
        for (uint32_t i = 0; i < ALLOC_GROUP_SLOTS; i++) {
            n += group->raw[i] != nullptr;
        }
    }
    return n;
}

// The alignment must be a power of two. The first free slot in the chain is used, and null means
// failure with no slot taken.
void *alloc_group_alloc(ALLOC_GROUP *group, uint32_t size, uint32_t alignment, uint32_t flags) {
    if (group == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    // A size whose padded form passes 32 bits is refused rather than wrapped.
    uint64_t bytes = (uint64_t)size + alignment - 1;
    if (bytes > 0xFFFFFFFFu) {
        return nullptr;
    }
    ALLOC_GROUP *g = group;
    uint32_t slot = ALLOC_GROUP_SLOTS;
    for (;;) {
        for (uint32_t i = 0; i < ALLOC_GROUP_SLOTS; i++) {
            if (g->raw[i] == nullptr) {
                slot = i;
                break;
            }
        }
        if (slot < ALLOC_GROUP_SLOTS) {
            break;
        }
        if (g->next == nullptr) {
            // A full chain grows by one block. This counts as an attempt for fail_at too, and the
            // block stays for later use if the allocation below fails.
            g->next = block_new();
            if (g->next == nullptr) {
                return nullptr;
            }
        }
        g = g->next;
    }
    void *raw = group_malloc(bytes);
    if (raw == nullptr) {
        return nullptr;
    }
    // Rounds up inside the padded block: raw 0x1004 with alignment 16 gives 0x1010. The alignment
    // - 1 extra bytes ensure that size bytes still fit behind it.
    uintptr_t a = ((uintptr_t)raw + alignment - 1) & ~(uintptr_t)(alignment - 1);
    g->raw[slot] = raw;
    g->aligned[slot] = (void *)a;
    if (flags & ALLOC_FLAG_TRANSACTION) {
        g->transaction = (uint16_t)(g->transaction | (1u << slot));
    } else {
        g->transaction = (uint16_t)(g->transaction & ~(1u << slot));
    }
    return (void *)a;
}

// Callers hold the aligned pointer, so that is what is searched for, while slot_clear frees the
// raw one. Returns 0 for null or a pointer not in this chain.
int32_t alloc_group_free(ALLOC_GROUP *group, void *p) {
    if (p == nullptr) {
        return 0;
    }
    for (ALLOC_GROUP *g = group; g != nullptr; g = g->next) {
        for (uint32_t i = 0; i < ALLOC_GROUP_SLOTS; i++) {
            if (g->raw[i] != nullptr && g->aligned[i] == p) {
                slot_clear(g, i);
                return 1;
            }
        }
    }
    return 0;
}

// Empties the slots but keeps the chain's blocks, so the group can be used again.
void alloc_group_free_all(ALLOC_GROUP *group) {
    for (ALLOC_GROUP *g = group; g != nullptr; g = g->next) {
        for (uint32_t i = 0; i < ALLOC_GROUP_SLOTS; i++) {
            if (g->raw[i] != nullptr) {
                slot_clear(g, i);
            }
        }
    }
}

// Frees the allocations made with ALLOC_FLAG_TRANSACTION since the last commit; the others stay.
void alloc_group_rollback(ALLOC_GROUP *group) {
    for (ALLOC_GROUP *g = group; g != nullptr; g = g->next) {
        for (uint32_t i = 0; i < ALLOC_GROUP_SLOTS; i++) {
            if (g->raw[i] != nullptr && (g->transaction & (1u << i))) {
                slot_clear(g, i);
            }
        }
    }
}

// Drops the marks only: the memory stays, and a later rollback no longer touches it.
void alloc_group_commit(ALLOC_GROUP *group) {
    for (ALLOC_GROUP *g = group; g != nullptr; g = g->next) {
        g->transaction = 0;
    }
}

// ---- Array block ----

namespace {

// Arrays start at a multiple of the lowest set bit of their element size: the element size
// itself for the powers of two, the record's alignment for records.
uint64_t align_of(uint32_t s) {
    // For a 12-byte record this gives 4, for 8 bytes 8. Size 0 gives 1, so that round_up's mask
    // still works.
    return s == 0 ? 1 : (uint64_t)(s & (~s + 1));
}

uint64_t round_up(uint64_t offset, uint32_t s) {
    uint64_t a = align_of(s);
    return (offset + a - 1) & ~(a - 1);
}

uint32_t pick(const ARRAY_COUNT *c, uint32_t which) {
    return which == ARRAY_COUNTS_NEW ? c->next : c->current;
}

// Bytes of one entry's array (64-bit; the counts are 32-bit, so three products fit only with
// care: anything past 2^32 is reported as too large by the caller).
uint64_t entry_bytes(const ARRAY_ENTRY *e, uint32_t n, uint32_t which) {
    uint64_t bytes = (uint64_t)e->size * n;
    if (e->kind >= ARRAY_2D) {
        bytes *= pick(e->m, which);
        if (bytes > 0xFFFFFFFFu) {
            // A value far above the limit, with enough headroom that block_bytes can add its
            // offset without wrapping.
            return UINT64_MAX / 2;
        }
    }
    if (e->kind >= ARRAY_3D) {
        // The product so far fits in 32 bits after the check above, so multiplying by a 32-bit
        // count can't overflow 64.
        bytes *= pick(e->k, which);
    }
    return bytes;
}

// All arrays share one block, each starting at its rounded offset. Three 2-byte elements end at 6,
// so a following array of three 4-byte elements starts at 8 and ends at 20. array_block_alloc and
// array_block_resize repeat this walk to place the arrays, so the three must stay in step.
uint64_t block_bytes(const ARRAY_BLOCK *d, uint32_t which) {
    uint32_t n = pick(d->n, which);
    uint64_t offset = 0;
    for (const ARRAY_ENTRY *e = d->entries; e->kind != ARRAY_END; e++) {
        offset = round_up(offset, e->size);
        offset += entry_bytes(e, n, which);
        if (offset > 0xFFFFFFFFu) {
            return UINT64_MAX / 2;
        }
    }
    return offset;
}

// A new block for the new counts: 0 done (start null for size 0), 1 without memory.
int32_t block_make(const ARRAY_BLOCK *d, ALLOC_GROUP *group, uint32_t flags, uint8_t **start) {
    uint64_t size = block_bytes(d, ARRAY_COUNTS_NEW);
    *start = nullptr;
    if (size > 0xFFFFFFFFu) {
        return 1;
    }
    if (size > 0) {
        *start = (uint8_t *)alloc_group_alloc(group, (uint32_t)size, 16, flags);
        if (*start == nullptr) {
            return 1;
        }
        // Elements that a resize adds therefore read as zero.
        memset(*start, 0, (size_t)size);
    }
    return 0;
}

// Handles only the inner counts; the callers set the shared count n themselves.
void make_current(const ARRAY_ENTRY *e) {
    if (e->kind >= ARRAY_2D) {
        e->m->current = e->m->next;
    }
    if (e->kind >= ARRAY_3D) {
        e->k->current = e->k->next;
    }
}

uint32_t min32(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

} // namespace

// Sizes too large for 32 bits are reported as 0xFFFFFFFF.
uint32_t array_block_size(const ARRAY_BLOCK *descriptor, uint32_t which) {
    uint64_t size = block_bytes(descriptor, which);
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
}

// The first array lies at offset 0, so its pointer is also the block's start, the one to hand to
// alloc_group_free.
void *array_block_base(const ARRAY_BLOCK *descriptor) {
    const ARRAY_ENTRY *e = descriptor->entries;
    if (e->kind == ARRAY_END) {
        return nullptr;
    }
    return *e->base;
}

// Takes the sizes from the next counts. On failure it returns 1 with pointers and counts
// untouched.
int32_t array_block_alloc(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group, uint32_t flags) {
    uint8_t *start;
    if (block_make(descriptor, group, flags, &start) != 0) {
        return 1;
    }
    uint32_t n = descriptor->n->next;
    descriptor->n->current = n;
    uint64_t offset = 0;
    for (const ARRAY_ENTRY *e = descriptor->entries; e->kind != ARRAY_END; e++) {
        offset = round_up(offset, e->size);
        *e->base = start == nullptr ? nullptr : start + offset;
        // Comes before entry_bytes, which reads the current counts.
        make_current(e);
        offset += entry_bytes(e, n, ARRAY_COUNTS_CURRENT);
    }
    return 0;
}

// The next counts are kept, so array_block_alloc can build the same arrays again.
void array_block_free(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group) {
    void *base = array_block_base(descriptor);
    if (base != nullptr) {
        alloc_group_free(group, base);
    }
    descriptor->n->current = 0;
    for (const ARRAY_ENTRY *e = descriptor->entries; e->kind != ARRAY_END; e++) {
        *e->base = nullptr;
        if (e->kind >= ARRAY_2D) {
            e->m->current = 0;
        }
        if (e->kind >= ARRAY_3D) {
            e->k->current = 0;
        }
    }
}

int32_t array_block_resize(const ARRAY_BLOCK *descriptor, ALLOC_GROUP *group, uint32_t flags) {
    uint8_t *start;
    // The new block is made before the old one is touched, so a failure leaves the arrays and
    // counts as they were. Both blocks exist for a while.
    if (block_make(descriptor, group, flags, &start) != 0) {
        return 1;
    }
    // Fetched before the loop, which overwrites the first array's pointer.
    void *old = array_block_base(descriptor);
    uint32_t new_n = descriptor->n->next;
    // Only rows present in both sizes are copied; this needs the old count, which the next line
    // replaces.
    uint32_t rows = min32(new_n, descriptor->n->current);
    descriptor->n->current = new_n;
    uint64_t offset = 0;
    for (const ARRAY_ENTRY *e = descriptor->entries; e->kind != ARRAY_END; e++) {
        offset = round_up(offset, e->size);
        uint8_t *dst = start == nullptr ? nullptr : start + offset;
        const uint8_t *src = (const uint8_t *)*e->base;
        uint64_t s = e->size;
        if (src != nullptr && dst != nullptr && s != 0 && rows != 0) {
            if (e->kind == ARRAY_1D) {
                memcpy(dst, src, (size_t)(s * rows));
            } else if (e->kind == ARRAY_2D) {
                uint32_t cols = min32(e->m->next, e->m->current);
                // Rows are copied one at a time because their length may change: with 4-byte
                // elements going from 3 to 5 columns, row 2 moves from byte 24 to byte 40, and 12
                // bytes are copied.
                for (uint32_t r = 0; cols != 0 && r < rows; r++) {
                    memcpy(dst + s * e->m->next * r, src + s * e->m->current * r,
                           (size_t)(s * cols));
                }
            } else {
                uint32_t m = min32(e->m->next, e->m->current);
                uint32_t k = min32(e->k->next, e->k->current);
                for (uint32_t r = 0; m != 0 && k != 0 && r < rows; r++) {
                    for (uint32_t c = 0; c < m; c++) {
                        // The last dimension is contiguous, so each (r, c) pair is one run. With
                        // current m 2 and k 3, the run for r 1, c 1 starts at element 3 * (1 + 2 *
                        // 1) = 9.
                        const uint8_t *sp =
                            src + s * e->k->current * (c + (uint64_t)e->m->current * r);
                        uint8_t *dp = dst + s * e->k->next * (c + (uint64_t)e->m->next * r);
                        memcpy(dp, sp, (size_t)(s * k));
                    }
                }
            }
        }
        *e->base = dst;
        // Must follow the copy, which needs both the old and the new counts.
        make_current(e);
        offset += entry_bytes(e, new_n, ARRAY_COUNTS_CURRENT);
    }
    // Freed only now, since each array in the loop was copied out of it.
    if (old != nullptr) {
        alloc_group_free(group, old);
    }
    return 0;
}

// Clears the whole block at its current counts, including the padding between arrays.
void array_block_clear(const ARRAY_BLOCK *descriptor) {
    void *base = array_block_base(descriptor);
    if (base != nullptr) {
        memset(base, 0, array_block_size(descriptor, ARRAY_COUNTS_CURRENT));
    }
}
