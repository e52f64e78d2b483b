// POSIX implementation of the system services shared by every backend.
#include "plat_sys.h"
#include "plat_clock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

// Supplies time, memory figures, folders, file checks and program launching on top of POSIX and
// Linux calls. Apart from the tick count, the functions that return a value report success as
// non-zero and failure as 0. Sleeping depends on the clock mode: in manual mode it advances
// virtual time instead of blocking. Both ways of running a program go through one helper that
// checks the file first.
extern char **environ;

uint32_t plat_real_tick_count(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms); // wraps like the 32-bit tick count the game was written against
}

void plat_sleep(uint32_t ms) {
    if (plat_clock_manual()) {
        plat_clock_advance(ms);
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in ts, so the repeat sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The kernel's own estimate of the memory programs can still have without swapping
// (MemAvailable, in kB); 0 when it does not give one.
static uint64_t mem_available_kb() {
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char line[128];
    unsigned long long kb = 0;
    // Lines that do not match leave kb at 0, which the caller takes as "no estimate".
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

int plat_memory_status(uint64_t *total, uint64_t *available) {
    struct sysinfo si {};
    if (sysinfo(&si) != 0)
        return 0;
    if (total)
        *total = uint64_t(si.totalram) * si.mem_unit;
    if (available) {
        // Without the kernel's estimate, free plus buffer memory stands in. Those counts are in
        // units of mem_unit bytes, while the estimate is in kB.
        const uint64_t kb = mem_available_kb();
        *available = kb ? kb * 1024 : uint64_t(si.freeram + si.bufferram) * si.mem_unit;
    }
    return 1;
}

// snprintf returns the length the whole text needs, so n equal to size already means it was cut: 8
// bytes hold at most 7 characters.
static int copy_out(char *out, int size, const char *a, const char *b) {
    int n = snprintf(out, size_t(size), "%s%s", a, b);
    return n >= 0 && n < size;
}

int plat_user_data_dir(char *out, int size) {
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    const char *xdg = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is used instead; a relative HOME fails.
    if (xdg && xdg[0] == '/') {
        if (!copy_out(out, size, xdg, ""))
            return 0;
    } else {
        const char *home = getenv("HOME");
        if (!home || home[0] != '/')
            return 0;
        if (!copy_out(out, size, home, "/.local/share"))
            return 0;
    }
    size_t n = strlen(out);
    // Drops trailing slashes but keeps a lone "/", so the loop below sees no empty last part.
    while (n > 1 && out[n - 1] == '/')
        out[--n] = 0;
    // The data folder always exists where the game comes from; here a fresh account may not
    // have it yet, so make it (and any missing parents) the way other programs would, private.
    for (size_t i = 1; i <= n; ++i) {
        // Each slash, and finally the terminator, ends one prefix: /home/u/.local gives /home,
        // /home/u, then the whole path. Starting at 1 skips the root.
        if (out[i] != '/' && out[i] != 0)
            continue;
        char saved = out[i];
        out[i] = 0;
        struct stat st {};
        // EEXIST is accepted because another process may create the folder between the two calls.
        if (stat(out, &st) != 0 && mkdir(out, 0700) != 0 && errno != EEXIST) {
            out[i] = saved;
            out[0] = 0;
            return 0;
        }
        out[i] = saved;
    }
    return 1;
}

// Succeeds for a folder that already exists, but not for another kind of file with that name.
// Parents are not created.
int plat_make_dir(const char *path) {
    if (!path || !path[0])
        return 0;
    if (mkdir(path, 0700) == 0)
        return 1;
    struct stat st {};
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int plat_is_file(const char *path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int plat_cwd_get(char *out, int size) {
    if (!out || size <= 0)
        return 0;
    if (!getcwd(out, size_t(size))) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

int plat_cwd_set(const char *path) {
    return path && chdir(path) == 0;
}

int plat_cwd_is_removable(void) {
    return 0;
}

// Checks for a regular, executable file first, because a failed exec may otherwise show up only as
// the child's exit code. The program gets no arguments besides its path and inherits the
// environment.
static int spawn(const char *path, pid_t *pid) {
    if (!path || !path[0] || !plat_is_file(path) || access(path, X_OK) != 0)
        return 0;
    char *argv[] = {const_cast<char *>(path), nullptr};
    return posix_spawn(pid, path, nullptr, nullptr, argv, environ) == 0;
}

int plat_run_and_wait(const char *path, int *exit_code) {
    pid_t pid = 0;
    if (!spawn(path, &pid))
        return 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 0;
    }
    // A child ended by a signal has no exit code and is reported as -1; the call still returns 1.
    if (exit_code)
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 1;
}

// Returns once the child is started; its process id is not handed to the caller.
int plat_run(const char *path) {
    pid_t pid = 0;
    return spawn(path, &pid);
}
