// The heap behind the memory module (shared by its files; not a public interface).
//
// How the 32-bit heap is kept on 64 bits
// ------------------------------------------------
// The allocator's arithmetic counts a 44-byte header per block and 4-byte rounding, and every
// counter, statistic and best-fit decision must come out as it does there. So each chunk is
// laid out in counted bytes: a block header occupies 44 counted bytes at its offset and its
// payload follows. The chunk's real storage is four real bytes per counted byte: counted
// offset o lives at real address base + 4 * o. Counted payload offsets are multiples of 4,
// so every real payload lands on a multiple of 16, and a payload of s counted bytes has 4 * s
// real bytes of room, more than any caller asks of it. The 176 real bytes under a block's
// 44 counted header bytes hold its real header (Block below, 96 bytes, ending right at the
// payload), whose fields are full 64-bit pointers; the word in front of a payload is the
// header's own address (the self field, or a copy of it in front of an aligned payload).
// Pages the program never writes are never touched, so the extra room costs address space,
// not memory.
//
// A pointer is taken for a payload only after it was found inside a chunk's range, on a
// 16-byte boundary, with a self-consistent used header in front of it: foreign pointers and
// blocks freed twice are told apart without reading outside the heap.
//
// Retired chunks: after shutdown the chunks stay reserved for the rest of the run, so that a
// late free of a heap pointer is recognised and ignored instead of reaching the system
// allocator. (The game shuts the module down once, at exit.)
#pragma once
#include <cstddef>
#include <cstdint>

#include "hl_list.h"
#include "hl_mem.h"

namespace hl_mem_heap {

constexpr int32_t k_header = HL_MEM_BLOCK_HEADER_BYTES;
constexpr int32_t k_scale = 4; // real bytes per counted byte

struct Block {
    // A used block with an allocation record: the record and its node in the record list.
    HL_MEM_ELE *record;
    HL_LIST_NODE *record_node;
    uint32_t magic;
    int32_t size;      // payload bytes (counted, a multiple of 4)
    uint8_t *payload;  // real payload, moved up when the allocation was aligned
    uint32_t node;     // a free block's slot in the heap's node pool (0: none)
    int32_t offset;    // counted offset of this header in its chunk
    int32_t shift;     // real bytes the payload was moved up for alignment
    uint32_t reserved;
    HL_MEM_CHUNK *chunk;
    Block *next; // address order within the chunk
    Block *prev;
    Block *next_free; // the chunk's free list, address order
    Block *prev_free;
    Block *self; // last field: the word directly in front of an unaligned payload
};
static_assert(sizeof(Block) % 16 == 0, "block headers keep payloads on 16-byte boundaries");
static_assert(sizeof(Block) <= k_scale * k_header, "a header fits its counted bytes");

} // namespace hl_mem_heap

struct HL_MEM_CHUNK {
    uint32_t magic;
    hl_mem_heap::Block *first; // the first block
    int32_t size;              // counted bytes of blocks (a multiple of 4)
    hl_mem_heap::Block *free_head;
    hl_mem_heap::Block *block_head;
    HL_MEM_CHUNK *next;
    HL_MEM_CHUNK *prev;
    uint8_t *base;                 // real storage, k_scale * size bytes
    int32_t index;      // creation order
    uint32_t addr_root; // the chunk's free blocks by offset (a node slot, 0: none)
};

namespace hl_mem_heap {

// A free block sits in two search trees: the heap's by (size, chunk, offset), which finds the
// best fit, and its chunk's by offset, which finds the free block in front of a block being
// freed. Neither walk then depends on how many blocks the heap holds. Blocks below
// k_bin_limit bytes are sorted by size through bins instead, one per size (sizes are
// multiples of 4), each a tree by (chunk, offset), with a bitmap of the bins that hold any:
// the best fit is then a bit scan and the first block of one bin. The tree nodes live in
// one dense array of their own, apart from the block headers (which are spread over the whole
// chunk), so that a descent touches a few cache lines instead of one per step; a node carries
// its block's keys so that no header is read on the way down. Links are slot numbers in the
// array (0: none).
struct Node {
    int32_t size;      // the block's payload bytes
    int32_t chunk;     // its chunk's index
    int32_t offset;    // its header's counted offset
    uint32_t priority; // the trees' heap order (a hash of the header's address)
    uint32_t size_left, size_right;
    uint32_t addr_left, addr_right;
    Block *block;
};

constexpr int32_t k_bin_limit = 4096;
constexpr int32_t k_bins = k_bin_limit / 4;

struct Heap {
    uint32_t size_root; // free blocks of k_bin_limit bytes or more by (size, chunk index, offset)
    uint32_t bins[k_bins]; // free blocks of 4 * i bytes by (chunk index, offset)
    uint64_t bin_bits[k_bins / 64]; // the bins that hold a block
    uint32_t bin_words;             // the words of bin_bits that are not 0
    HL_MEM_CHUNK *chunks;
    HL_MEM_CHUNK *last;
    int32_t used;
    int32_t peak_used;
    int32_t free_bytes;
    int32_t chunk_count;
    // The node pool: slot 0 is never used; freed slots are chained through size_left. There
    // is always a slot for every block the heap holds, so a free never needs to grow it.
    Node *nodes;
    uint32_t node_capacity;
    uint32_t node_top;  // slots below it have been handed out
    uint32_t node_free; // first freed slot (0: none)
    int64_t blocks;     // block headers in all chunks
};

// Frees the node pool (the chunks stay as they are).
void index_release(Heap &heap);

// Creates a chunk of size counted bytes (rounded up to 4) at the end of the chunk list.
HL_MEM_CHUNK *chunk_new(Heap &heap, int64_t size);
// Frees every chunk's storage and header (headers cleared first).
void chunks_free(HL_MEM_CHUNK *chunks);
// The chunk whose real range holds p, or null.
HL_MEM_CHUNK *chunk_of(HL_MEM_CHUNK *chunks, const void *p);

// Best fit over all free lists; null when no block holds n bytes.
Block *block_fit(Heap &heap, int32_t n);
// Allocates a block for s bytes with the alignment mask (0: none); grows the heap once when
// nothing fits. null when the request is too large or the system has no memory. grew is set
// when a chunk was added.
Block *block_alloc(Heap &heap, int64_t s, int32_t mask, bool *grew);
void block_free(Heap &heap, Block *b);
// Resizes in place or moves; returns the (possibly new) payload or null (old block intact).
uint8_t *block_realloc(Heap &heap, Block *b, int64_t n, int32_t mask, bool *grew);
// The used block whose payload is p, or null when p is no live payload of this heap.
Block *block_of(HL_MEM_CHUNK *chunks, const void *p);
// Makes the first bytes of the payload the caller's: under AddressSanitizer the rest of the
// block's room is marked unreadable (nothing without it).
void block_expose(Block *b, size_t bytes);
// Real bytes of the old payload that hold the caller's data at most.
int32_t block_usable(const Block *b);

int32_t heap_check(const HL_MEM_CHUNK *chunks, bool *bad_block, bool *bad_free);

} // namespace hl_mem_heap
