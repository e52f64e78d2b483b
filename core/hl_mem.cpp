// The memory module: allocation records, names, counters and the module's life cycle over the
// heap of hl_mem_heap.cpp (how its 32-bit layout is kept on 64 bits: hl_mem_internal.h).
//
// One recursive lock covers every public operation. The untracked-size word (the
// list module's headers and nodes, the name strings) never leaves this file: those
// allocations are separate internal paths taken inside the lock, so an allocation of the other
// thread can never see the untracked mode. Boxes raised while the lock is held are shown by
// the error module once it is released.
#include "hl_mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem_internal.h"
#include "plat_sys.h"

using hl_mem_heap::Block;

// Serves allocations from a private heap while the module is started, and from the C library
// before and after. A tracked allocation takes two heap blocks, one for its HL_MEM_ELE record and
// one for the payload; the payload's block header points back at the record and its list node, so
// freeing, resizing and naming start from the pointer alone. hl_mem_init builds the heap, the
// record list and the name buffer, and hl_mem_shutdown frees the module's own buffers, reports
// what is left and retires the chunks. All of this state lives in g, reached under Guard.
const char *const hl_mem_messages[] = {
    "Tried to free a NULL pointer!",
    "malloc() failed!",
    "HL INTERNAL ERROR:  couldn't malloc HL_MEM_ELE",
    "calloc failed!",
    "passed a non NULL pointer to realloc which wasn't allocated by the hl_mem module!",
    "Tried to malloc a zero length buffer",
    "Tried to name a NULL Pointer",
    "Tried to name a pointer that wasn't allocated with hl_mem_malloc",
    "Not enough heap. Allocating another buffer",
    "HEAP Error: Not a valid memory block",
    "realloc failed!",
    "Too many hl_mem_align_pop!",
    nullptr,
};

namespace {

// hl_mem_init replaces the whole of it with State{} and carries only id and retired over, so a new
// member starts each run at its default.
struct State {
    HL_MEM_CONFIG *config;
    int32_t id = -1;
    bool started;
    hl_mem_heap::Heap heap;
    HL_MEM_CHUNK *retired; // chunks of the last run, kept reserved until the next start
    HL_LIST *records;
    // A stack of masks (alignment - 1), kept in a block that hl_mem_align_push gets from
    // hl_mem_realloc.
    int32_t *align;
    int32_t align_count, align_capacity;
    // True only while hl_mem_align_push resizes the stack, so that the stack's own block is not
    // padded for the alignment on its top.
    bool align_suspended;
    char *name_buffer;
    int32_t name_buffer_size;
    // current is the payload sizes plus HL_MEM_ELE_BYTES per record plus the counted bytes of
    // untracked blocks; count covers tracked allocations only.
    int32_t current, peak, count, peak_count;
    int32_t total_ram, available_ram;
};

// Recursive because the functions here call one another with it held: hl_mem_name_file_line, for
// one, calls both hl_mem_realloc and hl_mem_name.
std::recursive_mutex g_lock;
State g;

struct Guard {
    Guard() {
        g_lock.lock();
        hl_error_lock_enter();
    }
    ~Guard() {
        // Unlocked first, so that showing a box does not hold up the allocations of other threads.
        // In a nested Guard the outer one still holds the lock at this point.
        g_lock.unlock();
        hl_error_lock_leave(); // may show the boxes raised meanwhile
    }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

bool reporting() {
    return (g.config && g.config->report) || hl_error_report_all;
}

void raise(int32_t code, const char *detail = nullptr) {
    HL_MODULE_CONFIG config{g.config ? g.config->report : 0};
    hl_error_raise(g.id, code, &config, detail);
}

// n is negative for a free. The sum is made in 64 bits before it is narrowed, and the peak only
// moves up.
void add_current(int64_t n) {
    g.current = static_cast<int32_t>(g.current + n);
    if (g.current > g.peak)
        g.peak = g.current;
}

int32_t align_mask() {
    // The top entry is already a mask: a pushed alignment of 64 gives 63 here. Zero asks for no
    // extra alignment.
    return g.align_count > 0 && !g.align_suspended ? g.align[g.align_count - 1] : 0;
}

// A live payload's block header holds its record, so no walk of the record list is needed.
HL_MEM_ELE *find_record(const void *p) {
    if (!g.records || !p)
        return nullptr;
    Block *b = hl_mem_heap::block_of(g.heap.chunks, p);
    // An untracked block has a null record, because take() clears it, so its pointer gives nullptr
    // here although the block is live.
    return b && b->record && b->record->pointer == p ? b->record : nullptr;
}

// The growth message is raised even when no block comes back, since block_alloc sets grew before
// it tries to make the new chunk.
Block *grab(int64_t counted, int32_t mask) {
    bool grew = false;
    Block *b = hl_mem_heap::block_alloc(g.heap, counted, mask, &grew);
    if (grew)
        raise(HL_MEM_ERR_GROW);
    return b;
}

// An allocation without a record: `counted` bytes for the counters, room for `bytes` real ones.
void *untracked_alloc(int32_t counted, size_t bytes) {
    if (counted < 0)
        return nullptr;
    // One counted byte stands for k_scale real ones, so the real size is divided by it and rounded
    // up. The block gets the larger of the two figures, while the counters move by counted alone.
    int64_t need = (static_cast<int64_t>(bytes) + hl_mem_heap::k_scale - 1) / hl_mem_heap::k_scale;
    Block *b = grab(need > counted ? need : counted, 0);
    if (!b) {
        char detail[96];
        snprintf(detail, sizeof detail, "Heap Size = %d, Buffer Size = %d", g.current, counted);
        raise(HL_MEM_ERR_MALLOC, detail);
        return nullptr;
    }
    hl_mem_heap::block_expose(b, bytes);
    add_current(counted);
    return b->payload;
}

// A free without a record: a pointer that is no live payload moves no counter.
void untracked_free(void *p, int32_t counted) {
    Block *b = hl_mem_heap::block_of(g.heap.chunks, p);
    if (!b) {
        raise(HL_MEM_ERR_HEAP);
        return;
    }
    hl_mem_heap::block_free(g.heap, b);
    // counted must be the figure given at the allocation; any difference stays in g.current and
    // makes hl_mem_shutdown return 0.
    add_current(-int64_t{counted});
}

char *name_copy(const char *text) {
    size_t n = strlen(text) + 1;
    // Keeps the length, terminator included, well inside int32_t for the cast below.
    if (n > 0x3FFFFFFF)
        return nullptr;
    auto *copy = static_cast<char *>(untracked_alloc(static_cast<int32_t>(n), n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

void name_free(char *name) {
    // The counted size is worked out again from the text, so a stored name must keep its length
    // for as long as it lives.
    if (name)
        untracked_free(name, static_cast<int32_t>(strlen(name) + 1));
}

// A tracked allocation; err_block is the code raised when the block cannot be had.
void *tracked_alloc(int64_t size, int32_t err_block, bool zero) {
    // A negative size also comes from hl_mem_calloc as its mark for refused factors; one above
    // INT32_MAX would not fit rec->size. Zero is accepted and yields a live pointer with a record.
    if (size < 0 || size > INT32_MAX) {
        char detail[96];
        snprintf(detail, sizeof detail, "Heap Size = %d, Buffer Size = %" PRId64, g.current, size);
        raise(err_block, detail);
        return nullptr;
    }
    // The record's block is taken first and without the alignment mask, which is meant for
    // payloads only. No counter moves until both blocks and the list node exist, so each failure
    // below only has to give back the blocks taken so far.
    Block *rb = grab(HL_MEM_ELE_BYTES, 0);
    if (!rb) {
        raise(HL_MEM_ERR_ELE);
        return nullptr;
    }
    Block *b = grab(size, align_mask());
    if (!b) {
        hl_mem_heap::block_free(g.heap, rb);
        if (err_block == HL_MEM_ERR_MALLOC) {
            char detail[96];
            snprintf(detail, sizeof detail, "Heap Size = %d, Buffer Size = %d", g.current,
                     static_cast<int32_t>(size));
            raise(err_block, detail);
        } else {
            raise(err_block);
        }
        return nullptr;
    }
    // The record is counted as HL_MEM_ELE_BYTES, but its real size is what gets opened to the
    // sanitizer.
    hl_mem_heap::block_expose(rb, sizeof(HL_MEM_ELE));
    hl_mem_heap::block_expose(b, static_cast<size_t>(size));
    auto *rec = reinterpret_cast<HL_MEM_ELE *>(rb->payload);
    rec->pointer = b->payload;
    rec->size = static_cast<int32_t>(size);
    rec->name = nullptr;
    HL_LIST_NODE *node = hl_list_append(g.records, rec);
    if (!node) {
        hl_mem_heap::block_free(g.heap, b);
        hl_mem_heap::block_free(g.heap, rb);
        raise(HL_MEM_ERR_ELE);
        return nullptr;
    }
    // These two links make the pointer known to find_record. They are set last, once nothing can
    // fail any more.
    b->record = rec;
    b->record_node = node;
    add_current(size + HL_MEM_ELE_BYTES);
    g.count++;
    if (g.count > g.peak_count)
        g.peak_count = g.count;
    // Reused blocks still hold the bytes of their former owner, so a calloc has to clear them.
    if (zero)
        memset(b->payload, 0, static_cast<size_t>(size));
    return b->payload;
}

// A range test only: any address inside a retired chunk counts, whether or not a block ever began
// there.
bool retired_pointer(const void *p) {
    return p && hl_mem_heap::chunk_of(g.retired, p) != nullptr;
}

// A machine with 16 GiB is reported as 2147483647 bytes.
int32_t cap32(uint64_t v) {
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

} // namespace

int32_t hl_mem_init(HL_MEM_CONFIG *config) {
    Guard guard;
    // A second start without a shutdown returns 0 and leaves the running heap as it is.
    if (g.started)
        return 0;
    uint64_t total = 0, available = 0;
    plat_memory_status(&total, &available);
    int32_t id = g.id;
    HL_MEM_CHUNK *retired = g.retired;
    g = State{};
    g.retired = retired;
    g.total_ram = cap32(total);
    g.available_ram = cap32(available);
    // Only the pointer is kept, so the caller's config must outlive its use here, which lasts
    // beyond shutdown until the next start replaces it. A report flag changed later takes effect
    // at once.
    g.config = config;
    // Registered once per run of the registry: a restarted memory module keeps its id.
    if (id >= 0 && id < hl_error_modules.count && strcmp(hl_error_modules.names[id], "Memory") == 0)
        g.id = id;
    else
        g.id = hl_error_register("Memory", hl_mem_messages, 12);
    int64_t size = config && config->heap_bytes ? config->heap_bytes : HL_MEM_DEFAULT_HEAP;
    if (!hl_mem_heap::chunk_new(g.heap, size)) {
        hl_mem_heap::index_release(g.heap); // the node pool may have been made before the failure
        hl_error_message_box("HEAP INIT FAILED", nullptr, 0);
        return 0;
    }
    // Made while the module is not started: the record list's header is the system's.
    if (!hl_list_create(&g.records)) {
        // The chunks go before g.heap is cleared, since that clearing drops the only pointer to
        // them.
        hl_mem_heap::chunks_free(g.heap.chunks);
        hl_mem_heap::index_release(g.heap);
        g.heap = {};
        return 0;
    }
    // Set before the name buffer is asked for, so that the buffer comes from the new heap and gets
    // a record.
    g.started = true;
    g.name_buffer = static_cast<char *>(hl_mem_malloc(HL_MEM_NAME_BUFFER_BYTES));
    // A missing buffer does not fail the start: hl_mem_name_file_line then returns 0 and
    // everything else works.
    if (g.name_buffer) {
        g.name_buffer_size = HL_MEM_NAME_BUFFER_BYTES;
        g.name_buffer[0] = 0;
        if (reporting())
            hl_mem_name(g.name_buffer, "hl_mem_name_buffer");
    }
    return 1;
}

int32_t hl_mem_shutdown(void) {
    HL_MEM_STATS s;
    int32_t current;
    {
        Guard guard;
        if (!g.started)
            return 0;
        // The module's own tracked buffers go back first, or they would be listed as leaks below
        // and keep g.current above zero.
        if (g.name_buffer)
            hl_mem_free(g.name_buffer);
        g.name_buffer = nullptr;
        g.name_buffer_size = 0;
        if (g.align)
            hl_mem_free(g.align);
        g.align = nullptr;
        g.align_count = g.align_capacity = 0;
        if (reporting()) {
            hl_list_rewind(g.records);
            while (hl_list_has_more(g.records)) {
                auto *e = static_cast<HL_MEM_ELE *>(hl_list_next(g.records));
                char text[HL_ERROR_TEXT_SIZE];
                snprintf(text, sizeof text, "Pointer not freed before exit! Name: '%s' Size: '%d'",
                         e->name ? e->name : "", e->size);
                hl_error_message_box(text, "Memory Info", 0);
            }
        }
        // Destroyed while started and g.records are still set: the free functions need both to
        // send nodes to the heap and to tell the list's header, which is the system's, by
        // comparison.
        hl_list_destroy(g.records);
        g.records = nullptr;
        g.started = false;
        hl_mem_stats_get(&s);
        // Copied under the lock, because another thread may start the module again, and reset g,
        // as soon as it is released.
        current = g.current;
        // The chunks stay reserved (no allocation reaches them any more) for the rest of the
        // run, so that a late free of a heap pointer is recognised and ignored instead of
        // reaching the system allocator.
        for (HL_MEM_CHUNK *c = g.heap.chunks; c; c = c->next)
            c->magic = 0;
        // This run's chunks are hooked in front of those already retired, so pointers from earlier
        // runs stay recognisable too.
        if (g.heap.last) {
            g.heap.last->next = g.retired;
            g.retired = g.heap.chunks;
        }
        g.heap.chunks = g.heap.last = nullptr;
        hl_mem_heap::index_release(g.heap);
    }
    // Written without the lock: the file module may wait for a thread that allocates.
    if (const char *ini = hl_io_config_path()) {
        static const char *const keys[] = {"TotalRAM",       "FreeRAM",     "UsedRAM",
                                           "MaxNumberAlloc", "NumberAlloc", "TotalSizeHeap",
                                           "MaxUsedHeap",    "UsedHeap"};
        // Paired with keys by position, so the two lists must keep the same order. The last figure
        // takes off one header per chunk, because chunk_new counts a chunk's first header as used.
        const int32_t figures[] = {
            s.total_ram,      s.available_ram,
            s.peak_bytes,     s.peak_count,
            s.count,          s.free_heap,
            s.peak_used_heap, s.used_heap - HL_MEM_BLOCK_HEADER_BYTES * s.chunks};
        // Sixteen characters hold any 32-bit number: -2147483648 takes 11 and the terminator one
        // more.
        char text[8][16];
        const char *values[8];
        for (int i = 0; i < 8; i++) {
            snprintf(text[i], sizeof text[i], "%d", figures[i]);
            values[i] = text[i];
        }
        // One rewrite of the file for all of them.
        hl_io_ini_set_strings("System", keys, values, 8, ini);
    }
    if (current != 0) {
        if (reporting()) {
            char text[128];
            if (current > 0)
                snprintf(text, sizeof text, "Memory not all freed: %ld bytes left",
                         static_cast<long>(current));
            else
                snprintf(text, sizeof text,
                         "More memory freed with hl_mem than allocated: %ld bytes",
                         static_cast<long>(current));
            hl_error(text);
        }
        return 0;
    }
    return 1;
}

int32_t hl_mem_started(void) {
    Guard guard;
    return g.started ? 1 : 0;
}

void *hl_mem_malloc(int32_t size) {
    Guard guard;
    // Outside a run the C library serves the request and nothing is counted.
    if (!g.started)
        return size < 0 ? nullptr : malloc(static_cast<size_t>(size));
    return tracked_alloc(size, HL_MEM_ERR_MALLOC, false);
}

void *hl_mem_calloc(int32_t count, int32_t size) {
    Guard guard;
    // Two 32-bit factors cannot overflow 64 bits: 65536 * 65536 gives 4294967296, which is then
    // refused as larger than INT32_MAX.
    int64_t total = int64_t{count} * int64_t{size};
    if (!g.started) {
        if (count < 0 || size < 0 || total > INT32_MAX)
            return nullptr;
        return calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    }
    // The signs are tested apart from the product, since -2 * -3 would pass as 6.
    if (count < 0 || size < 0)
        total = -1; // refused below like an overflowing product
    return tracked_alloc(total, HL_MEM_ERR_CALLOC, true);
}

void *hl_mem_realloc(void *p, int32_t size) {
    Guard guard;
    if (!g.started) {
        // Memory of a retired chunk was never the system allocator's, so it must not reach
        // realloc().
        if (size < 0 || retired_pointer(p))
            return nullptr;
        return realloc(p, static_cast<size_t>(size));
    }
    if (!p)
        return tracked_alloc(size, HL_MEM_ERR_MALLOC, false);
    HL_MEM_ELE *rec = find_record(p);
    // The size behind an unknown pointer cannot be told, so nothing is copied from it and it is
    // not freed; the caller gets a fresh block.
    if (!rec) {
        raise(HL_MEM_ERR_REALLOC_FOREIGN);
        return tracked_alloc(size, HL_MEM_ERR_MALLOC, false);
    }
    Block *b = hl_mem_heap::block_of(g.heap.chunks, p);
    // Read before the resize: when the data move, block_realloc frees b, and block_free clears its
    // links.
    HL_LIST_NODE *node = b->record_node;
    bool grew = false;
    uint8_t *q =
        size < 0 ? nullptr : hl_mem_heap::block_realloc(g.heap, b, size, align_mask(), &grew);
    if (grew)
        raise(HL_MEM_ERR_GROW);
    if (!q) {
        // The old block, its record and the counters stay as they were.
        if (size != 0)
            raise(HL_MEM_ERR_REALLOC);
        return nullptr;
    }
    // Must come before rec->size is overwritten. Growing from 100 to 160 adds 60, shrinking from
    // 160 to 40 takes off 120; the record's own bytes stay counted.
    add_current(int64_t{size} - rec->size);
    rec->pointer = q;
    rec->size = size;
    // q may lie in another block, whose links take() has cleared, so record and node are attached
    // again. The record itself is reused, which is how a name survives a resize.
    Block *nb = hl_mem_heap::block_of(g.heap.chunks, q);
    hl_mem_heap::block_expose(nb, static_cast<size_t>(size));
    nb->record = rec;
    nb->record_node = node;
    return q;
}

int32_t hl_mem_free(void *p) {
    Guard guard;
    if (!g.started) {
        if (!retired_pointer(p))
            free(p);
        return 0;
    }
    // hl_mem_init made the list's header before the module was started, so it goes back to the
    // system even now.
    if (p && p == g.records) {
        free(p);
        return 0;
    }
    if (!p) {
        raise(HL_MEM_ERR_FREE_NULL);
        return 1;
    }
    HL_MEM_ELE *rec = find_record(p);
    if (rec) {
        name_free(rec->name);
        rec->name = nullptr;
        add_current(-(int64_t{rec->size} + HL_MEM_ELE_BYTES));
        // The node is reached through p's block, so this has to happen while that block is still
        // live; block_of refuses a freed one.
        hl_list_remove_node(g.records, hl_mem_heap::block_of(g.heap.chunks, p)->record_node);
        // rec lies inside this block and must not be read once it is freed; further down it is
        // only tested for null.
        if (Block *rb = hl_mem_heap::block_of(g.heap.chunks, rec))
            hl_mem_heap::block_free(g.heap, rb);
        g.count--;
    }
    Block *b = hl_mem_heap::block_of(g.heap.chunks, p);
    if (b)
        hl_mem_heap::block_free(g.heap, b);
    else
        raise(HL_MEM_ERR_HEAP);
    if (!rec)
        hl_error("Warning, did not add with hl_malloc()");
    return 0;
}

void *hl_mem_malloc_untracked(int32_t counted, size_t bytes) {
    Guard guard;
    if (!g.started)
        return malloc(bytes);
    return untracked_alloc(counted, bytes);
}

int32_t hl_mem_free_untracked(void *p, int32_t counted) {
    Guard guard;
    // Outside a run, and for the list's header, the memory is the system's and counted plays no
    // part.
    if (!g.started || (p && p == g.records)) {
        if (!retired_pointer(p))
            free(p);
        return 0;
    }
    if (!p) {
        raise(HL_MEM_ERR_FREE_NULL);
        return 1;
    }
    untracked_free(p, counted);
    return 0;
}

int32_t hl_mem_name(const void *p, const char *name) {
    Guard guard;
    if (!g.started || !name)
        return 0;
    if (!p) {
        raise(HL_MEM_ERR_NAME_NULL);
        return 0;
    }
    HL_MEM_ELE *rec = find_record(p);
    if (!rec) {
        char detail[HL_ERROR_TEXT_SIZE];
        snprintf(detail, sizeof detail, "Name: %s", name);
        raise(HL_MEM_ERR_NAME_FOREIGN, detail);
        return 0;
    }
    if (!rec->name) {
        rec->name = name_copy(name);
        return rec->name ? 1 : 0;
    }
    // The new text is composed first (the new name may be the old one itself), then the old
    // name goes back to the heap before the copy is made, so the peaks never count both.
    std::string text = std::string(name) + " (Previously known as " + rec->name + ")";
    // Naming a block "a" and then "b" leaves "b (Previously known as a)".
    name_free(rec->name);
    rec->name = name_copy(text.c_str());
    return rec->name ? 1 : 0;
}

int32_t hl_mem_name_file_line(const void *p, const char *name, const char *file, int32_t line) {
    Guard guard;
    if (!g.started || !g.name_buffer)
        return 0;
    if (!name)
        name = "";
    if (!file)
        file = "";
    // The fixed text is 42 characters, the line number at most 11 with its sign, and the
    // terminator one: 54, which 58 covers.
    size_t needed = strlen(name) + strlen(file) + 58;
    if (needed > 0x3FFFFFFF)
        return 0;
    if (needed > static_cast<size_t>(g.name_buffer_size)) {
        // The buffer only ever grows and is kept for later calls. If growing fails, the old buffer
        // and its size remain in use.
        auto *grown =
            static_cast<char *>(hl_mem_realloc(g.name_buffer, static_cast<int32_t>(needed)));
        if (!grown)
            return 0;
        g.name_buffer = grown;
        g.name_buffer_size = static_cast<int32_t>(needed);
        if (reporting())
            hl_mem_name(g.name_buffer, "hl_mem_name_buffer");
    }
    snprintf(g.name_buffer, static_cast<size_t>(g.name_buffer_size),
             "%s (Allocated or Named in file: %s, on line: %d)", name, file, line);
    // hl_mem_name stores a copy, so the next call may overwrite the shared buffer.
    return hl_mem_name(p, g.name_buffer);
}

const char *hl_mem_name_get(const void *p) {
    Guard guard;
    if (!g.started || !p) {
        raise(HL_MEM_ERR_NAME_NULL);
        return nullptr;
    }
    HL_MEM_ELE *rec = find_record(p);
    // The text stays the module's property: the pointer is dead once the block is freed or named
    // again.
    return rec ? rec->name : nullptr;
}

int32_t hl_mem_used_bytes(void) {
    Guard guard;
    return g.current;
}

int32_t hl_mem_peak_bytes(void) {
    Guard guard;
    return g.peak;
}

int32_t hl_mem_heap_check(const HL_MEM_CHUNK *heap) {
    if (!heap)
        return 1;
    // The findings are carried out of the locked scope so that the boxes appear without the lock.
    // The result is 1 for no heap, 0 for damage and 2 for a sound walk.
    bool bad_block = false, bad_free = false;
    int32_t result;
    {
        Guard guard;
        result = hl_mem_heap::heap_check(heap, &bad_block, &bad_free);
    }
    if (bad_block)
        hl_error_message_box("", "hl_mem_heap_check error", 0);
    else if (bad_free)
        hl_error_message_box("", "hl_mem_heap_check free error", 0);
    return result;
}

int32_t hl_mem_check(void) {
    // Only the head of the chunk list is read under this lock; hl_mem_heap_check takes the lock
    // again for the walk. Outside a run the head is null and the result 1.
    const HL_MEM_CHUNK *chunks;
    {
        Guard guard;
        chunks = g.heap.chunks;
    }
    return hl_mem_heap_check(chunks);
}

// There is no system heap walk to ask on this platform: "anything else".
int32_t hl_mem_crt_heap_check(void) {
    return 2;
}

int32_t hl_mem_name_dump(const char *path) {
    // The whole text is gathered in memory so that the file is opened and written after the lock
    // is released.
    std::string text = "\n\n*** hl_mem_name_dump() begin ***\n\n";
    {
        Guard guard;
        int64_t total = 0;
        if (g.records) {
            hl_list_rewind(g.records);
            while (hl_list_has_more(g.records)) {
                auto *e = static_cast<HL_MEM_ELE *>(hl_list_next(g.records));
                char line[96];
                snprintf(line, sizeof line, "PTR = %8" PRIxPTR ", Size = %10d, Name = ",
                         reinterpret_cast<uintptr_t>(e->pointer), e->size);
                text += line;
                text += e->name ? e->name : "(null)";
                text += "\n";
                // Payload sizes only, so the total is lower than hl_mem_used_bytes, which also
                // counts records, names and list nodes.
                total += e->size;
            }
        }
        char line[64];
        snprintf(line, sizeof line, "\nTotal RAM allocated: %d\n", static_cast<int32_t>(total));
        text += line;
    }
    text += "\n\n*** hl_mem_name_dump() end ***\n\n";
    HL_FILE *f = path ? hl_io_fopen(path, "w") : nullptr;
    if (!f) {
        char box[HL_ERROR_TEXT_SIZE];
        snprintf(box, sizeof box, "Error opening %s in hl_mem_name_dump", path ? path : "");
        hl_error_message_box(box, nullptr, 0);
        return 0;
    }
    hl_io_fputs(text.c_str(), f);
    hl_io_fclose(f);
    return 1;
}

void hl_mem_align_push(int32_t alignment) {
    Guard guard;
    // Powers of two only; past 1 MiB the padding alone would outgrow sensible requests.
    if (alignment <= 0 || (alignment & (alignment - 1)) || alignment > (1 << 20))
        return;
    if (g.align_count == g.align_capacity) {
        g.align_suspended = true;
        // On the first push g.align is null and this allocates. Room is added ten entries at a
        // time.
        auto *grown = static_cast<int32_t *>(hl_mem_realloc(
            g.align, (g.align_capacity + 10) * static_cast<int32_t>(sizeof(int32_t))));
        g.align_suspended = false;
        if (!grown)
            return;
        for (int32_t i = g.align_capacity; i < g.align_capacity + 10; i++)
            grown[i] = 0;
        g.align = grown;
        g.align_capacity += 10;
    }
    // A push of 64 stores 63, and (address + 63) & ~63 then rounds a payload up: 0x1010 becomes
    // 0x1040.
    g.align[g.align_count++] = alignment - 1;
}

void hl_mem_align_pop(void) {
    Guard guard;
    if (g.align_count == 0) {
        raise(HL_MEM_ERR_ALIGN_POP);
        return;
    }
    // The room is kept for later pushes and freed at shutdown.
    g.align_count--;
}

void *hl_mem_set(void *p, int value, size_t n) {
    return memset(p, value, n);
}
void *hl_mem_copy(void *dst, const void *src, size_t n) {
    return memcpy(dst, src, n);
}

int32_t hl_mem_compare(const void *a, const void *b, uint32_t n) {
    // Compared as unsigned bytes, so 0x80 ranks above 0x7F. The result is exactly -1, 0 or 1, and
    // a length of 0 counts as equal.
    const auto *x = static_cast<const unsigned char *>(a);
    const auto *y = static_cast<const unsigned char *>(b);
    for (uint32_t i = 0; i < n; i++)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

void *hl_mem_malloc_dbg(const char *file, int32_t line, int32_t size) {
    // The place is noted before the allocation, which may itself raise an error.
    hl_error_file_line(file, line);
    void *p = hl_mem_malloc(size);
    if (p)
        hl_mem_name_file_line(p, nullptr, file, line);
    return p;
}

void *hl_mem_calloc_dbg(const char *file, int32_t line, int32_t count, int32_t size) {
    hl_error_file_line(file, line);
    void *p = hl_mem_calloc(count, size);
    if (p)
        hl_mem_name_file_line(p, nullptr, file, line);
    return p;
}

void *hl_mem_realloc_dbg(const char *file, int32_t line, void *p, int32_t size) {
    hl_error_file_line(file, line);
    // Held over lookup, resize and naming, so that no other thread can change the record in
    // between.
    Guard guard;
    bool had_name = false;
    if (g.started && p) {
        HL_MEM_ELE *rec = find_record(p);
        had_name = rec && rec->name;
    }
    void *q = hl_mem_realloc(p, size);
    // A block that already has a name keeps it; naming it again would lengthen the "Previously
    // known as" chain with every resize.
    if (q && !had_name)
        hl_mem_name_file_line(q, nullptr, file, line);
    return q;
}

int32_t hl_mem_free_dbg(const char *file, int32_t line, void *p) {
    hl_error_file_line(file, line);
    return hl_mem_free(p);
}

int32_t hl_mem_name_dbg(const char *file, int32_t line, const void *p, const char *name) {
    hl_error_file_line(file, line);
    return hl_mem_name(p, name);
}

void hl_mem_stats_get(HL_MEM_STATS *out) {
    if (!out)
        return;
    // One lock for all the figures, so that they belong to the same moment.
    Guard guard;
    out->current_bytes = g.current;
    out->peak_bytes = g.peak;
    out->count = g.count;
    out->peak_count = g.peak_count;
    out->used_heap = g.heap.used;
    out->peak_used_heap = g.heap.peak_used;
    out->free_heap = g.heap.free_bytes;
    out->chunks = g.heap.chunk_count;
    out->total_ram = g.total_ram;
    out->available_ram = g.available_ram;
}

int32_t hl_mem_blocks(HL_MEM_BLOCK_INFO *out, int32_t max) {
    Guard guard;
    int32_t n = 0;
    for (HL_MEM_CHUNK *c = g.heap.chunks; c; c = c->next) {
        for (Block *b = c->block_head; b; b = b->next, n++) {
            // Counting goes on past max, and with a null out, so a first call can learn the number
            // of blocks and a second fetch them. Free blocks are listed too, marked 0.
            if (out && n < max)
                out[n] = {c->index, b->offset, b->size, b->magic == HL_MEM_MAGIC_USED ? 1 : 0,
                          b->payload};
        }
    }
    return n;
}
