// Allocation of the OpenGL layer: the memory module's calls, with every block named and every
// failure fatal through gen_error.
#pragma once
#include <cstdint>

void *gen_mem_malloc(const char *file, int line, int size, const char *name);
void gen_mem_free(const char *file, int line, void *p);
// Resizes an array of *count elements of element_size bytes to new_count elements (the new
// ones zeroed) and stores new_count; the same pointer when the count does not change.
void *gen_mem_resize(const char *file, int line, void *p, int *count, int new_count,
                     int element_size, const char *name);
void gen_mem_heap_check(const char *text);

#define GEN_MALLOC(size, name) gen_mem_malloc(__FILE__, __LINE__, (size), (name))
#define GEN_FREE(p) gen_mem_free(__FILE__, __LINE__, (p))
