// The memory module: best fit, split, merge and growth in counted bytes, the records and
// their counters, names, bad pointers, shutdown and two threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hl_io.h"
#include "hl_string.h"
#include "mem_fixture.h"
#include "velmo_test_env.h"

namespace {

class Mem : public MemFixture {
  protected:
    std::vector<void *> keep; // untracked blocks that hold the layout in place
    std::vector<std::pair<void *, int>> kept_sizes;

    static const void *best_fit_walk(int32_t n);

    void *take(int size) {
        void *p = hl_mem_malloc_untracked(size, static_cast<size_t>(size));
        EXPECT_NE(p, nullptr);
        kept_sizes.push_back({p, size});
        return p;
    }
    void drop(void *p) {
        for (auto it = kept_sizes.begin(); it != kept_sizes.end(); ++it)
            if (it->first == p) {
                hl_mem_free_untracked(p, it->second);
                kept_sizes.erase(it);
                return;
            }
        ADD_FAILURE() << "not a kept block";
    }
    void fill_tail() {
        auto all = blocks();
        ASSERT_FALSE(all.back().used);
        take(all.back().size);
    }
    // Free holes of the given sizes in address order, separated by used blocks; nothing else
    // in the heap is free.
    std::vector<void *> holes(const std::vector<int> &sizes) {
        std::vector<void *> hs;
        for (int s : sizes) {
            hs.push_back(take(s));
            take(4);
        }
        fill_tail();
        for (void *h : hs)
            drop(h);
        return hs;
    }
    void TearDown() override {
        while (!kept_sizes.empty())
            drop(kept_sizes.back().first);
        MemFixture::TearDown();
    }
    static HL_MEM_BLOCK_INFO info(const void *p) {
        for (const auto &b : blocks())
            if (b.payload == p)
                return b;
        return HL_MEM_BLOCK_INFO{-1, -1, -1, -1, nullptr};
    }
    // Used + free always equals the chunks' sizes; both match a walk of the blocks.
    static void expect_consistent() {
        HL_MEM_STATS s = stats();
        int64_t used = 0, free_bytes = 0;
        for (const auto &b : blocks()) {
            used += HL_MEM_BLOCK_HEADER_BYTES;
            (b.used ? used : free_bytes) += b.size;
        }
        EXPECT_EQ(s.used_heap, used);
        EXPECT_EQ(s.free_heap, free_bytes);
        EXPECT_EQ(hl_mem_check(), 2);
    }
};

struct FitCase {
    const char *what;
    std::vector<int> holes;
    int request;
    int chosen;     // index of the hole that is taken
    int size_after; // its payload bytes afterwards
    int free_after; // free blocks left
};

TEST_F(Mem, BestFitChoosesAndSplitsAsExpected) {
    const FitCase cases[] = {
        {"exact size beats an earlier splittable block", {200, 60}, 60, 1, 60, 1},
        {"splittable block wins over a small excess", {72, 160}, 60, 1, 60, 2},
        {"small excesses only: the least, whole", {72, 80}, 60, 0, 72, 1},
        {"exactly 44 longer is given whole", {104}, 60, 0, 104, 0},
        {"48 longer is split", {108}, 60, 0, 60, 1},
        {"ties go to the first met", {160, 160}, 60, 0, 60, 2},
        {"least splittable excess", {300, 200, 160}, 60, 2, 60, 3},
        {"requests round up to 4", {60}, 57, 0, 60, 0},
    };
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<void *> hs = holes(c.holes);
        void *p = take(c.request);
        EXPECT_EQ(p, hs[static_cast<size_t>(c.chosen)]);
        EXPECT_EQ(info(p).size, c.size_after);
        EXPECT_EQ(free_blocks(), c.free_after);
        expect_consistent();
        // Put the heap back in one piece for the next case.
        while (!kept_sizes.empty())
            drop(kept_sizes.back().first);
        EXPECT_EQ(free_blocks(), 1);
    }
}

TEST_F(Mem, FreeMergesNeighboursInAnyOrder) {
    const int order[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto &o : order) {
        SCOPED_TRACE(std::to_string(o[0]) + std::to_string(o[1]) + std::to_string(o[2]));
        void *abc[3] = {take(40), take(80), take(120)};
        take(4);
        fill_tail();
        int32_t before = stats().free_heap;
        for (int i : o)
            drop(abc[i]);
        EXPECT_EQ(free_blocks(), 1);
        bool found = false;
        for (const auto &b : blocks())
            if (!b.used) {
                EXPECT_EQ(b.size, 40 + 80 + 120 + 88);
                found = true;
            }
        EXPECT_TRUE(found);
        EXPECT_EQ(stats().free_heap, before + 40 + 80 + 120 + 88);
        expect_consistent();
        while (!kept_sizes.empty())
            drop(kept_sizes.back().first);
    }
}

TEST_F(Mem, GrowthAddsOneChunkSizedByTheRequest) {
    const struct {
        int request;
        int chunk;
    } cases[] = {{5000, 1048620}, {1048575, 1048620}, {1048576, 1048620}, {2000000, 2000044}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        hl_mem_shutdown(); // a fresh 4096-byte heap for each case
        ASSERT_EQ(hl_mem_init(&mem_config), 1);
        int32_t chunks = stats().chunks;
        hl_error_code = -1;
        void *p = hl_mem_malloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(hl_error_code, HL_MEM_ERR_GROW);
        EXPECT_EQ(stats().chunks, chunks + 1);
        int64_t chunk_bytes = 0;
        for (const auto &b : blocks())
            if (b.chunk == chunks)
                chunk_bytes += b.size + HL_MEM_BLOCK_HEADER_BYTES;
        EXPECT_EQ(chunk_bytes, c.chunk);
        memset(p, 0xA5, static_cast<size_t>(c.request)); // the room is really there
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        hl_mem_free(p);
        expect_consistent();
    }
}

TEST_F(Mem, CountersFollowRecordsNodesAndNames) {
    HL_MEM_STATS s0 = stats();
    // A tracked allocation counts its size, its 12-byte record and the record list's node.
    char *p = static_cast<char *>(hl_mem_malloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 124);
    EXPECT_EQ(stats().count, s0.count + 1);
    auto *z = static_cast<unsigned char *>(hl_mem_calloc(10, 10));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(z[i], 0);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 248);
    ASSERT_EQ(hl_mem_name(p, "abc"), 1);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 252);
    char *q = static_cast<char *>(hl_mem_realloc(p, 300));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(hl_mem_name_get(q), "abc");
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes + 452);
    EXPECT_EQ(hl_mem_peak_bytes(), s0.current_bytes + 452);
    hl_mem_free(q);
    hl_mem_free(z);
    EXPECT_EQ(hl_mem_used_bytes(), s0.current_bytes);
    EXPECT_EQ(stats().count, s0.count);
    EXPECT_EQ(stats().peak_count, s0.count + 2);
    EXPECT_TRUE(plat_scripted_boxes().empty());
    expect_consistent();
}

TEST_F(Mem, NamesNestPreviousNames) {
    void *p = hl_mem_malloc(8);
    ASSERT_EQ(hl_mem_name(p, "first"), 1);
    ASSERT_EQ(hl_mem_name(p, "second"), 1);
    EXPECT_STREQ(hl_mem_name_get(p), "second (Previously known as first)");
    ASSERT_EQ(hl_mem_name(p, "third"), 1);
    EXPECT_STREQ(hl_mem_name_get(p),
                 "third (Previously known as second (Previously known as first))");
    // Renaming with its own current name reads the old text before it is freed.
    ASSERT_EQ(hl_mem_name(p, hl_mem_name_get(p)), 1);
    EXPECT_EQ(std::string(hl_mem_name_get(p)).find("third"), 0u);

    // clang-format off
    const int line = __LINE__; void *d = HL_MEM_MALLOC_DBG(16);
    // clang-format on
    std::string expected = std::string(" (Allocated or Named in file: ") + __FILE__ +
                           ", on line: " + std::to_string(line) + ")";
    EXPECT_STREQ(hl_mem_name_get(d), expected.c_str());
    std::string long_file(400, 'f'); // longer than the 256-byte name buffer
    ASSERT_EQ(hl_mem_name_file_line(d, "big", long_file.c_str(), 7), 1);
    EXPECT_NE(std::string(hl_mem_name_get(d)).find(long_file + ", on line: 7)"), std::string::npos);

    int local;
    EXPECT_EQ(hl_mem_name(&local, "x"), 0);
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_NAME_FOREIGN);
    EXPECT_STREQ(hl_error_text, "Name: x");
    EXPECT_EQ(hl_mem_name(nullptr, "x"), 0);
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_NAME_NULL);
    EXPECT_EQ(hl_mem_name(p, nullptr), 0);
    EXPECT_EQ(hl_mem_name_get(&local), nullptr);
    hl_mem_free(p);
    hl_mem_free(d);
}

TEST_F(Mem, RenamingFreesTheOldNameBeforeTheNewOneIsMade) {
    void *p = hl_mem_malloc(8);
    ASSERT_EQ(hl_mem_name(p, "first"), 1);
    HL_MEM_STATS s0 = stats();
    ASSERT_EQ(s0.peak_bytes, s0.current_bytes);
    ASSERT_EQ(s0.peak_used_heap, s0.used_heap);
    ASSERT_EQ(hl_mem_name(p, "second"), 1);
    // "first" (6 bytes, an 8-byte block) goes back to the heap before the 35 bytes of
    // "second (Previously known as first)" are taken, so neither peak counts both names.
    HL_MEM_STATS s1 = stats();
    EXPECT_EQ(s1.current_bytes, s0.current_bytes - 6 + 35);
    EXPECT_EQ(s1.peak_bytes, s1.current_bytes);
    EXPECT_EQ(s1.used_heap, s0.used_heap - 8 + 36);
    EXPECT_EQ(s1.peak_used_heap, s1.used_heap);
    hl_mem_free(p);
}

TEST_F(Mem, BadPointersAreRefusedWithoutTouchingCounters) {
    char *p = static_cast<char *>(hl_mem_malloc(64));
    memset(p, 0, 64);
    char *gone = static_cast<char *>(hl_mem_malloc(32));
    hl_mem_free(gone);
    int local = 0;
    void *system = malloc(32);
    const struct {
        const char *what;
        void *pointer;
    } cases[] = {
        {"stack pointer", &local},    {"system allocation", system}, {"freed twice", gone},
        {"inside a payload", p + 16}, {"misaligned", p + 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        plat_scripted_boxes_reset();
        HL_MEM_STATS before = stats();
        hl_error_code = -1;
        EXPECT_EQ(hl_mem_free(c.pointer), 0);
        EXPECT_EQ(hl_error_code, HL_MEM_ERR_HEAP);
        HL_MEM_STATS after = stats();
        EXPECT_EQ(after.current_bytes, before.current_bytes);
        EXPECT_EQ(after.count, before.count);
        EXPECT_EQ(after.free_heap, before.free_heap);
        ASSERT_EQ(plat_scripted_boxes().size(), 2u); // the warning, then the call stack
        EXPECT_EQ(plat_scripted_boxes()[0].text, "Warning, did not add with hl_malloc()");
        EXPECT_EQ(plat_scripted_boxes()[0].caption, "Alert");
        // The untracked path refuses the same pointers silently and moves no counter.
        plat_scripted_boxes_reset();
        EXPECT_EQ(hl_mem_free_untracked(c.pointer, 12), 0);
        EXPECT_EQ(stats().current_bytes, before.current_bytes);
        EXPECT_TRUE(plat_scripted_boxes().empty());
        expect_consistent();
    }
    free(system);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_mem_free(nullptr), 1);
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_FREE_NULL);
    EXPECT_TRUE(plat_scripted_boxes().empty()); // silent without the report flag
    hl_mem_free(p);
}

TEST_F(Mem, RefusedSizesAllocateNothing) {
    HL_MEM_STATS before = stats();
    EXPECT_EQ(hl_mem_malloc(-1), nullptr);
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_MALLOC);
    EXPECT_EQ(hl_mem_malloc(INT32_MAX), nullptr);
    EXPECT_EQ(hl_mem_malloc(INT32_MAX - 50), nullptr);
    EXPECT_EQ(hl_mem_malloc(INT32_MAX - 200), nullptr); // fits no 32-bit heap
    const int32_t calloc_cases[][2] = {{-1, 4}, {4, -1}, {65536, 65536}, {46341, 46341}};
    for (const auto &c : calloc_cases) {
        EXPECT_EQ(hl_mem_calloc(c[0], c[1]), nullptr);
        EXPECT_EQ(hl_error_code, HL_MEM_ERR_CALLOC);
    }
    HL_MEM_STATS after = stats();
    EXPECT_EQ(after.current_bytes, before.current_bytes);
    EXPECT_EQ(after.count, before.count);
    EXPECT_EQ(after.chunks, before.chunks);
    expect_consistent();
}

TEST_F(Mem, ReallocGrowsInPlaceShrinksAndMoves) {
    // Two free 12-byte holes take the record and its list node, so the payload lands in front
    // of the free tail.
    std::vector<void *> hs = holes({12, 12});
    drop(kept_sizes.back().first); // free the tail again
    char *p = static_cast<char *>(hl_mem_malloc(64));
    EXPECT_EQ(info(hs[0]).used, 1);
    EXPECT_EQ(info(hs[1]).used, 1);
    for (int i = 0; i < 64; i++)
        p[i] = static_cast<char>(i);
    EXPECT_EQ(hl_mem_realloc(p, 400), p);
    EXPECT_EQ(info(p).size, 400);
    EXPECT_EQ(hl_mem_realloc(p, 400), p);
    EXPECT_EQ(hl_mem_realloc(p, 100), p);
    EXPECT_EQ(info(p).size, 100);
    EXPECT_EQ(p[63], 63);
    expect_consistent();
    // With a used block behind it the payload moves and keeps its bytes.
    void *wall = hl_mem_malloc(4);
    (void)wall;
    void *q = hl_mem_realloc(p, 3000);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(static_cast<char *>(q)[i], i);
    EXPECT_EQ(hl_mem_realloc(nullptr, 8) != nullptr, true);
    expect_consistent();
}

TEST_F(Mem, FailedReallocKeepsTheBlockAndItsRecord) {
    char *p = static_cast<char *>(hl_mem_malloc(64));
    memset(p, 'x', 64);
    hl_mem_name(p, "kept");
    HL_MEM_STATS before = stats();
    EXPECT_EQ(hl_mem_realloc(p, INT32_MAX), nullptr);
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_REALLOC);
    EXPECT_EQ(hl_mem_realloc(p, -5), nullptr);
    HL_MEM_STATS after = stats();
    EXPECT_EQ(after.current_bytes, before.current_bytes);
    EXPECT_EQ(after.count, before.count);
    EXPECT_STREQ(hl_mem_name_get(p), "kept");
    EXPECT_EQ(p[63], 'x');
    plat_scripted_boxes_reset();
    hl_mem_free(p);
    EXPECT_TRUE(plat_scripted_boxes().empty()); // its record was still there
    int local;
    void *fresh = hl_mem_realloc(&local, 16); // not ours: error 4 and a new block
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_REALLOC_FOREIGN);
    ASSERT_NE(fresh, nullptr);
    hl_mem_free(fresh);
}

TEST_F(Mem, AlignmentStack) {
    hl_mem_align_push(64);
    void *a = hl_mem_malloc(10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    hl_mem_align_push(256);
    void *b = hl_mem_malloc(10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
    void *b2 = hl_mem_realloc(b, 5000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b2) % 256, 0u);
    hl_mem_align_pop();
    hl_mem_align_pop();
    hl_error_code = -1;
    hl_mem_align_pop();
    EXPECT_EQ(hl_error_code, HL_MEM_ERR_ALIGN_POP);
    plat_scripted_boxes_reset();
    hl_mem_free(a);
    hl_mem_free(b2);
    EXPECT_TRUE(plat_scripted_boxes().empty());
    for (int i = 0; i < 25; i++) // the stack grows by 10 entries at a time
        hl_mem_align_push(32);
    void *c = hl_mem_malloc(3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 32, 0u);
    hl_mem_free(c);
}

TEST_F(Mem, HeapCheckFindsADamagedHeader) {
    void *p = take(16);
    EXPECT_EQ(hl_mem_check(), 2);
    EXPECT_EQ(hl_mem_heap_check(nullptr), 1);
    // The real header ends at the payload and starts with its magic.
    auto *magic = static_cast<unsigned char *>(p) - 80;
    unsigned char saved[4];
    memcpy(saved, magic, 4);
    memset(magic, 0, 4);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_mem_check(), 0);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].caption, "hl_mem_heap_check error");
    memcpy(magic, saved, 4);
    EXPECT_EQ(hl_mem_check(), 2);
}

TEST_F(Mem, HeapCheckWalksEveryBlockListBeforeTheFreeLists) {
    take(16);
    void *second = take(5000); // the only block of a second chunk, used
    HL_MEM_BLOCK_INFO tail{};
    for (const auto &b : blocks())
        if (b.chunk == 0 && !b.used)
            tail = b;
    ASSERT_NE(tail.payload, nullptr);
    // The first chunk's free list leads out of the heap (the link sits 56 bytes into the
    // 80-byte real header), and the second chunk holds a block with a bad magic.
    auto *link = static_cast<unsigned char *>(const_cast<void *>(tail.payload)) - 80 + 56;
    auto *magic = static_cast<unsigned char *>(second) - 80;
    unsigned char saved_link[8], saved_magic[4];
    memcpy(saved_link, link, 8);
    memcpy(saved_magic, magic, 4);
    const uintptr_t outside = 0x10;
    memcpy(link, &outside, 8);
    memset(magic, 0, 4);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_mem_check(), 0);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].caption, "hl_mem_heap_check error");
    memcpy(magic, saved_magic, 4);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_mem_check(), 0);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].caption, "hl_mem_heap_check free error");
    memcpy(link, saved_link, 8);
    EXPECT_EQ(hl_mem_check(), 2);
}

TEST_F(Mem, NameDumpListsRecords) {
    void *a = hl_mem_malloc(10);
    hl_mem_name(a, "alpha");
    void *b = hl_mem_malloc(20);
    ASSERT_EQ(hl_mem_name_dump("dump.txt"), 1);
    std::string text = velmo_read_file(velmo_test_work() + "/dump.txt");
    EXPECT_NE(text.find("*** hl_mem_name_dump() begin ***"), std::string::npos);
    EXPECT_NE(text.find("Size =         10, Name = alpha"), std::string::npos);
    EXPECT_NE(text.find("Size =         20, Name = (null)"), std::string::npos);
    EXPECT_NE(text.find("Total RAM allocated: 286"), std::string::npos); // + name buffer
    EXPECT_NE(text.find("*** hl_mem_name_dump() end ***"), std::string::npos);
    plat_scripted_boxes_reset();
    EXPECT_EQ(hl_mem_name_dump("no_such_dir\\x\\dump.txt"), 0);
    ASSERT_FALSE(plat_scripted_boxes().empty());
    EXPECT_EQ(plat_scripted_boxes()[0].text,
              "Error opening no_such_dir\\x\\dump.txt in hl_mem_name_dump");
    EXPECT_TRUE(plat_scripted_boxes()[0].caption_null);
    hl_mem_free(a);
    hl_mem_free(b);
}

TEST_F(Mem, BalancedShutdownEndsAtZeroAndLateFreesAreIgnored) {
    void *a = hl_mem_malloc(5000); // grows a second chunk
    HL_LIST *list = nullptr;
    ASSERT_EQ(hl_list_create(&list), 1);
    hl_list_append(list, a);
    hl_list_destroy(list);
    hl_mem_free(a);
    void *late = hl_mem_malloc_untracked(12, 24);
    hl_mem_free_untracked(late, 12);
    void *kept = hl_mem_malloc(40); // freed only after shutdown
    hl_mem_free(kept);
    void *stale = hl_mem_malloc(40);
    started = false;
    hl_mem_free(stale);
    ASSERT_EQ(hl_mem_shutdown(), 1);
    HL_MEM_STATS s = stats();
    EXPECT_EQ(s.used_heap - HL_MEM_BLOCK_HEADER_BYTES * s.chunks, 0); // "UsedHeap"
    EXPECT_EQ(s.current_bytes, 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.chunks, 2);
    // Heap pointers after shutdown never reach the system allocator (the sanitizer would
    // stop the test here otherwise).
    EXPECT_EQ(hl_mem_free(stale), 0);
    EXPECT_EQ(hl_mem_realloc(stale, 80), nullptr);
    // Not started: the system allocator serves the calls.
    void *sys = hl_mem_malloc(16);
    ASSERT_NE(sys, nullptr);
    hl_mem_free(sys);
    EXPECT_EQ(hl_mem_name(sys, "x"), 0);
}

TEST_F(Mem, SystemStatisticsReachTheConfigIni) {
    HL_MODULE_CONFIG string_config{0};
    hl_string_init(&string_config);
    char ini_name[] = "Stats.ini";
    HL_IO_CONFIG io{0, nullptr, ini_name};
    ASSERT_EQ(hl_io_init(&io), 1);
    void *a = hl_mem_malloc(3000);
    void *b = hl_mem_malloc(7000); // a second chunk
    hl_mem_free(a);
    hl_mem_free(b);
    HL_MEM_STATS s = stats();
    hl_io_shutdown();
    started = false;
    ASSERT_EQ(hl_mem_shutdown(), 1);
    std::string ini = velmo_read_file(velmo_test_work() + "/Stats.ini");
    std::string expected =
        "[System]\r\nTotalRAM=" + std::to_string(s.total_ram) +
        "\r\nFreeRAM=" + std::to_string(s.available_ram) +
        "\r\nUsedRAM=" + std::to_string(s.peak_bytes) +
        "\r\nMaxNumberAlloc=" + std::to_string(s.peak_count) +
        "\r\nNumberAlloc=0\r\nTotalSizeHeap=" + std::to_string(4096 + 1048620 - 88) +
        "\r\nMaxUsedHeap=" + std::to_string(s.peak_used_heap) + "\r\nUsedHeap=0\r\n";
    EXPECT_EQ(ini, expected);
    EXPECT_GT(s.total_ram, 0);
}

TEST_F(Mem, LeaksAreReportedAtShutdown) {
    mem_config.report = 1;
    void *p = hl_mem_malloc(10);
    hl_mem_name(p, "leak");
    plat_scripted_boxes_reset();
    started = false;
    EXPECT_EQ(hl_mem_shutdown(), 0);
    const auto &boxes = plat_scripted_boxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Pointer not freed before exit! Name: 'leak' Size: '10'");
    EXPECT_EQ(boxes[0].caption, "Memory Info");
    bool alert = false;
    for (const auto &b : boxes)
        alert |= b.text == "Memory not all freed: 27 bytes left"; // 10 + record + name
    EXPECT_TRUE(alert);
}

TEST(MemInit, AFailedFirstChunkShowsTheBox) {
    plat_scripted_boxes_reset();
    HL_MODULE_CONFIG config{0};
    hl_error_init(&config);
    hl_list_init(&config);
    HL_MEM_CONFIG mem{0, -8};
    EXPECT_EQ(hl_mem_init(&mem), 0);
    EXPECT_EQ(hl_mem_started(), 0);
    ASSERT_EQ(plat_scripted_boxes().size(), 1u);
    EXPECT_EQ(plat_scripted_boxes()[0].text, "HEAP INIT FAILED");
    EXPECT_TRUE(plat_scripted_boxes()[0].caption_null);
}

uint32_t next_random(uint32_t &state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Random mallocs, callocs, reallocs and frees, some of them aligned: after every step the
// blocks tile each chunk, no two free blocks touch, and every live payload still holds the
// bytes written into it.
TEST_F(Mem, RandomRunKeepsBlocksTiledAndPayloadsIntact) {
    struct Live {
        unsigned char *p;
        int size;
        unsigned char fill;
    };
    for (uint32_t seed : {0xC0FFEEu, 0x1234567u, 0xDEADBEEFu, 0x2545F491u}) {
        SCOPED_TRACE(seed);
        std::vector<Live> live;
        auto check = [&] {
            auto all = blocks();
            for (size_t i = 0; i < all.size(); i++) {
                if (i + 1 < all.size() && all[i + 1].chunk == all[i].chunk) {
                    ASSERT_EQ(all[i + 1].offset, all[i].offset + 44 + all[i].size);
                    ASSERT_FALSE(!all[i].used && !all[i + 1].used) << "adjacent free blocks";
                }
            }
            for (const Live &l : live)
                for (int k = 0; k < l.size; k++)
                    ASSERT_EQ(l.p[k], l.fill);
            expect_consistent();
        };
        for (int step = 0; step < 600; step++) {
            uint32_t r = next_random(seed);
            if (r % 17 == 0)
                hl_mem_align_push(1 << (4 + r % 5));
            else if (r % 19 == 0)
                hl_mem_align_pop();
            if (live.size() < 30 && (r & 3) != 0) {
                int size = static_cast<int>((r >> 8) % 1500);
                auto *p = static_cast<unsigned char *>((r & 64) ? hl_mem_calloc(size, 1)
                                                                : hl_mem_malloc(size));
                ASSERT_NE(p, nullptr);
                auto fill = static_cast<unsigned char>(step);
                memset(p, fill, static_cast<size_t>(size));
                live.push_back({p, size, fill});
            } else if (!live.empty()) {
                size_t k = (r >> 4) % live.size();
                if (r & 32) {
                    int size = static_cast<int>((r >> 12) % 2500);
                    auto *q = static_cast<unsigned char *>(hl_mem_realloc(live[k].p, size));
                    ASSERT_NE(q, nullptr);
                    int kept = std::min(size, live[k].size);
                    for (int i = 0; i < kept; i++)
                        ASSERT_EQ(q[i], live[k].fill);
                    memset(q, live[k].fill, static_cast<size_t>(size));
                    live[k].p = q;
                    live[k].size = size;
                } else {
                    hl_mem_free(live[k].p);
                    live.erase(live.begin() + static_cast<long>(k));
                }
            }
            check();
            if (HasFatalFailure())
                return;
        }
        for (const Live &l : live)
            hl_mem_free(l.p);
        do { // leave the alignment stack empty for the next seed
            hl_error_code = -1;
            hl_mem_align_pop();
        } while (hl_error_code != HL_MEM_ERR_ALIGN_POP);
    }
    EXPECT_TRUE(plat_scripted_boxes().empty());
}

// The block a walk of every free block in chunk and address order chooses for n bytes: an
// exact fit first, else the least excess over a header (so that it splits), else the least
// excess; the first such block on ties. Null when none is large enough.
const void *Mem::best_fit_walk(int32_t n) {
    const void *exact = nullptr, *split = nullptr, *whole = nullptr;
    int32_t split_excess = 0, whole_excess = 0;
    for (const auto &b : blocks()) {
        if (b.used || b.size < n)
            continue;
        int32_t excess = b.size - n;
        if (excess == 0) {
            if (!exact)
                exact = b.payload;
        } else if (excess > HL_MEM_BLOCK_HEADER_BYTES) {
            if (!split || excess < split_excess) {
                split = b.payload;
                split_excess = excess;
            }
        } else if (!whole || excess < whole_excess) {
            whole = b.payload;
            whole_excess = excess;
        }
    }
    return exact ? exact : split ? split : whole;
}

// The block an allocation gets is the one a walk of every free block in chunk and address
// order would choose: an exact fit first, else the least excess over a header (so that it
// splits), else the least excess; the first such block on ties. Checked against that walk on a
// random run of many holes of few sizes, so that ties and exact fits are common.
TEST_F(Mem, BestFitChoosesTheBlockAWalkOfTheFreeBlocksWould) {
    uint32_t seed = 0x9E3779B9u;
    std::vector<std::pair<void *, int>> live;
    for (int step = 0; step < 3000; step++) {
        uint32_t r = next_random(seed);
        if (live.size() < 400 && (r & 3) != 0) {
            static const int sizes[] = {4, 8, 12, 48, 52, 96, 100, 140, 400};
            int n = sizes[(r >> 4) % 9];
            const void *expected = best_fit_walk(n);
            void *p = hl_mem_malloc_untracked(n, static_cast<size_t>(n));
            ASSERT_NE(p, nullptr);
            if (expected) {
                ASSERT_EQ(p, expected) << "step " << step << ", " << n << " bytes";
            }
            live.push_back({p, n});
        } else if (!live.empty()) {
            size_t k = (r >> 8) % live.size();
            hl_mem_free_untracked(live[k].first, live[k].second);
            live.erase(live.begin() + static_cast<long>(k));
        }
    }
    for (auto &l : live)
        hl_mem_free_untracked(l.first, l.second);
    expect_consistent();
}

// Free blocks of a few kilobytes sit on either side of where the heap stops sorting by exact
// size and starts sorting by tree, and requests near there may find their exact fit on one side
// and their split fit on the other; the choice must still be the walk's, across chunks too.
TEST_F(Mem, BestFitAroundFourKilobytesChoosesTheBlockAWalkWould) {
    static const int sizes[] = {8,    52,   4000, 4004, 4040, 4044, 4048, 4052,
                                4056, 4088, 4092, 4096, 4100, 4140, 4144, 9000};
    uint32_t seed = 0x2545F491u;
    std::vector<std::pair<void *, int>> live;
    for (int step = 0; step < 2000; step++) {
        uint32_t r = next_random(seed);
        if (live.size() < 300 && (r & 3) != 0) {
            int n = sizes[(r >> 4) % 16];
            const void *expected = best_fit_walk(n);
            void *p = hl_mem_malloc_untracked(n, static_cast<size_t>(n));
            ASSERT_NE(p, nullptr);
            if (expected) {
                ASSERT_EQ(p, expected) << "step " << step << ", " << n << " bytes";
            }
            live.push_back({p, n});
        } else if (!live.empty()) {
            size_t k = (r >> 8) % live.size();
            hl_mem_free_untracked(live[k].first, live[k].second);
            live.erase(live.begin() + static_cast<long>(k));
        }
    }
    EXPECT_GT(stats().chunks, 1);
    for (auto &l : live)
        hl_mem_free_untracked(l.first, l.second);
    expect_consistent();
}

TEST_F(Mem, TwoThreadsAllocateAndFreeAtOnce) {
    HL_MEM_STATS before = stats();
    auto work = [](uint32_t seed) {
        std::vector<void *> live;
        for (int i = 0; i < 3000; i++) {
            uint32_t r = next_random(seed);
            if (live.size() < 40 && (r & 3) != 0) {
                int size = static_cast<int>(r >> 20) % 3000 + 1;
                void *p = (r & 4) ? hl_mem_malloc(size) : hl_mem_calloc(1, size);
                ASSERT_NE(p, nullptr);
                memset(p, static_cast<int>(r & 0xFF), static_cast<size_t>(size));
                live.push_back(p);
            } else if (!live.empty()) {
                size_t k = r % live.size();
                if (r & 8) {
                    void *q = hl_mem_realloc(live[k], static_cast<int>(r >> 22) + 1);
                    ASSERT_NE(q, nullptr);
                    live[k] = q;
                } else {
                    hl_mem_free(live[k]);
                    live.erase(live.begin() + static_cast<long>(k));
                }
            }
        }
        for (void *p : live)
            hl_mem_free(p);
    };
    std::thread a(work, 0x12345u), b(work, 0x9E3779B9u);
    a.join();
    b.join();
    HL_MEM_STATS after = stats();
    EXPECT_EQ(after.current_bytes, before.current_bytes);
    EXPECT_EQ(after.count, before.count);
    EXPECT_TRUE(plat_scripted_boxes().empty());
    expect_consistent();
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer a payload's room past the bytes asked for, free blocks and the front
// of a header are unreadable, so an overrun inside the heap is reported as one outside it is.
TEST(MemPoisonDeathTest, OverrunsAndUseAfterFreeInsideTheHeapAreReported) {
    auto start = [] {
        static HL_MODULE_CONFIG quiet{0};
        static HL_MEM_CONFIG mem{0, 1 << 20};
        hl_error_init(&quiet);
        hl_list_init(&quiet);
        hl_mem_init(&mem);
    };
    EXPECT_DEATH(
        {
            start();
            auto *p = static_cast<volatile char *>(hl_mem_malloc(10));
            p[9] = 1; // the last byte asked for is the caller's
            (void)p[10];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            start();
            auto *p = static_cast<volatile char *>(hl_mem_malloc(64));
            hl_mem_free(const_cast<char *>(p));
            (void)p[0];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            start();
            auto *p = static_cast<volatile char *>(hl_mem_malloc(64));
            (void)p[-150]; // in front of the header record, inside its counted bytes
        },
        "use-after-poison");
}
#endif

} // namespace
