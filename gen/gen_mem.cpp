// Named allocations of the OpenGL layer; a failed one ends the program through gen_error.
#include "gen_mem.h"

#include <cstring>

#include "gen_info.h"
#include "hl_error.h"
#include "hl_mem.h"

void *gen_mem_malloc(const char *file, int line, int size, const char *name) {
    void *p = size >= 0 ? hl_mem_malloc(size) : nullptr;
    if (!p)
        gen_error("gen_mem_malloc (%s %i): cant allocate enough memory for %s", file ? file : "",
                  line, name ? name : "");
    if (name)
        hl_mem_name(p, name);
    return p;
}

void gen_mem_free(const char *, int, void *p) {
    if (p)
        hl_mem_free(p);
}

void *gen_mem_resize(const char *file, int line, void *p, int *count, int new_count,
                     int element_size, const char *) {
    const int old_count = count ? *count : 0;
    if (count && new_count == old_count && p)
        return p;
    const int64_t bytes = int64_t(new_count) * int64_t(element_size);
    void *q = (new_count >= 0 && element_size > 0 && bytes <= INT32_MAX)
                  ? hl_mem_realloc(p, int32_t(bytes))
                  : nullptr;
    // The old block's content and count would be undefined after a failed resize: the layer
    // treats it like a failed allocation.
    if (!q)
        gen_error("gen_mem_resize (%s %i): cant resize to %i elements of %i bytes",
                  file ? file : "", line, new_count, element_size);
    if (new_count > old_count)
        std::memset(static_cast<char *>(q) + int64_t(old_count) * element_size, 0,
                    size_t(int64_t(new_count - old_count) * element_size));
    if (count)
        *count = new_count;
    return q;
}

void gen_mem_heap_check(const char *text) {
    if (hl_mem_heap_check(nullptr) != 2)
        hl_error_message_box(text ? text : "", "Heap Check Failed", HL_MB_OK);
}
