// Chunks and blocks of the memory module's heap: best fit, split, merge and resize, all in
// counted bytes (see hl_mem_internal.h for how they map to real storage). Callers hold the
// module's lock.
#include <cstdlib>
#include <cstring>

#include "hl_mem_internal.h"

// Under AddressSanitizer the heap marks what no caller may touch: free blocks, the unused front
// of each header, and a payload's room past the bytes asked for. Every payload sits inside one
// large chunk of the system's, so without this an overrun of a heap block is never seen.
#if defined(__SANITIZE_ADDRESS__)
#define HL_MEM_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HL_MEM_POISONING 1
#endif
#endif
#ifdef HL_MEM_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace hl_mem_heap {
namespace {

void poison(const void *p, size_t n) {
#ifdef HL_MEM_POISONING
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

void reveal(const void *p, size_t n) {
#ifdef HL_MEM_POISONING
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// True when n bytes at p may be read (always, without the sanitizer).
bool readable(const void *p, size_t n) {
#ifdef HL_MEM_POISONING
    return __asan_region_is_poisoned(const_cast<void *>(p), n) == nullptr;
#else
    (void)p;
    (void)n;
    return true;
#endif
}

constexpr int64_t k_max_request = INT32_MAX - 2 * k_header - 4;

int64_t round4(int64_t n) {
    return (n + 3) & ~int64_t{3};
}

uint8_t *payload_base(const HL_MEM_CHUNK *chunk, int32_t offset) {
    return chunk->base + static_cast<size_t>(k_scale) * static_cast<size_t>(offset + k_header);
}

Block *header_at(const HL_MEM_CHUNK *chunk, int32_t offset) {
    return reinterpret_cast<Block *>(payload_base(chunk, offset) - sizeof(Block));
}

// The real bytes of a header's counted bytes (the Block record is their last part).
uint8_t *header_area(const HL_MEM_CHUNK *chunk, int32_t offset) {
    return chunk->base + static_cast<size_t>(k_scale) * static_cast<size_t>(offset);
}
constexpr size_t k_header_area = static_cast<size_t>(k_scale) * k_header;

// The real room of a block's payload.
void poison_room(const Block *b) {
    poison(payload_base(b->chunk, b->offset), static_cast<size_t>(k_scale) * b->size);
}

// A header that is no more: its bytes join the room in front of it.
void poison_header(const Block *b) {
    poison(header_area(b->chunk, b->offset), k_header_area);
}

// --- The free-block trees -------------------------------------------------------------------
// Treaps over the heap's node pool: ordered by key, heap-ordered by priority. A priority is a
// hash of the header's address, so the shape does not depend on the order of the operations and
// the expected depth is logarithmic. Node pointers are only held within one operation: the pool
// grows (and may move) only at the entry of an allocation or a resize, before any tree work.

uint32_t priority_of(const Block *b) {
    uint64_t x = reinterpret_cast<uintptr_t>(b);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<uint32_t>(x);
}

struct BySize {
    static uint32_t &left(Node &n) { return n.size_left; }
    static uint32_t &right(Node &n) { return n.size_right; }
    static bool less(const Node &a, const Node &b) {
        if (a.size != b.size)
            return a.size < b.size;
        if (a.chunk != b.chunk)
            return a.chunk < b.chunk;
        return a.offset < b.offset;
    }
};

struct ByPlace {
    static uint32_t &left(Node &n) { return n.size_left; }
    static uint32_t &right(Node &n) { return n.size_right; }
    static bool less(const Node &a, const Node &b) {
        if (a.chunk != b.chunk)
            return a.chunk < b.chunk;
        return a.offset < b.offset;
    }
};

struct ByOffset {
    static uint32_t &left(Node &n) { return n.addr_left; }
    static uint32_t &right(Node &n) { return n.addr_right; }
    static bool less(const Node &a, const Node &b) { return a.offset < b.offset; }
};

// Every key of a is below every key of b.
template <class K> uint32_t tree_join(Node *t, uint32_t a, uint32_t b) {
    if (!a)
        return b;
    if (!b)
        return a;
    if (t[a].priority >= t[b].priority) {
        K::right(t[a]) = tree_join<K>(t, K::right(t[a]), b);
        return a;
    }
    K::left(t[b]) = tree_join<K>(t, a, K::left(t[b]));
    return b;
}

// Splits s into the keys below x's (l) and the others (r).
template <class K> void tree_split(Node *t, uint32_t s, const Node &x, uint32_t &l, uint32_t &r) {
    if (!s) {
        l = r = 0;
    } else if (K::less(t[s], x)) {
        tree_split<K>(t, K::right(t[s]), x, K::right(t[s]), r);
        l = s;
    } else {
        tree_split<K>(t, K::left(t[s]), x, l, K::left(t[s]));
        r = s;
    }
}

// Goes down while the nodes on the way outrank x, then splits the subtree found there into x's
// children.
template <class K> void tree_insert(Node *t, uint32_t &root, uint32_t x) {
    uint32_t *link = &root;
    while (*link && t[*link].priority > t[x].priority)
        link = K::less(t[x], t[*link]) ? &K::left(t[*link]) : &K::right(t[*link]);
    uint32_t s = *link;
    tree_split<K>(t, s, t[x], K::left(t[x]), K::right(t[x]));
    *link = x;
}

template <class K> void tree_erase(Node *t, uint32_t &root, uint32_t x) {
    uint32_t *link = &root;
    while (*link && *link != x)
        link = K::less(t[x], t[*link]) ? &K::left(t[*link]) : &K::right(t[*link]);
    if (*link)
        *link = tree_join<K>(t, K::left(t[x]), K::right(t[x]));
    K::left(t[x]) = K::right(t[x]) = 0;
}

// The sorting by size: a bin below k_bin_limit bytes, the tree above.
void size_insert(Heap &heap, uint32_t x) {
    int32_t size = heap.nodes[x].size;
    if (size >= k_bin_limit) {
        tree_insert<BySize>(heap.nodes, heap.size_root, x);
        return;
    }
    auto i = static_cast<uint32_t>(size) >> 2;
    tree_insert<ByPlace>(heap.nodes, heap.bins[i], x);
    heap.bin_bits[i >> 6] |= uint64_t{1} << (i & 63);
    heap.bin_words |= 1u << (i >> 6);
}

void size_erase(Heap &heap, uint32_t x) {
    int32_t size = heap.nodes[x].size;
    if (size >= k_bin_limit) {
        tree_erase<BySize>(heap.nodes, heap.size_root, x);
        return;
    }
    auto i = static_cast<uint32_t>(size) >> 2;
    tree_erase<ByPlace>(heap.nodes, heap.bins[i], x);
    if (!heap.bins[i]) {
        heap.bin_bits[i >> 6] &= ~(uint64_t{1} << (i & 63));
        if (!heap.bin_bits[i >> 6])
            heap.bin_words &= ~(1u << (i >> 6));
    }
}

// The first bin from i on that holds a block, or -1.
int32_t bin_from(const Heap &heap, uint32_t i) {
    uint32_t w = i >> 6;
    uint64_t bits = heap.bin_bits[w] & (~uint64_t{0} << (i & 63));
    if (!bits) {
        uint32_t words = w + 1 < 32 ? heap.bin_words & (~0u << (w + 1)) : 0;
        if (!words)
            return -1;
        w = static_cast<uint32_t>(__builtin_ctz(words));
        bits = heap.bin_bits[w];
    }
    return static_cast<int32_t>(w * 64 + static_cast<uint32_t>(__builtin_ctzll(bits)));
}

// The first free block (in size, then address order) of at least n bytes.
Block *size_at_least(const Heap &heap, int32_t n) {
    const Node *t = heap.nodes;
    // Sizes are multiples of 4: the first bin that may hold one is n / 4 rounded up.
    if (auto first = static_cast<uint32_t>(n + 3) >> 2; first < k_bins) {
        int32_t i = bin_from(heap, first);
        if (i >= 0) {
            uint32_t s = heap.bins[i];
            while (t[s].size_left)
                s = t[s].size_left;
            return t[s].block;
        }
    }
    uint32_t found = 0;
    for (uint32_t s = heap.size_root; s;) {
        if (t[s].size >= n) {
            found = s;
            s = t[s].size_left;
        } else {
            s = t[s].size_right;
        }
    }
    return found ? t[found].block : nullptr;
}

// The free block of the chunk with the highest offset below b's.
Block *free_before(const Heap &heap, const HL_MEM_CHUNK *chunk, const Block *b) {
    const Node *t = heap.nodes;
    uint32_t found = 0;
    for (uint32_t s = chunk->addr_root; s;) {
        if (t[s].offset < b->offset) {
            found = s;
            s = t[s].addr_right;
        } else {
            s = t[s].addr_left;
        }
    }
    return found ? t[found].block : nullptr;
}

// Makes room in the pool for a node per block, with `more` blocks to come.
bool node_reserve(Heap &heap, int64_t more) {
    int64_t need = heap.blocks + more + 1;
    if (need <= heap.node_capacity)
        return true;
    int64_t capacity = heap.node_capacity ? 2 * int64_t{heap.node_capacity} : 256;
    if (capacity < need)
        capacity = need;
    if (capacity > UINT32_MAX)
        return false;
    auto *nodes = static_cast<Node *>(realloc(heap.nodes, static_cast<size_t>(capacity) * sizeof(Node)));
    if (!nodes)
        return false;
    heap.nodes = nodes;
    heap.node_capacity = static_cast<uint32_t>(capacity);
    return true;
}

// A block entering the trees afresh gets a node of its own.
void index_add(Heap &heap, Block *b) {
    uint32_t x = heap.node_free;
    if (x)
        heap.node_free = heap.nodes[x].size_left;
    else
        x = heap.node_top ? heap.node_top++ : (heap.node_top = 2, 1);
    Node &n = heap.nodes[x];
    n = Node{b->size, b->chunk->index, b->offset, priority_of(b), 0, 0, 0, 0, b};
    b->node = x;
    size_insert(heap, x);
    tree_insert<ByOffset>(heap.nodes, b->chunk->addr_root, x);
}

void index_remove(Heap &heap, Block *b) {
    uint32_t x = b->node;
    size_erase(heap, x);
    tree_erase<ByOffset>(heap.nodes, b->chunk->addr_root, x);
    heap.nodes[x].block = nullptr;
    heap.nodes[x].size_left = heap.node_free;
    heap.node_free = x;
    b->node = 0;
}

// The node x (whose keys are still those it was sorted by) now stands for the free block b,
// which sits in the same place among its chunk's free blocks in address order: it is sorted
// anew by size.
void index_move(Heap &heap, uint32_t x, Block *b) {
    Node &n = heap.nodes[x];
    size_erase(heap, x);
    b->node = x;
    n.block = b;
    n.offset = b->offset;
    n.size = b->size;
    size_insert(heap, x);
}

void bump_used(Heap &heap, int32_t n) {
    heap.used += n;
    if (heap.used > heap.peak_used)
        heap.peak_used = heap.used;
}

uint8_t *aligned_payload(const Block *b, int32_t mask) {
    uint8_t *base = payload_base(b->chunk, b->offset);
    if (!mask)
        return base;
    uintptr_t a = reinterpret_cast<uintptr_t>(base);
    a = (a + static_cast<uintptr_t>(mask)) & ~static_cast<uintptr_t>(mask);
    return reinterpret_cast<uint8_t *>(a);
}

// Writes the header's address in front of the payload (for an aligned payload, into the
// padding: nothing of the caller's may lie there any more).
void set_payload(Block *b, int32_t mask) {
    uint8_t *base = payload_base(b->chunk, b->offset);
    uint8_t *p = aligned_payload(b, mask);
    b->payload = p;
    b->shift = static_cast<int32_t>(p - base);
    b->self = b;
    if (p != base) {
        reveal(p - sizeof(Block *), sizeof(Block *));
        memcpy(p - sizeof(Block *), &b, sizeof(Block *));
    }
}

void free_unlink(Heap &heap, Block *b) {
    index_remove(heap, b);
    if (b->prev_free)
        b->prev_free->next_free = b->next_free;
    else
        b->chunk->free_head = b->next_free;
    if (b->next_free)
        b->next_free->prev_free = b->prev_free;
    b->next_free = b->prev_free = nullptr;
}

// c follows a directly, in address order and in the free list; both are free. The trees are
// the caller's.
void absorb(Heap &heap, Block *a, Block *c) {
    a->size += c->size + k_header;
    a->next = c->next;
    if (c->next)
        c->next->prev = a;
    a->next_free = c->next_free;
    if (c->next_free)
        c->next_free->prev_free = a;
    c->magic = 0;
    c->self = nullptr;
    poison_header(c);
    heap.blocks--;
    heap.free_bytes += k_header;
    heap.used -= k_header;
}

// Makes a block of the given kind of the bytes behind the first e payload bytes of b, next to b
// in address order; b keeps the first e bytes.
Block *split(Heap &heap, Block *b, int32_t e, uint32_t magic) {
    int32_t offset = b->offset + k_header + e;
    Block *n = header_at(b->chunk, offset);
    poison(header_area(b->chunk, offset), k_header_area - sizeof(Block));
    reveal(n, sizeof *n);
    memset(n, 0, sizeof *n);
    heap.blocks++;
    n->magic = magic;
    n->size = b->size - e - k_header;
    n->offset = offset;
    n->chunk = b->chunk;
    n->next = b->next;
    n->prev = b;
    if (b->next)
        b->next->prev = n;
    b->next = n;
    b->size = e;
    return n;
}

// Makes a used block of the bytes behind the first e payload bytes of b and frees it.
void cut(Heap &heap, Block *b, int32_t e) {
    Block *r = split(heap, b, e, HL_MEM_MAGIC_USED);
    set_payload(r, 0);
    block_free(heap, r);
}

// Takes the chosen free block for a request of e bytes, splitting it when it is more than a
// header longer.
void take(Heap &heap, Block *b, int32_t e) {
    if (b->size - e > k_header) {
        Block *n = split(heap, b, e, HL_MEM_MAGIC_FREE);
        // n takes b's place in the free list.
        n->prev_free = b->prev_free;
        n->next_free = b->next_free;
        if (n->prev_free)
            n->prev_free->next_free = n;
        else
            b->chunk->free_head = n;
        if (n->next_free)
            n->next_free->prev_free = n;
        b->next_free = b->prev_free = nullptr;
        set_payload(n, 0);
        // n keeps b's node: it sits between the same free blocks in address order.
        uint32_t x = b->node;
        b->node = 0;
        index_move(heap, x, n);
        heap.free_bytes -= e + k_header;
        bump_used(heap, e + k_header);
    } else {
        free_unlink(heap, b);
        heap.free_bytes -= b->size;
        bump_used(heap, b->size);
    }
    b->magic = HL_MEM_MAGIC_USED;
    b->record = nullptr;
    b->record_node = nullptr;
}

bool in_chunk(const HL_MEM_CHUNK *c, const void *p, size_t bytes) {
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(c->base);
    auto end = base + static_cast<uintptr_t>(k_scale) * static_cast<uintptr_t>(c->size);
    return a >= base && a <= end && bytes <= end - a;
}

} // namespace

HL_MEM_CHUNK *chunk_new(Heap &heap, int64_t size) {
    size = round4(size);
    if (size < k_header + 4 || size > INT32_MAX - 3)
        return nullptr;
    // The counters are 32-bit: the heap as a whole stays below 2 GiB counted.
    if (int64_t{heap.used} + heap.free_bytes + size > INT32_MAX)
        return nullptr;
    if (!node_reserve(heap, 1))
        return nullptr;
    size_t real = static_cast<size_t>(size) * k_scale;
    auto *base = static_cast<uint8_t *>(aligned_alloc(16, real));
    if (!base)
        return nullptr;
    auto *chunk = static_cast<HL_MEM_CHUNK *>(calloc(1, sizeof(HL_MEM_CHUNK)));
    if (!chunk) {
        free(base);
        return nullptr;
    }
    chunk->magic = HL_MEM_MAGIC_CHUNK;
    chunk->size = static_cast<int32_t>(size);
    chunk->base = base;
    chunk->index = heap.last ? heap.last->index + 1 : 0;
    Block *b = header_at(chunk, 0);
    poison(base, real);
    reveal(b, sizeof *b);
    memset(b, 0, sizeof *b);
    b->magic = HL_MEM_MAGIC_FREE;
    b->size = chunk->size - k_header;
    b->chunk = chunk;
    set_payload(b, 0);
    chunk->first = chunk->block_head = chunk->free_head = b;
    chunk->prev = heap.last;
    if (heap.last)
        heap.last->next = chunk;
    else
        heap.chunks = chunk;
    heap.last = chunk;
    heap.blocks++;
    index_add(heap, b);
    heap.free_bytes += chunk->size - k_header;
    bump_used(heap, k_header);
    heap.chunk_count++;
    return chunk;
}

void index_release(Heap &heap) {
    free(heap.nodes);
    heap.nodes = nullptr;
    heap.node_capacity = heap.node_top = heap.node_free = 0;
    heap.size_root = 0;
    memset(heap.bins, 0, sizeof heap.bins);
    memset(heap.bin_bits, 0, sizeof heap.bin_bits);
    heap.bin_words = 0;
    heap.blocks = 0;
}

void chunks_free(HL_MEM_CHUNK *chunks) {
    while (chunks) {
        HL_MEM_CHUNK *next = chunks->next;
        reveal(chunks->base, static_cast<size_t>(k_scale) * static_cast<size_t>(chunks->size));
        free(chunks->base);
        memset(chunks, 0, sizeof *chunks);
        free(chunks);
        chunks = next;
    }
}

HL_MEM_CHUNK *chunk_of(HL_MEM_CHUNK *chunks, const void *p) {
    for (HL_MEM_CHUNK *c = chunks; c; c = c->next)
        if (in_chunk(c, p, 1))
            return c;
    return nullptr;
}

// An exact fit first; else the block that leaves the least over a header's worth, so that it
// can be split; else the one that leaves the least; ties go to the first block in chunk and
// address order.
Block *block_fit(Heap &heap, int32_t n) {
    Block *b = size_at_least(heap, n);
    if (!b || b->size == n)
        return b;
    if (Block *split = size_at_least(heap, n + k_header + 1))
        return split;
    return b;
}

Block *block_alloc(Heap &heap, int64_t s, int32_t mask, bool *grew) {
    if (s < 0 || s + mask > k_max_request)
        return nullptr;
    auto e = static_cast<int32_t>(round4(s + mask));
    // Room for the nodes of a new chunk's block and of a split.
    if (!node_reserve(heap, 2))
        return nullptr;
    Block *b = block_fit(heap, e);
    if (!b) {
        if (grew)
            *grew = true;
        int64_t size = e > 1048575 ? int64_t{e} + k_header : int64_t{HL_MEM_GROW_BYTES};
        if (!chunk_new(heap, size))
            return nullptr;
        b = block_fit(heap, e);
        if (!b)
            return nullptr;
    }
    take(heap, b, e);
    set_payload(b, mask);
    return b;
}

void block_free(Heap &heap, Block *b) {
    HL_MEM_CHUNK *chunk = b->chunk;
    heap.free_bytes += b->size;
    heap.used -= b->size;
    set_payload(b, 0);
    poison_room(b);
    b->magic = HL_MEM_MAGIC_FREE;
    b->record = nullptr;
    b->record_node = nullptr;
    Block *nx = b->next && b->next->magic == HL_MEM_MAGIC_FREE ? b->next : nullptr;
    // The free block in front: the neighbour in front when it is free, else the one in front
    // of a free neighbour behind; only between two used neighbours is the tree asked.
    Block *f;
    if (b->prev && b->prev->magic == HL_MEM_MAGIC_FREE)
        f = b->prev;
    else if (nx)
        f = nx->prev_free;
    else
        f = free_before(heap, chunk, b);
    if (f) {
        b->prev_free = f;
        b->next_free = f->next_free;
        if (f->next_free)
            f->next_free->prev_free = b;
        f->next_free = b;
    } else {
        b->prev_free = nullptr;
        b->next_free = chunk->free_head;
        if (chunk->free_head)
            chunk->free_head->prev_free = b;
        chunk->free_head = b;
    }
    if (f && f->next == b) {
        // The free block in front grows over b (and the free block behind).
        absorb(heap, f, b);
        if (nx) {
            index_remove(heap, nx);
            absorb(heap, f, nx);
        }
        index_move(heap, f->node, f);
    } else if (nx) {
        // b grows over the free block behind and takes its place (and its node).
        uint32_t x = nx->node;
        nx->node = 0;
        absorb(heap, b, nx);
        index_move(heap, x, b);
    } else {
        index_add(heap, b);
    }
}

void block_expose(Block *b, size_t bytes) {
    poison_room(b);
    if (b->shift)
        reveal(b->payload - sizeof(Block *), sizeof(Block *));
    reveal(b->payload, bytes);
}

int32_t block_usable(const Block *b) {
    return b->size - b->shift;
}

uint8_t *block_realloc(Heap &heap, Block *b, int64_t n, int32_t mask, bool *grew) {
    if (n < 0 || n + mask > k_max_request)
        return nullptr;
    auto e = static_cast<int32_t>(round4(n + mask));
    // Room for the node of a block cut off the end.
    if (!node_reserve(heap, 1))
        return nullptr;
    int32_t d = b->size;
    uint8_t *old_p = b->payload;
    int32_t keep = block_usable(b);
    if (n < keep)
        keep = static_cast<int32_t>(n);
    // e == d keeps the block as it is; it is only re-aligned (below) when the alignment
    // stack changed since, so the payload always fits the block's counted size.
    if (e > d) {
        Block *nx = b->next;
        if (!nx || nx->magic != HL_MEM_MAGIC_FREE || int64_t{d} + nx->size + k_header < e) {
            Block *nb = block_alloc(heap, n, mask, grew);
            if (!nb)
                return nullptr;
            reveal(old_p, static_cast<size_t>(keep));
            reveal(nb->payload, static_cast<size_t>(keep));
            memcpy(nb->payload, old_p, static_cast<size_t>(keep));
            block_free(heap, b);
            return nb->payload;
        }
        // Absorb the free block behind: only its header is written, past the caller's data.
        free_unlink(heap, nx);
        b->size += nx->size + k_header;
        b->next = nx->next;
        if (nx->next)
            nx->next->prev = b;
        heap.free_bytes -= nx->size;
        bump_used(heap, nx->size);
        nx->magic = 0;
        nx->self = nullptr;
        poison_header(nx);
        heap.blocks--;
    }
    // The data move to their new place first: cutting writes a header behind the first e
    // bytes, and the word in front of an aligned payload goes into the padding, both of which
    // may still hold old data when the alignment changed.
    uint8_t *target = aligned_payload(b, mask);
    if (target != old_p) {
        reveal(old_p, static_cast<size_t>(keep));
        reveal(target, static_cast<size_t>(keep));
        memmove(target, old_p, static_cast<size_t>(keep));
    }
    if (b->size - e > k_header)
        cut(heap, b, e);
    set_payload(b, mask);
    return b->payload;
}

Block *block_of(HL_MEM_CHUNK *chunks, const void *p) {
    HL_MEM_CHUNK *c = chunk_of(chunks, p);
    if (!c)
        return nullptr;
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(c->base);
    if ((a - base) % 16 != 0 || a - base < static_cast<uintptr_t>(k_scale * k_header))
        return nullptr;
    // What lies in front of a pointer that is no live payload may be marked unreadable.
    if (!readable(static_cast<const uint8_t *>(p) - sizeof(Block *), sizeof(Block *)))
        return nullptr;
    Block *h;
    memcpy(&h, static_cast<const uint8_t *>(p) - sizeof(Block *), sizeof h);
    auto ha = reinterpret_cast<uintptr_t>(h);
    if (ha < base || ha > a - sizeof(Block) || (ha - base) % 16 != 0 || !readable(h, sizeof *h))
        return nullptr;
    if (h->magic != HL_MEM_MAGIC_USED || h->self != h || h->payload != p || h->chunk != c)
        return nullptr;
    if (h->offset < 0 || h->offset > c->size - k_header || header_at(c, h->offset) != h)
        return nullptr;
    return h;
}

int32_t heap_check(const HL_MEM_CHUNK *chunks, bool *bad_block, bool *bad_free) {
    auto valid_magic = [](uint32_t m) { return m == HL_MEM_MAGIC_USED || m == HL_MEM_MAGIC_FREE; };
    // Every chunk's blocks first, then every chunk's free list. Every link is checked against
    // the chunk's range before it is followed, and the walks are bounded, so a damaged heap
    // ends the check instead of the program.
    for (const HL_MEM_CHUNK *c = chunks; c; c = c->next) {
        if (c->magic != HL_MEM_MAGIC_CHUNK)
            return 0;
        int64_t limit = c->size / k_header + 1;
        for (const Block *b = c->block_head; b; b = b->next) {
            if (!in_chunk(c, b, sizeof *b) || !valid_magic(b->magic) || --limit < 0) {
                *bad_block = true;
                return 0;
            }
        }
    }
    for (const HL_MEM_CHUNK *c = chunks; c; c = c->next) {
        int64_t limit = c->size / k_header + 1;
        for (const Block *b = c->free_head; b; b = b->next_free) {
            if (!in_chunk(c, b, sizeof *b) || !valid_magic(b->magic) || --limit < 0) {
                *bad_free = true;
                return 0;
            }
        }
    }
    return 2;
}

} // namespace hl_mem_heap
