// Control of the scripted backend, which tests link in place of the SDL one: boxes are
// recorded instead of shown, and the answer is set by the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PlatBoxRecord {
    std::string text;
    std::string caption; // "" when the caller passed null
    bool caption_null;
    uint32_t type;
};

// Forgets every recorded box and sets the answer back to PLAT_IDOK.
void plat_scripted_boxes_reset(void);
const std::vector<PlatBoxRecord> &plat_scripted_boxes(void);
void plat_scripted_box_answer(int answer);
