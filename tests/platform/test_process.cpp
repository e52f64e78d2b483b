// One instance per user between two processes, and the emergency exit.
#include "plat_scripted.h"
#include "plat_sys.h"
#include "plat_time.h"
#include "plat_window.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Both processes share this string. It names the lock and the listener, and it is the first field
// of the window description, which is how plat_find_window(kName) finds the child's window from
// the parent.
const char *kName = "Velmo Instance Test";
int g_report = -1; // the child's pipe to the parent

// Runs in the child and turns messages into bytes on the pipe, so the order of the letters is the
// order of dispatch. It never destroys the window itself: leaving the loop after a close relies on
// plat_def_window_proc getting from close to destroy.
plat_lresult first_instance_proc(plat_window_t w, uint32_t m, plat_wparam wp, plat_lparam lp) {
    if (m == PLAT_WM_CLOSE && write(g_report, "C", 1) < 0)
        _exit(20);
    if (m == PLAT_WM_SYSCOMMAND && wp == PLAT_SC_RESTORE && write(g_report, "R", 1) < 0)
        _exit(20);
    if (m == PLAT_WM_DESTROY)
        plat_post_quit(0);
    return plat_def_window_proc(w, m, wp, lp);
}

// The first instance: holds the lock, listens, minimised, and runs its loop until WM_QUIT.
[[noreturn]] void run_first_instance(int report) {
    // Stored before the window exists, because the window procedure writes to it.
    g_report = report;
    plat_scripted_reset();
    plat_init();
    if (!plat_instance_lock(kName))
        _exit(10);
    PlatWindowDesc d{kName, "first", PLAT_WS_CAPTION, 0, 0, 640, 480, first_instance_proc, 0};
    plat_window_t w = plat_window_create(&d);
    plat_window_show(w);
    // Minimised before the listener starts, so the parent's restore request has something to undo.
    plat_window_minimize(w);
    if (!plat_instance_listen(kName, w))
        _exit(11);
    // The unsigned difference stays right when the counter wraps: start 0xFFFFFFF0 and now 0x10
    // give 32. After 15 seconds the child gives up, so a failed parent leaves no process behind.
    uint32_t start = plat_tick_count();
    for (;;) {
        if (plat_tick_count() - start > 15000)
            _exit(12);
        plat_wait_message(50);
        PlatMsg m;
        while (plat_peek_message(&m, 1)) {
            // Checked before dispatch. _exit skips the exit handlers and stdio buffers the child
            // copied from the parent's test run.
            if (m.message == PLAT_WM_QUIT) {
                plat_instance_release();
                _exit(0);
            }
            plat_dispatch_message(&m);
        }
    }
}

// Ends at end of file, which comes only once every write end is closed, so a caller must close its
// own copy first. A read error also ends it, with what arrived so far.
std::string read_all(int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, size_t(n));
    return s;
}

TEST(Instance, SecondStartFindsTheFirstBringsItBackAndStopsIt) {
    plat_scripted_reset();
    int p[2];
    ASSERT_EQ(0, pipe(p));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(p[0]);
        // Does not return, so the child never reaches the parent's assertions below.
        run_first_instance(p[1]);
    }
    close(p[1]);
    // Gives the child up to 500 * 10 ms, about 5 seconds, to take the lock and listen.
    for (int i = 0; i < 500 && !plat_instance_running(kName); i++)
        plat_sleep(10);
    ASSERT_EQ(1, plat_instance_running(kName));

    // The second start: the lock is taken, the window is found in the other process.
    EXPECT_EQ(0, plat_instance_lock(kName));
    plat_window_t other = plat_find_window(kName);
    ASSERT_NE(0u, other);
    EXPECT_EQ(1, plat_window_exists(other));
    // Restore is posted before close; the "RC" expected below depends on this order.
    EXPECT_EQ(1, plat_post_message(other, PLAT_WM_SYSCOMMAND, PLAT_SC_RESTORE, 0));
    EXPECT_EQ(1, plat_post_message(other, PLAT_WM_CLOSE, 0, 0)) << "\"-stop\"";
    // As the display waits: the window is gone within a few seconds.
    int waited = 0;
    while (plat_window_exists(other) && waited < 11000) {
        plat_sleep(20);
        waited += 20;
    }
    EXPECT_EQ(0, plat_window_exists(other));
    int status = 0;
    // Waiting before reading cannot block the child, since its two bytes fit in the pipe's buffer.
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("RC", read_all(p[0])) << "restored from minimised, then closed";
    close(p[0]);

    // With the first instance gone the lock is free again.
    EXPECT_EQ(1, plat_instance_lock(kName));
    // This process now holds the lock but has no listener, and the lock alone does not count as
    // running.
    EXPECT_EQ(0, plat_instance_running(kName));
    EXPECT_EQ(0, plat_instance_send(kName, "-stop")) << "nobody to receive it";
    plat_instance_release();
}

TEST(Instance, ActivateBringsAWindowThatIsNotMinimisedToTheFront) {
    plat_scripted_reset();
    plat_init();
    ASSERT_EQ(1, plat_instance_lock("Velmo Raise Test"));
    PlatWindowDesc d{"Velmo Raise Test", "t", PLAT_WS_CAPTION, 0, 0, 64, 64, nullptr, 0};
    plat_window_t a = plat_window_create(&d);
    plat_window_t b = plat_window_create(&d);
    plat_window_show(a);
    plat_window_show(b); // b is in front
    // One process plays both sides here: it listens for window a, which is behind b, and sends to
    // itself. The queue must therefore be emptied below before the front window is checked.
    ASSERT_EQ(1, plat_instance_listen("Velmo Raise Test", a));
    ASSERT_EQ(1, plat_instance_send("Velmo Raise Test", "activate"));
    PlatMsg m;
    while (plat_peek_message(&m, 1))
        plat_dispatch_message(&m);
    EXPECT_EQ(a, plat_foreground_window());
    EXPECT_EQ(1, plat_instance_send("Velmo Raise Test", "nonsense")) << "ignored, not fatal";
    // Once the window is gone a second start finds no window, as with a closed one.
    plat_window_destroy(a);
    EXPECT_EQ(0, plat_instance_running("Velmo Raise Test"));
    EXPECT_EQ(1, plat_instance_lock("Velmo Raise Test")) << "this process keeps its lock";
    plat_scripted_reset();
}

std::atomic<int> g_fd{-1};
std::atomic<int> g_ticks{0};
// The byte goes out before the count rises, so a count of 3 means at least three T are already in
// the pipe.
void tick(uint32_t, void *) {
    if (write(g_fd, "T", 1) < 0)
        _exit(30);
    g_ticks++;
}
// The two letters bracket the pause. With a period of 2 ms a live timer would put T between them,
// and the output would no longer end in "Aa".
void close_audio() {
    if (write(g_fd, "A", 1) < 0)
        _exit(31);
    plat_sleep(30); // a timer still running would tick meanwhile
    if (write(g_fd, "a", 1) < 0)
        _exit(31);
}

// Returns the child's exit code, or -1 if the pipe fails or the child did not exit normally. The
// output is read to its end before the child is reaped.
int exit_child(int status, std::string *out) {
    int p[2];
    if (pipe(p) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        g_fd = p[1];
        plat_scripted_reset();
        plat_init();
        plat_set_audio_close_hook(close_audio);
        plat_timer_start(2, tick, nullptr);
        for (int i = 0; i < 2000 && g_ticks < 3; i++)
            plat_sleep(1);
        plat_emergency_exit(status);
    }
    close(p[1]);
    *out = read_all(p[0]);
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(EmergencyExit, StopsTheTimerClosesAudioAndFails) {
    std::string out;
    EXPECT_EQ(1, exit_child(0, &out)) << "a fatal exit is never a success";
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ('T', out[0]);
    EXPECT_EQ("Aa", out.substr(out.size() - 2)) << "no tick once the audio closes: " << out;
    // A status other than 0 passes through unchanged; only 0 is turned into 1.
    EXPECT_EQ(7, exit_child(7, &out));
}
} // namespace

namespace {
// The abstract socket of this process's listener, as the system lists it.
std::string listener_name(const char *part) {
    std::string all;
    FILE *f = fopen("/proc/net/unix", "r");
    if (!f)
        return "";
    char line[512];
    std::string found;
    while (fgets(line, sizeof line, f)) {
        // The list shows an abstract name with a leading @ in place of its zero byte. The @ is
        // dropped here, and the caller puts the zero byte back. If several lines match, the last
        // one wins.
        const char *at = strstr(line, "@velmo.");
        if (at && strstr(at, part)) {
            found = at + 1;
            while (!found.empty() && (found.back() == '\n' || found.back() == ' '))
                found.pop_back();
        }
    }
    fclose(f);
    return found;
}

TEST(Instance, AnotherUserCannotStopTheGame) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    plat_scripted_reset();
    plat_init();
    ASSERT_EQ(1, plat_instance_lock("Velmo Other User"));
    PlatWindowDesc d{"Velmo Other User", "t", PLAT_WS_CAPTION, 0, 0, 64, 64, nullptr, 0};
    plat_window_t w = plat_window_create(&d);
    ASSERT_EQ(1, plat_instance_listen("Velmo Other User", w));
    std::string name = listener_name("Velmo_Other_User");
    ASSERT_FALSE(name.empty());

    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path + 1, name.data(), name.size());
        // Counts the leading zero byte and the name, with no terminator. In an abstract address
        // every byte within the length belongs to the name, so a longer length would mean another
        // socket.
        socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0)
            _exit(3);
        // The listener may already have hung up by the time the word goes out.
        (void)send(fd, "-stop\n", 6, MSG_NOSIGNAL);
        char buf[8];
        ssize_t answer = read(fd, buf, sizeof buf);
        // End of file and a read error both count as no answer. The codes 2, 3 and 4 tell a failed
        // change of user, a failed connect and an unexpected reply apart.
        _exit(answer <= 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "connected, and got no answer";
    PlatMsg m;
    bool closed = false;
    // Messages are only taken out, not dispatched, so a close would be noticed without destroying
    // the window, which the second half still needs.
    while (plat_peek_message(&m, 1))
        closed = closed || m.message == PLAT_WM_CLOSE;
    EXPECT_FALSE(closed) << "the other user's word was ignored";
    EXPECT_EQ(1, plat_instance_send("Velmo Other User", "-stop")) << "our own user still can";
    while (plat_peek_message(&m, 1))
        closed = closed || m.message == PLAT_WM_CLOSE;
    EXPECT_TRUE(closed);
    plat_scripted_reset();
}
} // namespace
