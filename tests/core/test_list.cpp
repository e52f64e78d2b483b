// Linked lists: order, removal, ownership (seen through the memory module's counters) and the
// null-list errors.
#include <gtest/gtest.h>

#include <vector>

#include "mem_fixture.h"

namespace {

class List : public MemFixture {
  protected:
    HL_LIST *list = nullptr;
    void SetUp() override {
        MemFixture::SetUp();
        ASSERT_EQ(hl_list_create(&list), 1);
    }
    void TearDown() override {
        if (list)
            hl_list_destroy(list);
        MemFixture::TearDown();
    }
    static std::vector<void *> items(HL_LIST *l) {
        std::vector<void *> out;
        hl_list_rewind(l);
        while (hl_list_has_more(l))
            out.push_back(hl_list_next(l));
        return out;
    }
};

int a, b, c;

TEST_F(List, KeepsInsertionOrder) {
    EXPECT_EQ(hl_list_count(list), 0);
    EXPECT_EQ(hl_list_pop_back(list), nullptr);
    EXPECT_EQ(hl_list_pop_front(list), nullptr);
    EXPECT_EQ(hl_list_first(list), nullptr);
    ASSERT_NE(hl_list_append(list, &a), nullptr);
    hl_list_append(list, &b);
    hl_list_append(list, &c);
    EXPECT_EQ(items(list), (std::vector<void *>{&a, &b, &c}));
    EXPECT_EQ(hl_list_first(list), &a);
    EXPECT_EQ(hl_list_last(list), &c);
    EXPECT_EQ(hl_list_pop_back(list), &c);
    hl_list_push_front(list, &c);
    EXPECT_EQ(items(list), (std::vector<void *>{&c, &a, &b}));
    EXPECT_EQ(hl_list_pop_front(list), &c);
    EXPECT_EQ(hl_list_count(list), 2);
    hl_list_append(list, &c);
    hl_list_reverse(list);
    EXPECT_EQ(items(list), (std::vector<void *>{&c, &b, &a}));
}

TEST_F(List, RemoveTakesTheFirstMatchOnly) {
    hl_list_append(list, &a);
    hl_list_append(list, &b);
    hl_list_append(list, &a);
    EXPECT_EQ(hl_list_remove(list, &a), 1);
    EXPECT_EQ(items(list), (std::vector<void *>{&b, &a}));
    hl_error_code = -1;
    EXPECT_EQ(hl_list_remove(list, &c), 0);
    EXPECT_EQ(hl_error_code, HL_LIST_ERR_REMOVE);
    // Removing the node under the cursor leaves the cursor on the next one.
    hl_list_rewind(list);
    hl_list_remove(list, &b);
    ASSERT_EQ(hl_list_has_more(list), 1);
    EXPECT_EQ(hl_list_next(list), &a);
}

// Removing a kept node at the head, in the middle and at the tail keeps both ends right for the
// appends and pops that follow.
TEST_F(List, RemovingAKeptNodeKeepsBothEnds) {
    HL_LIST_NODE *na = hl_list_append(list, &a);
    HL_LIST_NODE *nb = hl_list_append(list, &b);
    HL_LIST_NODE *nc = hl_list_append(list, &c);
    hl_list_remove_node(list, nb);
    EXPECT_EQ(items(list), (std::vector<void *>{&a, &c}));
    hl_list_remove_node(list, nc);
    EXPECT_EQ(hl_list_last(list), &a);
    hl_list_append(list, &b);
    EXPECT_EQ(items(list), (std::vector<void *>{&a, &b}));
    hl_list_remove_node(list, na);
    EXPECT_EQ(hl_list_first(list), &b);
    EXPECT_EQ(hl_list_pop_back(list), &b);
    EXPECT_EQ(hl_list_count(list), 0);
    EXPECT_EQ(hl_list_last(list), nullptr);
    hl_list_push_front(list, &c);
    EXPECT_EQ(hl_list_last(list), &c);
}

TEST_F(List, HeadersAndNodesAreCountedWithoutRecords) {
    HL_MEM_STATS s0 = stats();
    HL_LIST *other = nullptr;
    ASSERT_EQ(hl_list_create(&other), 1);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + HL_LIST_HEADER_BYTES);
    for (int i = 0; i < 3; i++)
        hl_list_append(other, hl_mem_malloc(10)); // 10 + record 12 + its node 12 each
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 20 + 3 * (12 + 34));
    EXPECT_EQ(stats().count, s0.count + 3);

    // Copy empties the destination first; its nodes never own their data.
    hl_list_append(list, &a);
    hl_list_copy(other, list);
    EXPECT_EQ(items(list), items(other));
    hl_list_copy(list, list); // onto itself: nothing is lost
    EXPECT_EQ(items(list), items(other));
    hl_list_clear(list);

    hl_list_set_owner(other, 1);
    hl_list_clear(other); // frees the data too
    EXPECT_EQ(hl_list_count(other), 0);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 20);
    EXPECT_EQ(stats().count, s0.count);
    hl_list_destroy(other);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes);

    // Without the owner flag the data survive the clear.
    void *datum = hl_mem_malloc(10);
    hl_list_append(list, datum);
    hl_list_clear(list);
    EXPECT_EQ(stats().count, s0.count + 1);
    hl_mem_free(datum);
    EXPECT_TRUE(plat_scripted_boxes().empty());
}

TEST_F(List, NullListsRaiseError3) {
    hl_error_code = -1;
    EXPECT_EQ(hl_list_count(nullptr), -1);
    EXPECT_EQ(hl_error_code, HL_LIST_ERR_NULL);
    EXPECT_EQ(hl_list_append(nullptr, &a), nullptr);
    EXPECT_EQ(hl_list_remove(nullptr, &a), 0);
    EXPECT_EQ(hl_list_pop_back(nullptr), nullptr);
    hl_list_clear(nullptr);
    hl_list_copy(list, nullptr);
    hl_list_destroy(nullptr);
    hl_error_code = -1;
    hl_list_check(1);
    EXPECT_EQ(hl_error_code, -1);
    hl_list_check(0);
    EXPECT_EQ(hl_error_code, HL_LIST_ERR_NULL);
    EXPECT_EQ(hl_error_module, 1); // registered right after the error module
    EXPECT_TRUE(plat_scripted_boxes().empty());
}

TEST(ListBeforeMemory, UsesTheSystemAllocator) {
    // Lists made before the memory module starts (its own record list) come from the system.
    HL_LIST *l = nullptr;
    ASSERT_EQ(hl_list_create(&l), 1);
    hl_list_append(l, &a);
    EXPECT_EQ(hl_list_count(l), 1);
    hl_list_destroy(l);
}

} // namespace
