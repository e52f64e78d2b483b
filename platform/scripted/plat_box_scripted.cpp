/*
 * Answers message boxes at once without showing them: each call is appended to a list the test
 * reads, and gets the preset answer, OK until changed.
 */
#include "plat_scripted.h"
#include "plat_sys.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::vector<PlatBoxRecord> g_boxes;
int g_answer = PLAT_IDOK;
} // namespace

void plat_scripted_boxes_reset(void) {
    std::lock_guard<std::mutex> g(g_lock);
    g_boxes.clear();
    g_answer = PLAT_IDOK;
}

const std::vector<PlatBoxRecord> &plat_scripted_boxes(void) {
    return g_boxes;
}

void plat_scripted_box_answer(int answer) {
    std::lock_guard<std::mutex> g(g_lock);
    g_answer = answer;
}

int plat_message_box(const char *text, const char *caption, uint32_t type) {
    std::lock_guard<std::mutex> g(g_lock);
    // The flag keeps a null caption distinct from an empty one.
    g_boxes.push_back({text ? text : "", caption ? caption : "", caption == nullptr, type});
    return g_answer;
}
