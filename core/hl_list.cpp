// Singly linked lists. Headers and nodes are counted by the memory module (20 and 12 bytes)
// without an allocation record; that handshake is one call of the memory module, made under
// its lock, so the timer thread's allocations never see the untracked mode.
#include "hl_list.h"

#include <cstring>

#include "hl_mem.h"

const char *const hl_list_messages[] = {
    "Could not malloc list",
    "Could not free list",
    "Could not remove from list",
    "Passed NULL list pointer to list function",
    nullptr,
};

namespace {

HL_MODULE_CONFIG *g_config;
// Stays -1 until hl_list_init has registered the module.
int32_t g_id = -1;

void raise(int32_t code) {
    hl_error_raise(g_id, code, g_config);
}

HL_LIST_NODE *node_new(void *data) {
    // The first argument is the size that gets counted, the second the size really needed. The
    // matching free must pass the same counted size, or the memory module's total drifts.
    auto *node = static_cast<HL_LIST_NODE *>(
        hl_mem_malloc_untracked(HL_LIST_NODE_BYTES, sizeof(HL_LIST_NODE)));
    if (!node)
        return nullptr;
    // A new node does not own its datum: hl_list_clear frees the datum only after
    // hl_list_set_owner has flagged the node.
    node->owner = 0;
    node->data = data;
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}

// Takes node out of the list's links (the caller frees it).
void unlink(HL_LIST *list, HL_LIST_NODE *node) {
    // A node without a predecessor is the head, so the head moves on; the tail is treated the same
    // way below. Removing the only node leaves both null.
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    // Moves a walk in progress past the node, so the cursor never points at freed memory.
    if (list->cursor == node)
        list->cursor = node->next;
    list->count--;
}

void node_free(HL_LIST_NODE *node) {
    hl_mem_free_untracked(node, HL_LIST_NODE_BYTES);
}

} // namespace

int32_t hl_list_init(HL_MODULE_CONFIG *config) {
    g_config = config;
    // The 4 counts the messages without the closing null.
    g_id = hl_error_register("Linked List", hl_list_messages, 4);
    return 1;
}

void hl_list_deinit(void) {}

int32_t hl_list_create(HL_LIST **out) {
    if (!out) {
        raise(HL_LIST_ERR_NULL);
        return 0;
    }
    auto *list =
        static_cast<HL_LIST *>(hl_mem_malloc_untracked(HL_LIST_HEADER_BYTES, sizeof(HL_LIST)));
    *out = list;
    if (!list) {
        raise(HL_LIST_ERR_MALLOC);
        return 0;
    }
    // An empty list is all zeros: no head, tail or cursor, and a count of 0.
    memset(list, 0, sizeof *list);
    return 1;
}

// Frees the header as well as the nodes, so the caller's pointer is dead afterwards. Data go with
// them only where a node is flagged as owner.
void hl_list_destroy(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    hl_list_clear(list);
    hl_mem_free_untracked(list, HL_LIST_HEADER_BYTES);
}

// A node that cannot be allocated leaves the list as it was; the caller sees a null node.
HL_LIST_NODE *hl_list_append(HL_LIST *list, void *data) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return nullptr;
    }
    HL_LIST_NODE *node = node_new(data);
    if (!node)
        return nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return node;
}

void hl_list_push_front(HL_LIST *list, void *data) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    HL_LIST_NODE *node = node_new(data);
    if (!node)
        return;
    node->next = list->head;
    if (list->head)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
    list->count++;
}

// Removes only the first node holding this very pointer; contents are not compared. The datum is
// not freed, and a pointer that is not in the list raises an error and gives 0.
int32_t hl_list_remove(HL_LIST *list, const void *data) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return 0;
    }
    for (HL_LIST_NODE *node = list->head; node; node = node->next) {
        if (node->data != data)
            continue;
        unlink(list, node);
        node_free(node);
        return 1;
    }
    raise(HL_LIST_ERR_REMOVE);
    return 0;
}

void hl_list_remove_node(HL_LIST *list, HL_LIST_NODE *node) {
    if (!list || !node) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    unlink(list, node);
    node_free(node);
}

// Hands the datum to the caller, who has to free it even if the node was flagged as owner. Null
// means an empty list or a stored null.
void *hl_list_pop_back(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return nullptr;
    }
    HL_LIST_NODE *node = list->tail;
    if (!node)
        return nullptr;
    void *data = node->data;
    unlink(list, node);
    node_free(node);
    return data;
}

void *hl_list_pop_front(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return nullptr;
    }
    HL_LIST_NODE *node = list->head;
    if (!node)
        return nullptr;
    void *data = node->data;
    unlink(list, node);
    node_free(node);
    return data;
}

void *hl_list_first(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return nullptr;
    }
    return list->head ? list->head->data : nullptr;
}

void *hl_list_last(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return nullptr;
    }
    return list->tail ? list->tail->data : nullptr;
}

// Gives -1 for a null list, which tells it from an empty one with 0.
int32_t hl_list_count(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return -1;
    }
    return list->count;
}

void hl_list_clear(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    HL_LIST_NODE *node = list->head;
    // Unlink first: an owned datum freed below may itself walk this list.
    list->head = nullptr;
    list->tail = nullptr;
    list->cursor = nullptr;
    list->count = 0;
    while (node) {
        // Read before the node is freed, as its link is gone afterwards.
        HL_LIST_NODE *next = node->next;
        if (node->owner)
            hl_mem_free(node->data);
        node_free(node);
        node = next;
    }
}

void hl_list_copy(HL_LIST *src, HL_LIST *dst) {
    if (!src || !dst) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    if (src == dst)
        return; // clearing dst would empty the source as well
    // Whatever dst held is released first, including data its nodes own. The loop then copies
    // pointers, not data, and the new nodes own nothing, so freeing stays with the source.
    hl_list_clear(dst);
    for (HL_LIST_NODE *node = src->head; node; node = node->next)
        hl_list_append(dst, node->data);
}

void hl_list_reverse(HL_LIST *list) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    HL_LIST *reversed = nullptr;
    if (!hl_list_create(&reversed))
        return;
    // Taking from the back and appending turns A, B, C into C, B, A. Null data are not carried
    // over.
    while (list->head) {
        void *data = hl_list_pop_back(list);
        if (data)
            hl_list_append(reversed, data);
    }
    // Refills the caller's own header, so pointers to the list stay valid. The nodes are new and
    // their owner flags are 0.
    hl_list_copy(reversed, list);
    // Frees only the temporary header and nodes; the data live on in the caller's list.
    hl_list_destroy(reversed);
}

void hl_list_set_owner(HL_LIST *list, int32_t flag) {
    if (!list) {
        raise(HL_LIST_ERR_NULL);
        return;
    }
    // Flags only the nodes present now; a node added later starts without ownership.
    for (HL_LIST_NODE *node = list->head; node; node = node->next)
        node->owner = flag;
}

void hl_list_check(int32_t value) {
    if (value == 0)
        raise(HL_LIST_ERR_NULL);
}

// Starts a walk and returns the list, so the call can be used inside an expression. The cursor
// lives in the list itself, so there can be only one walk at a time.
HL_LIST *hl_list_rewind(HL_LIST *list) {
    list->cursor = list->head;
    return list;
}

int32_t hl_list_has_more(HL_LIST *list) {
    return list->cursor ? 1 : 0;
}

// Call it only after hl_list_has_more gave 1, since the cursor is followed without a test. The
// cursor moves on before the datum is returned, so the caller may remove that node during the
// walk.
void *hl_list_next(HL_LIST *list) {
    HL_LIST_NODE *node = list->cursor;
    list->cursor = node->next;
    return node->data;
}
