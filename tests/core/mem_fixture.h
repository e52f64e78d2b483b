// Starts the error, list and memory modules the way the game does, with a small first chunk
// so that heap layouts are easy to arrange.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "hl_error.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "plat_scripted.h"

class MemFixture : public ::testing::Test {
  protected:
    HL_MODULE_CONFIG error_config{0};
    HL_MODULE_CONFIG list_config{0};
    HL_MEM_CONFIG mem_config{0, 4096};
    bool started = false;

    void SetUp() override {
        plat_scripted_boxes_reset();
        hl_error_box_hooks_set(nullptr);
        hl_error_report_all = 0;
        hl_error_init(&error_config);
        hl_list_init(&list_config);
        ASSERT_EQ(hl_mem_init(&mem_config), 1);
        started = true;
    }
    void TearDown() override {
        if (started)
            hl_mem_shutdown();
        hl_error_message_box_show_queued();
    }

    static HL_MEM_STATS stats() {
        HL_MEM_STATS s;
        hl_mem_stats_get(&s);
        return s;
    }
    static std::vector<HL_MEM_BLOCK_INFO> blocks() {
        std::vector<HL_MEM_BLOCK_INFO> out(static_cast<size_t>(hl_mem_blocks(nullptr, 0)));
        hl_mem_blocks(out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    static int32_t free_blocks() {
        int32_t n = 0;
        for (const auto &b : blocks())
            n += b.used ? 0 : 1;
        return n;
    }
};
