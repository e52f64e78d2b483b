// One instance per user and name: a lock file in the per-user data folder, and a local socket
// (Linux abstract namespace, named after the user, that folder and the name) through which a
// second start talks to the first.
#include "plat_internal.h"
#include "plat_instance.h"
#include "plat_sys.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// The lock, the listener and the window that the listener's words are for.
struct InstanceState {
    int lock_fd = -1;
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    std::thread listener;
    std::atomic<plat_window_t> target{0};
};
InstanceState g;

std::string sanitise(const char *name) {
    std::string s;
    for (const char *p = name; *p && s.size() < 40; p++)
        s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

std::string folder() {
    char dir[1024];
    if (!plat_user_data_dir(dir, sizeof dir))
        snprintf(dir, sizeof dir, "/tmp");
    return dir;
}

// The socket's name: the user, a hash of the data folder (so that separate homes, as the tests
// make, never meet) and the name.
bool address(const char *name, sockaddr_un *addr, socklen_t *len) {
    std::string dir = folder();
    uint32_t h = 2166136261u;
    for (unsigned char c : dir)
        h = (h ^ c) * 16777619u;
    char text[100];
    int n = snprintf(text, sizeof text, "velmo.%u.%08x.%s", unsigned(getuid()), h,
                     sanitise(name).c_str());
    if (n <= 0 || size_t(n) >= sizeof text)
        return false;
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path + 1, text, size_t(n)); // leading 0: abstract namespace
    *len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(n));
    return true;
}

// The socket's name is open to every local user: only a peer running as this user counts, in
// either direction (no one else can stop the game, nor pose as a running instance).
bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

int connect_to(const char *name) {
    sockaddr_un addr;
    socklen_t len;
    if (!name || !address(name, &addr, &len))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || !same_user(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

void handle(int fd) {
    char buf[64];
    size_t got = 0;
    // The sender writes one short word and closes; a peer that sends nothing is dropped
    // after a second rather than holding the listener.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            break;
        ssize_t n = read(fd, buf + got, sizeof buf - 1 - got);
        if (n <= 0)
            break;
        got += size_t(n);
        if (got >= sizeof buf - 1 || memchr(buf, '\n', got))
            break;
    }
    plat_window_t w = g.target.load();
    if (!w)
        return;
    switch (plat_instance_word(buf, got)) {
    case PLAT_INSTANCE_STOP:
        plat_post_message(w, PLAT_WM_CLOSE, 0, 0);
        break;
    case PLAT_INSTANCE_ACTIVATE:
        plat_post_message(w, PLAT_WM_INTERNAL_ACTIVATE, 0, 0);
        break;
    default:
        break;
    }
    // The sender may be gone already (a probe only connects): no SIGPIPE for that.
    ssize_t ignored = send(fd, "ok\n", 3, MSG_NOSIGNAL);
    (void)ignored;
}

void listen_loop(int lfd, int wake) {
    for (;;) {
        pollfd p[2] = {{lfd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (p[0].revents & POLLIN) {
            int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (same_user(fd))
                    handle(fd);
                close(fd);
            }
        }
    }
}
} // namespace

int plat_instance_word(const char *bytes, size_t size) {
    char word[64];
    size_t n = 0;
    while (bytes && n < size && n < sizeof word - 1 && bytes[n] != '\n' && bytes[n] != 0) {
        word[n] = bytes[n];
        n++;
    }
    word[n] = 0;
    if (strcmp(word, "-stop") == 0)
        return PLAT_INSTANCE_STOP;
    if (strcmp(word, "activate") == 0)
        return PLAT_INSTANCE_ACTIVATE;
    return PLAT_INSTANCE_NONE;
}

int plat_instance_lock(const char *name) {
    if (!name)
        return 0;
    if (g.lock_fd >= 0)
        return 1;
    std::string path = folder() + "/.velmo-" + sanitise(name) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No folder to keep the lock in: the socket alone tells whether one runs.
        return plat_instance_running(name) ? 0 : 1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return 0;
    }
    g.lock_fd = fd;
    return 1;
}

int plat_instance_listen(const char *name, uint32_t window) {
    if (!name)
        return 0;
    g.target = window;
    if (g.listen_fd >= 0)
        return 1;
    sockaddr_un addr;
    socklen_t len;
    if (!address(name, &addr, &len))
        return 0;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(fd, 4) != 0 ||
        pipe2(g.wake, O_CLOEXEC) != 0) {
        close(fd);
        return 0;
    }
    g.listen_fd = fd;
    g.listener = std::thread(listen_loop, fd, g.wake[0]);
    return 1;
}

int plat_instance_send(const char *name, const char *word) {
    if (!word)
        return 0;
    int fd = connect_to(name);
    if (fd < 0)
        return 0;
    std::string line = std::string(word) + "\n";
    bool ok = send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size());
    // Wait for the answer so that the word has been acted on (queued) when this returns.
    char buf[8];
    pollfd p{fd, POLLIN, 0};
    if (ok && poll(&p, 1, 2000) > 0)
        ok = read(fd, buf, sizeof buf) > 0;
    close(fd);
    return ok ? 1 : 0;
}

int plat_instance_running(const char *name) {
    int fd = connect_to(name);
    if (fd < 0)
        return 0;
    close(fd);
    return 1;
}

void plat_instance_shutdown(void) {
    if (g.listen_fd >= 0) {
        ssize_t ignored = write(g.wake[1], "x", 1);
        (void)ignored;
        if (g.listener.joinable())
            g.listener.join();
        close(g.listen_fd);
        close(g.wake[0]);
        close(g.wake[1]);
        g.listen_fd = -1;
        g.wake[0] = g.wake[1] = -1;
    }
    g.target = 0;
}

void plat_instance_window_gone(plat_window_t w) {
    if (w && g.target.load() == w)
        plat_instance_shutdown();
}

void plat_instance_release(void) {
    plat_instance_shutdown();
    if (g.lock_fd >= 0) {
        close(g.lock_fd);
        g.lock_fd = -1;
    }
}
