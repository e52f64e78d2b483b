// Linked list of untyped data pointers with a node count and one iteration cursor. Nodes also
// link back and the header knows its last node, so appending and removing a known node take
// constant time.
// Headers (counted as 20 bytes) and nodes (12 bytes) come from the memory module without an
// allocation record; a list made before the memory module starts comes from the system.
#pragma once
#include <cstdint>
#include "hl_error.h"

struct HL_LIST_NODE {
    int32_t owner; // non-zero: hl_list_clear frees data through hl_mem_free
    void *data;
    HL_LIST_NODE *next;
    HL_LIST_NODE *prev;
};

struct HL_LIST {
    HL_LIST_NODE *head; // null when empty
    int32_t count;
    HL_LIST_NODE *cursor; // the node that the next hl_list_next returns
    HL_LIST_NODE *tail;   // null when empty
};

enum : int32_t { HL_LIST_HEADER_BYTES = 20, HL_LIST_NODE_BYTES = 12 };

// Module "Linked List".
extern const char *const hl_list_messages[];
enum : int32_t {
    HL_LIST_ERR_MALLOC = 0,
    HL_LIST_ERR_FREE = 1,
    HL_LIST_ERR_REMOVE = 2,
    HL_LIST_ERR_NULL = 3,
};

int32_t hl_list_init(HL_MODULE_CONFIG *config); // config may be null
void hl_list_deinit(void);
int32_t hl_list_create(HL_LIST **out);
void hl_list_destroy(HL_LIST *list);
HL_LIST_NODE *hl_list_append(HL_LIST *list, void *data);
void hl_list_push_front(HL_LIST *list, void *data);
int32_t hl_list_remove(HL_LIST *list, const void *data);
// Removes a node of this list that the caller kept from hl_list_append.
void hl_list_remove_node(HL_LIST *list, HL_LIST_NODE *node);
void *hl_list_pop_back(HL_LIST *list);
void *hl_list_pop_front(HL_LIST *list);
void *hl_list_first(HL_LIST *list);
void *hl_list_last(HL_LIST *list);
int32_t hl_list_count(HL_LIST *list);
void hl_list_clear(HL_LIST *list);
void hl_list_copy(HL_LIST *src, HL_LIST *dst);
void hl_list_reverse(HL_LIST *list);
void hl_list_set_owner(HL_LIST *list, int32_t flag);
void hl_list_check(int32_t value);

// Iteration: rewind; while has_more: next. No null checks; next only while has_more is 1.
HL_LIST *hl_list_rewind(HL_LIST *list);
int32_t hl_list_has_more(HL_LIST *list);
void *hl_list_next(HL_LIST *list);
