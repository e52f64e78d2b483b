// Host side of the file module: program names (backslashes, any letter case) become host
// paths, and text-mode streams translate line ends the way the Windows runtime does, so files
// written here have the bytes that the program's own file formats expect.
//
// This layer uses the system heap on purpose: the memory module opens its log through it
// before it has a heap and after it has freed it.
#include "hl_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_folder(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Folders looked up on the host, by path, for the test-support count.
std::mutex g_lookups_lock;
std::map<std::string, int32_t> g_lookups;

void count_lookup(const std::string &path) {
    std::lock_guard<std::mutex> hold(g_lookups_lock);
    g_lookups[path]++;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Absolute folders already resolved, by the name as given (slashes, any case) up to and
// without the last slash: the per-user folder and its parents are named in nearly every path
// the program opens, and need not be looked up again each time. Only folders that were found
// are kept, so a folder made later is still seen.
std::mutex g_folders_lock;
std::unordered_map<std::string, std::string> g_folders;

bool folder_cached(const std::string &given, std::string &host) {
    std::lock_guard<std::mutex> hold(g_folders_lock);
    auto it = g_folders.find(given);
    if (it == g_folders.end())
        return false;
    host = it->second;
    return true;
}

void folder_keep(const std::string &given, const std::string &host) {
    std::lock_guard<std::mutex> hold(g_folders_lock);
    g_folders.emplace(given, host);
}

// Finds an entry of folder whose name equals part without regard to ASCII case.
bool find_nocase(const std::string &folder, const std::string &part, std::string &found) {
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool ok = false;
    while (struct dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, part.c_str()) == 0) {
            found = entry->d_name;
            ok = true;
            break;
        }
    }
    closedir(dir);
    return ok;
}

// Raw byte source of a text stream, with a small read-ahead so that CR LF pairs can be seen.
struct TextStream {
    int fd;
    unsigned char buf[4096];
    size_t pos, len; // unread bytes are buf[pos..len)
    bool append;
};

// Gives back the read-ahead so that the descriptor's offset is the stream's position again.
bool drop_readahead(TextStream *ts) {
    if (ts->pos < ts->len) {
        off_t back = (off_t)(ts->len - ts->pos);
        if (lseek(ts->fd, -back, SEEK_CUR) < 0)
            return false;
    }
    ts->pos = ts->len = 0;
    return true;
}

// -1 error, 0 end of file, 1 a byte is available at buf[pos].
int fill(TextStream *ts) {
    if (ts->pos < ts->len)
        return 1;
    ssize_t n;
    do {
        n = read(ts->fd, ts->buf, sizeof ts->buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    ts->pos = 0;
    ts->len = (size_t)n;
    return n > 0 ? 1 : 0;
}

ssize_t text_read(void *cookie, char *out, size_t size) {
    TextStream *ts = (TextStream *)cookie;
    size_t done = 0;
    while (done < size) {
        int r = fill(ts);
        if (r < 0)
            return done ? (ssize_t)done : -1;
        if (r == 0)
            break;
        unsigned char c = ts->buf[ts->pos];
        if (c == '\r') {
            // A CR at the very end of the buffer needs the next byte to decide.
            if (ts->pos + 1 == ts->len) {
                ts->buf[0] = '\r';
                ts->pos = 0;
                ssize_t n;
                do {
                    n = read(ts->fd, ts->buf + 1, sizeof ts->buf - 1);
                } while (n < 0 && errno == EINTR);
                ts->len = 1 + (n > 0 ? (size_t)n : 0);
            }
            if (ts->pos + 1 < ts->len && ts->buf[ts->pos + 1] == '\n') {
                ts->pos += 2;
                out[done++] = '\n';
                continue;
            }
        }
        out[done++] = (char)c;
        ts->pos++;
    }
    return (ssize_t)done;
}

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

ssize_t text_write(void *cookie, const char *data, size_t size) {
    TextStream *ts = (TextStream *)cookie;
    if (!drop_readahead(ts))
        return 0;
    char out[8192];
    size_t used = 0, done = 0;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n')
            out[used++] = '\r';
        out[used++] = data[i];
        if (used >= sizeof out - 2 || i + 1 == size) {
            if (!write_all(ts->fd, out, used))
                return (ssize_t)done;
            done = i + 1;
            used = 0;
        }
    }
    return (ssize_t)size;
}

int text_seek(void *cookie, off64_t *position, int whence) {
    TextStream *ts = (TextStream *)cookie;
    if (!drop_readahead(ts))
        return -1;
    off_t r = lseek(ts->fd, (off_t)*position, whence);
    if (r < 0)
        return -1;
    *position = r;
    return 0;
}

int text_close(void *cookie) {
    TextStream *ts = (TextStream *)cookie;
    int r = close(ts->fd);
    std::free(ts);
    return r;
}

} // namespace

int hl_io_host_path(const char *name, char *out, int32_t size) {
    if (!name || !out || size <= 0)
        return 0;
    std::string given(name);
    for (char &c : given)
        if (c == '\\')
            c = '/';
    std::string result;
    size_t i = 0;
    const bool absolute = !given.empty() && given[0] == '/';
    if (absolute) {
        result = "/";
        i = 1;
        // Start below the longest folder of the name already resolved.
        for (size_t cut = given.rfind('/'); cut != std::string::npos && cut > 0;
             cut = given.rfind('/', cut - 1)) {
            std::string host;
            if (folder_cached(given.substr(0, cut), host)) {
                result = host + "/";
                i = cut + 1;
                break;
            }
        }
    }
    bool resolving = true;
    while (i <= given.size()) {
        size_t end = given.find('/', i);
        if (end == std::string::npos)
            end = given.size();
        std::string part = given.substr(i, end - i);
        bool last = end == given.size();
        if (!part.empty()) {
            std::string folder = result;
            std::string candidate = folder + part;
            bool found_here = true;
            if (resolving && !last && part != "." && part != "..")
                count_lookup(candidate);
            if (resolving && part != "." && part != ".." && !exists(candidate)) {
                std::string found;
                if (find_nocase(folder.empty() ? std::string() : folder, part, found)) {
                    candidate = folder + found;
                } else {
                    resolving = false; // nothing below a missing folder can exist
                    found_here = false;
                }
            }
            result = candidate;
            if (!last) {
                if (absolute && resolving && found_here && part != "." && part != "..")
                    folder_keep(given.substr(0, end), result);
                result += '/';
            }
        } else if (!last && !result.empty() && result.back() != '/') {
            result += '/';
        }
        i = end + 1;
    }
    if ((int64_t)result.size() + 1 > size) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
    return 1;
}

void hl_io_host_lookups_reset(void) {
    std::lock_guard<std::mutex> hold(g_lookups_lock);
    g_lookups.clear();
}

int32_t hl_io_host_lookups_most(char *path, int32_t size) {
    std::lock_guard<std::mutex> hold(g_lookups_lock);
    int32_t most = 0;
    std::string which;
    for (const auto &entry : g_lookups)
        if (entry.second > most) {
            most = entry.second;
            which = entry.first;
        }
    if (path && size > 0)
        std::snprintf(path, (size_t)size, "%s", which.c_str());
    return most;
}

FILE *hl_io_std_fopen(const char *name, const char *mode) {
    if (!name || !*name || !mode)
        return nullptr;
    char path[HL_IO_PATH_MAX];
    if (!hl_io_host_path(name, path, sizeof path))
        return nullptr;
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a')
        return nullptr;
    bool plus = std::strchr(mode, '+') != nullptr;
    if (std::strchr(mode, 'b')) {
        char host_mode[4] = {kind, 'b', 0, 0};
        if (plus)
            host_mode[2] = '+';
        FILE *f = std::fopen(path, host_mode);
        // A folder opens for reading here, but is no file (nor on Windows).
        if (f && is_folder(fileno(f))) {
            std::fclose(f);
            f = nullptr;
        }
        return f;
    }

    int flags = O_CLOEXEC;
    if (kind == 'r')
        flags |= plus ? O_RDWR : O_RDONLY;
    else if (kind == 'w')
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    else
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    int fd = open(path, flags, 0666);
    if (fd < 0)
        return nullptr;
    if (is_folder(fd)) {
        close(fd);
        return nullptr;
    }
    TextStream *ts = (TextStream *)std::calloc(1, sizeof(TextStream));
    if (!ts) {
        close(fd);
        return nullptr;
    }
    ts->fd = fd;
    ts->append = kind == 'a';
    cookie_io_functions_t io = {text_read, text_write, text_seek, text_close};
    const char *cookie_mode = plus ? "r+" : (kind == 'r' ? "r" : "w");
    FILE *stream = fopencookie(ts, cookie_mode, io);
    if (!stream) {
        close(fd);
        std::free(ts);
        return nullptr;
    }
    // Unbuffered, so that positions are the file's own byte offsets as on Windows.
    setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}
