// The central message box.
//
// Every box of the program passes here. It is logged to Warning.txt when the display asks for
// it, shown only on the window thread and never while this thread holds a core lock: a box
// raised on the timer thread, or inside the memory module's lock, waits in a small queue until
// the window thread can show it. What the box needs of the display and input (full-screen
// state, active words, topmost, input activation) comes through a hook record that those
// modules fill in once they exist; the defaults describe a plain window and work at start-up.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "hl_error.h"
#include "hl_error_internal.h"
#include "hl_io.h"
#include "hl_mem.h"
#include "plat_sys.h"

namespace {

struct QueuedBox {
    char text[HL_ERROR_TEXT_SIZE];
    char caption[HL_ERROR_NOTE_SIZE];
    bool caption_null;
    int32_t type;
};

std::mutex g_hook_lock;
HL_ERROR_BOX_HOOKS g_hooks;

// Boxes of other threads, shown when the window thread asks for them, and boxes that the
// window thread itself raised under a core lock, shown as soon as it lets go of the lock.
struct BoxQueue {
    QueuedBox boxes[HL_ERROR_BOX_QUEUE_SIZE];
    int32_t count;
};
std::mutex g_queue_lock;
BoxQueue g_queue;
BoxQueue g_deferred;

std::mutex g_log_lock;

std::atomic<std::thread::id> g_window_thread{std::this_thread::get_id()};
thread_local int t_core_locks;
thread_local bool t_in_box;

int32_t word(const int32_t *p) {
    return p ? *p : 0;
}

HL_ERROR_BOX_HOOKS hooks_copy() {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    return g_hooks;
}

// Warning.txt's path as the window thread last worked it out. The file module's prefix rule
// may look into the archive, which only the window thread does, so the timer thread logs to
// the remembered path.
std::mutex g_path_lock;
char g_path_cache[HL_IO_PATH_MAX];

bool on_window_thread();

bool refresh_path_cache(char *out, size_t size) {
    if (!hl_error_warning_path(out, size))
        return false;
    std::lock_guard<std::mutex> guard(g_path_lock);
    snprintf(g_path_cache, sizeof g_path_cache, "%s", out);
    return true;
}

bool log_path(char *out, size_t size) {
    if (on_window_thread())
        return refresh_path_cache(out, size);
    {
        std::lock_guard<std::mutex> guard(g_path_lock);
        if (g_path_cache[0]) {
            snprintf(out, size, "%s", g_path_cache);
            return true;
        }
    }
    return hl_error_warning_path(out, size) != 0;
}

void log_line(const char *text, const char *caption) {
    char path[HL_IO_PATH_MAX];
    if (!log_path(path, sizeof path))
        return;
    FILE *f = hl_io_std_fopen(path, "a+t");
    if (!f)
        return;
    // Only the standard library runs under this lock: the open above may call other modules.
    std::lock_guard<std::mutex> guard(g_log_lock);
    fprintf(f, "%s: %s\r\n", caption ? caption : "Error", text ? text : "");
    fflush(f);
    fclose(f);
}

void enqueue(BoxQueue &queue, const char *text, const char *caption, int32_t type) {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    if (queue.count >= HL_ERROR_BOX_QUEUE_SIZE)
        return; // a flood: keep the oldest ones
    QueuedBox &box = queue.boxes[queue.count++];
    snprintf(box.text, sizeof box.text, "%s", text ? text : "");
    snprintf(box.caption, sizeof box.caption, "%s", caption ? caption : "");
    box.caption_null = caption == nullptr;
    box.type = type;
}

bool on_window_thread() {
    return std::this_thread::get_id() == g_window_thread.load();
}

// Steps 4-9: leave full screen and the active state around the box, then restore them.
int32_t show_now(const HL_ERROR_BOX_HOOKS &h, const char *text, const char *caption, int32_t type) {
    // Boxes raised by the hooks while this one is open wait for the next release of a core
    // lock or call of hl_error_message_box_show_queued instead of stacking up.
    bool outer = !t_in_box;
    t_in_box = true;
    bool left_fullscreen = false;
    if (word(h.fullscreen) && word(h.ready) && h.fullscreen_toggle) {
        h.fullscreen_toggle();
        left_fullscreen = true;
    }
    bool was_active = false;
    if (word(h.window_active)) {
        *h.window_active = 0;
        if (h.game_active)
            *h.game_active = 0;
        was_active = true;
    }
    if (h.front_topmost)
        h.front_topmost(0);
    if (h.input_activate)
        h.input_activate(0);
    uint32_t flags = static_cast<uint32_t>(type) | HL_MB_FORCED;
    int result = h.box ? h.box(text, caption, flags) : plat_message_box(text, caption, flags);
    if (h.input_activate)
        h.input_activate(1);
    if (h.front_topmost)
        h.front_topmost(1);
    if (was_active) {
        *h.window_active = 1;
        if (h.game_active)
            *h.game_active = 1;
    }
    if (left_fullscreen)
        h.fullscreen_toggle();
    if (outer)
        t_in_box = false;
    return result;
}

// Shows the boxes of one queue in order, on the window thread outside every core lock.
int32_t show_from(BoxQueue &queue) {
    if (!on_window_thread() || t_core_locks > 0 || t_in_box)
        return 0;
    int32_t shown = 0;
    for (;;) {
        QueuedBox box;
        {
            std::lock_guard<std::mutex> guard(g_queue_lock);
            if (queue.count == 0)
                break;
            box = queue.boxes[0];
            memmove(&queue.boxes[0], &queue.boxes[1], sizeof(QueuedBox) * (queue.count - 1));
            queue.count--;
        }
        show_now(hooks_copy(), box.text, box.caption_null ? nullptr : box.caption, box.type);
        shown++;
    }
    return shown;
}

} // namespace

int hl_error_warning_path(char *out, size_t size) {
    char folder[HL_IO_PATH_MAX];
    folder[0] = 0;
    if (hl_io_prefix_get("Warning.txt", folder, sizeof folder) != 1)
        folder[0] = 0;
    size_t n = strlen(folder);
    const char *sep = (n && folder[n - 1] != '\\' && folder[n - 1] != '/') ? "\\" : "";
    int written = snprintf(out, size, "%s%sWarning.txt", folder, sep);
    return written > 0 && static_cast<size_t>(written) < size;
}

void hl_error_box_hooks_set(const HL_ERROR_BOX_HOOKS *hooks) {
    {
        std::lock_guard<std::mutex> guard(g_hook_lock);
        if (hooks)
            g_hooks = *hooks;
        else
            g_hooks = HL_ERROR_BOX_HOOKS{};
    }
    // The display sets its hooks once the per-user folder is known: log there from now on.
    if (on_window_thread()) {
        char path[HL_IO_PATH_MAX];
        refresh_path_cache(path, sizeof path);
    }
}

void hl_error_box_hooks_get(HL_ERROR_BOX_HOOKS *out) {
    if (out)
        *out = hooks_copy();
}

void hl_error_window_thread_set(void) {
    g_window_thread.store(std::this_thread::get_id());
    char path[HL_IO_PATH_MAX];
    refresh_path_cache(path, sizeof path);
}

void hl_error_lock_enter(void) {
    t_core_locks++;
}

void hl_error_lock_leave(void) {
    if (t_core_locks > 0 && --t_core_locks == 0 && on_window_thread())
        show_from(g_deferred);
}

int32_t hl_error_message_box(const char *text, const char *caption, int32_t type) {
    HL_ERROR_BOX_HOOKS h = hooks_copy();
    bool hardware_fullscreen = word(h.active_3d) && word(h.hardware_3d) && word(h.fullscreen);
    bool skip = word(h.skip_message_box) != 0;
    bool logged = hardware_fullscreen || skip || word(h.config_log);
    if (logged)
        log_line(text, caption);
    if (hardware_fullscreen || skip)
        return 1;
    if (!on_window_thread()) {
        // Nobody may be looking at the timer thread's boxes for a while: keep a trace.
        if (!logged)
            log_line(text, caption);
        enqueue(g_queue, text, caption, type);
        return 1;
    }
    if (t_core_locks > 0 || t_in_box) {
        enqueue(g_deferred, text, caption, type);
        return 1;
    }
    return show_now(h, text ? text : "", caption, type);
}

int32_t hl_error_message_box_show_queued(void) {
    return show_from(g_deferred) + show_from(g_queue);
}

int32_t hl_error_message_box_queued(void) {
    std::lock_guard<std::mutex> guard(g_queue_lock);
    return g_queue.count + g_deferred.count;
}

int32_t hl_error_message_box_dbg(const char *file, int32_t line, const char *text,
                                 const char *caption, int32_t type) {
    if (!file)
        file = "";
    if (!text)
        text = "";
    // The prefixed text lives in a buffer of the memory module only while the box is up, so
    // it never shows up as a leak at shutdown nor outlives a restart of the memory module.
    char *message = nullptr;
    if (hl_mem_started()) {
        size_t needed = strlen(file) + strlen(text) + 32;
        if (needed < HL_MEM_NAME_BUFFER_BYTES)
            needed = HL_MEM_NAME_BUFFER_BYTES;
        if (needed <= 0x7FFFFFFF)
            message = static_cast<char *>(hl_mem_malloc(static_cast<int32_t>(needed)));
        if (message)
            snprintf(message, needed, "File %s, line %ld\n%s", file, static_cast<long>(line), text);
    }
    int32_t result = hl_error_message_box(message ? message : text, caption, type);
    if (message)
        hl_mem_free(message);
    return result;
}
