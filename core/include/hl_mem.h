// The memory module: every allocation of the program goes through it. It keeps its own heap of
// large chunks cut into blocks by best fit, one record per allocation (with an optional name),
// reports leaks at exit and writes usage statistics to the config ini.
//
// Every public operation holds one module-wide recursive lock, so the module may be called
// from any thread (the timer thread allocates while music plays). Payloads are aligned to 16
// bytes. While the module is not started the calls are the system allocator's.
#pragma once
#include <cstddef>
#include <cstdint>
#include "hl_error.h"

struct HL_MEM_CONFIG {
    int32_t report;     // non-zero: the module's errors are shown
    int32_t heap_bytes; // size of the first chunk; 0 gives HL_MEM_DEFAULT_HEAP
};

// One record per tracked allocation.
struct HL_MEM_ELE {
    void *pointer;
    int32_t size; // the size the caller asked for
    char *name;   // a copy of the allocation's name, or null
};

// The heap's chunk list (opaque).
struct HL_MEM_CHUNK;

enum : uint32_t {
    HL_MEM_MAGIC_CHUNK = 0x27EFCDABu,
    HL_MEM_MAGIC_USED = 0x12EFCDABu,
    HL_MEM_MAGIC_FREE = 0xFFEFCDABu,
};

enum : int32_t {
    HL_MEM_BLOCK_HEADER_BYTES = 44, // counted per block
    HL_MEM_ELE_BYTES = 12,          // counted per record
    HL_MEM_DEFAULT_HEAP = 0x500000,
    HL_MEM_GROW_BYTES = 1048620, // 1 MiB + 44
    HL_MEM_NAME_BUFFER_BYTES = 256,
};

// Module "Memory" (index = code).
extern const char *const hl_mem_messages[];
enum : int32_t {
    HL_MEM_ERR_FREE_NULL = 0,
    HL_MEM_ERR_MALLOC = 1,
    HL_MEM_ERR_ELE = 2,
    HL_MEM_ERR_CALLOC = 3,
    HL_MEM_ERR_REALLOC_FOREIGN = 4,
    HL_MEM_ERR_ZERO_LENGTH = 5,
    HL_MEM_ERR_NAME_NULL = 6,
    HL_MEM_ERR_NAME_FOREIGN = 7,
    HL_MEM_ERR_GROW = 8,
    HL_MEM_ERR_HEAP = 9,
    HL_MEM_ERR_REALLOC = 10,
    HL_MEM_ERR_ALIGN_POP = 11,
};

int32_t hl_mem_init(HL_MEM_CONFIG *config);
int32_t hl_mem_shutdown(void);
int32_t hl_mem_started(void);

void *hl_mem_malloc(int32_t size);
void *hl_mem_calloc(int32_t count, int32_t size);
void *hl_mem_realloc(void *p, int32_t size);
int32_t hl_mem_free(void *p);

// The handshake with the list module: an allocation or free of `counted` bytes that gets no
// record (list headers and nodes), made as one step under the module's lock. `bytes` is the
// real size of the record (at most 4 x counted); before start-up it comes from the system.
void *hl_mem_malloc_untracked(int32_t counted, size_t bytes);
int32_t hl_mem_free_untracked(void *p, int32_t counted);

int32_t hl_mem_name(const void *p, const char *name);
int32_t hl_mem_name_file_line(const void *p, const char *name, const char *file, int32_t line);
const char *hl_mem_name_get(const void *p);

int32_t hl_mem_used_bytes(void);
int32_t hl_mem_peak_bytes(void);

int32_t hl_mem_heap_check(const HL_MEM_CHUNK *heap); // 2 valid, 1 no heap, 0 corrupt
int32_t hl_mem_check(void);
int32_t hl_mem_crt_heap_check(void);
int32_t hl_mem_name_dump(const char *path);

void hl_mem_align_push(int32_t alignment);
void hl_mem_align_pop(void);

void *hl_mem_set(void *p, int value, size_t n);
void *hl_mem_copy(void *dst, const void *src, size_t n);
int32_t hl_mem_compare(const void *a, const void *b, uint32_t n);

// Twins that note the caller's file and line and name the new buffer after it.
void *hl_mem_malloc_dbg(const char *file, int32_t line, int32_t size);
void *hl_mem_calloc_dbg(const char *file, int32_t line, int32_t count, int32_t size);
void *hl_mem_realloc_dbg(const char *file, int32_t line, void *p, int32_t size);
int32_t hl_mem_free_dbg(const char *file, int32_t line, void *p);
int32_t hl_mem_name_dbg(const char *file, int32_t line, const void *p, const char *name);

#define HL_MEM_MALLOC_DBG(size) hl_mem_malloc_dbg(__FILE__, __LINE__, (size))
#define HL_MEM_CALLOC_DBG(count, size) hl_mem_calloc_dbg(__FILE__, __LINE__, (count), (size))
#define HL_MEM_REALLOC_DBG(p, size) hl_mem_realloc_dbg(__FILE__, __LINE__, (p), (size))
#define HL_MEM_FREE_DBG(p) hl_mem_free_dbg(__FILE__, __LINE__, (p))
#define HL_MEM_NAME_DBG(p, name) hl_mem_name_dbg(__FILE__, __LINE__, (p), (name))

// Counters of the running module, for the About box, statistics and diagnostics.
struct HL_MEM_STATS {
    int32_t current_bytes;
    int32_t peak_bytes;
    int32_t count;
    int32_t peak_count;
    int32_t used_heap;
    int32_t peak_used_heap;
    int32_t free_heap;
    int32_t chunks;
    int32_t total_ram;     // physical memory at init (bytes, capped to INT32_MAX)
    int32_t available_ram; // available physical memory at init
};
void hl_mem_stats_get(HL_MEM_STATS *out);

// One block of the heap as a diagnostic walk sees it.
struct HL_MEM_BLOCK_INFO {
    int32_t chunk;  // chunk number in creation order, from 0
    int32_t offset; // offset of the block header in its chunk (44-byte headers counted)
    int32_t size;   // payload bytes
    int32_t used;   // 1 used, 0 free
    const void *payload;
};
// Fills up to max entries in address order, chunk by chunk; returns the number of blocks.
int32_t hl_mem_blocks(HL_MEM_BLOCK_INFO *out, int32_t max);
