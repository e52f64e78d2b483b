// Whole files (removal, existence, copies, loading and saving) and folders (the prefix folder
// of a name, a path's folder, the current folder, the 8.3 check).
#include "hl_io.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "plat_sys.h"

#include <cstring>
#include <strings.h>

namespace {

// Whole-file calls go through the module's own streams, so an archive member can be read like a
// loose file, while deleting and copying end on host paths or plain stdio streams. Names are
// turned into full targets by the prefix helpers, which try the active prefix, then the start
// folder, then the current folder. The state shared with the rest of the module is reached through
// this reference; the existence test changes one of its fields for a moment and puts it back.
// Failures come back as return values, and some are also raised as module errors.
HL_IO_STATE &io = hl_io_state;

} // namespace

// ---- Whole files ----------------------------------------------------------------------------

int32_t hl_io_remove(const char *name) {
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return 0;
    // An archive member has no host file of its own, so it is left alone and the result is 0, the
    // same as for a name that does not open.
    if (f->member) {
        hl_io_fclose(f);
        return 0;
    }
    char target[HL_IO_PATH_MAX];
    // The name is copied out while f is still open, because path and name are reached through it.
    // The close then comes before the removal.
    hl_io_join(target, sizeof target, f->path ? f->path : f->name, nullptr);
    hl_io_fclose(f);
    char host[HL_IO_PATH_MAX];
    int r = hl_io_host_path(target, host, sizeof host) ? std::remove(host) : -1;
    if (r != 0)
        hl_io_raise(HL_IO_ERR_REMOVE, name);
    return r;
}

int32_t hl_io_file_exists(const char *name, int32_t flags) {
    if (!name)
        return 0;
    // A missing file is an ordinary answer here, so reports of failed opens are switched off for
    // the probe and the caller's setting is restored before returning.
    int32_t saved = io.report_failed_opens;
    io.report_failed_opens = 0;
    int32_t result = 0;
    if (flags & 1) {
        if (HL_FILE *f = hl_io_fopen(name, "rb")) {
            // Bit 1 of the result means an archive member and bit 2 a loose file. With flags 3, a
            // member that also has a loose copy gives 1 | 2 = 3.
            result = f->member ? 1 : 2;
            hl_io_fclose(f);
        }
    }
    if (flags & 2) {
        char found[HL_IO_PATH_MAX];
        if (hl_io_loose_find(name, found, sizeof found))
            result |= 2;
    }
    io.report_failed_opens = saved;
    return result;
}

int hl_io_file_copy(const char *destination, const char *source, int32_t flags) {
    if (!destination || !source || !(flags & 3))
        return 0;
    void *buffer = nullptr;
    FILE *loose = nullptr;
    int64_t size = 0;
    // Bit 1 takes precedence: with flags 3 the source is opened through the module and may be a
    // member, and the loose-only search is not tried.
    if (flags & 1) {
        int32_t n = 0;
        buffer = hl_io_file_load(source, &n);
        if (!buffer)
            return 0;
        size = n;
    } else {
        char found[HL_IO_PATH_MAX];
        if (!hl_io_loose_find(source, found, sizeof found))
            return 0;
        loose = hl_io_std_fopen(found, "rb");
        if (!loose)
            return 0;
        fseeko(loose, 0, SEEK_END);
        size = ftello(loose);
        fseeko(loose, 0, SEEK_SET);
    }
    // Only a bare name goes into the prefix folder: a name with a folder is used as given.
    char target[HL_IO_PATH_MAX];
    const char *prefix = hl_io_active_prefix();
    bool fits = prefix && hl_io_is_bare(destination)
                    ? hl_io_join(target, sizeof target, prefix, destination)
                    : hl_io_join(target, sizeof target, destination, nullptr);

    int ok = 0;
    FILE *out = nullptr;
    // A failed ftello gives -1 and is caught here. The upper bound keeps the cast to int32_t for
    // the allocation from overflowing.
    if (!fits || size < 0 || size > INT32_MAX)
        goto done;
    // The source is read completely before the target is opened, since "wb" empties the target at
    // once. A short read therefore leaves an existing target untouched, and a file can be copied
    // onto itself.
    if (loose && size > 0) {
        buffer = hl_mem_malloc((int32_t)size);
        if (!buffer || std::fread(buffer, 1, (size_t)size, loose) != (size_t)size)
            goto done;
    }
    out = hl_io_std_fopen(target, "wb");
    if (!out)
        goto done;
    ok = (size == 0 || std::fwrite(buffer, 1, (size_t)size, out) == (size_t)size);
    // Buffered bytes may reach the disk only at the close, so a failure here cancels the success
    // of fwrite.
    if (std::fclose(out) != 0)
        ok = 0;
done:
    if (buffer)
        hl_mem_free(buffer);
    if (loose)
        std::fclose(loose);
    return ok;
}

void *hl_io_file_load(const char *name, int32_t *size) {
    if (size)
        *size = 0;
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return nullptr;
    hl_io_fseek(f, 0, SEEK_END);
    int32_t n = hl_io_ftell(f);
    hl_io_fseek(f, 0, SEEK_SET);
    // An empty file still gets a one-byte block, so that a null result means failure and never an
    // empty file. The caller owns the block and frees it with hl_mem_free.
    void *buffer = n >= 0 ? hl_mem_malloc(n > 0 ? n : 1) : nullptr;
    if (buffer && n > 0 && hl_io_fread(buffer, 1, n, f) != n) {
        hl_mem_free(buffer);
        buffer = nullptr;
    }
    hl_io_fclose(f);
    if (buffer && size)
        *size = n;
    return buffer;
}

int hl_io_file_save(const char *name, const void *data, int32_t size) {
    HL_FILE *f = hl_io_fopen(name, "wb");
    if (!f)
        return 0;
    // A size of zero or less writes nothing and leaves an empty file; data is not read then.
    int ok = size <= 0 || hl_io_fwrite(data, 1, size, f) == size;
    if (hl_io_fclose(f) != 0)
        ok = 0;
    return ok;
}

// ---- Folders --------------------------------------------------------------------------------

int hl_io_prefix_get(const char *name, char *folder, int32_t size) {
    if (!folder || size <= 0)
        return 0;
    folder[0] = 0;
    if (!name)
        return 0;
    bool bare = hl_io_is_bare(name);
    bool fits;
    if (!bare) {
        fits = hl_io_join(folder, size, name, nullptr);
    } else {
        const char *prefix = hl_io_active_prefix();
        // Looked up in the table (read-only after start-up) rather than by opening the
        // member, so the central box may ask from any thread.
        if (hl_io_started() && hl_io_member_named(name) && io.archive_path[0])
            prefix = nullptr;
        // A null prefix, whether none is active or it was dropped for an archive member, falls
        // back to the start folder and then to the current folder.
        if (prefix)
            fits = hl_io_join(folder, size, prefix, nullptr);
        else if (hl_io_started() && io.start_dir[0])
            fits = hl_io_join(folder, size, io.start_dir, nullptr);
        else
            fits = hl_io_cwd_get(folder, size) != 0;
    }
    if (!fits) {
        // A folder cut short would name another place: nothing is given instead.
        folder[0] = 0;
        hl_io_raisef(HL_IO_ERR_BUFFER_SMALL, "hl_io_prefix_get (%s)", name);
        return -1;
    }
    return bare ? 1 : 0;
}

bool hl_io_prefixed_name(char *out, int32_t size, const char *name) {
    if (!hl_io_is_bare(name))
        return hl_io_join(out, size, name, nullptr);
    char folder[HL_IO_PATH_MAX];
    hl_io_prefix_get(name, folder, sizeof folder);
    return hl_io_join(out, size, folder, name);
}

int32_t hl_io_fgetdir(const char *path, char *buffer, int32_t size) {
    if (buffer && size > 0)
        buffer[0] = 0;
    if (!path || !buffer)
        return 0;
    int32_t len = (int32_t)std::strlen(path);
    // Scans back to the last backslash or colon, which stays in the result. For "C:\data\a.txt" it
    // stops at index 7, so n is 8 and the buffer needs 9 bytes.
    int32_t i = len - 1;
    while (i > 0 && path[i] != '\\' && path[i] != ':')
        i--;
    // No separator, an empty path, or a separator only at index 0 all give an empty folder and 0.
    if (i <= 0)
        return 0;
    int32_t n = i + 1;
    if (n + 1 > size) {
        hl_io_raisef(HL_IO_ERR_BUFFER_SMALL, "hl_io_fgetdir (%s)", path);
        if (size > 0)
            buffer[0] = 0;
        return -1;
    }
    std::memcpy(buffer, path, (size_t)n);
    buffer[n] = 0;
    return n;
}

int hl_io_cwd_get(char *buffer, int32_t size) {
    if (!buffer || size <= 0)
        return 0;
    char host[HL_IO_PATH_MAX];
    if (!plat_cwd_get(host, sizeof host)) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = std::strlen(host);
    bool slash = n > 0 && host[n - 1] == '/';
    // Room is needed for the terminator, plus a backslash if the host path lacks a final slash:
    // "/home" has 5 characters and needs 7 bytes.
    if ((int64_t)n + (slash ? 1 : 2) > size) {
        buffer[0] = 0;
        return 0;
    }
    for (size_t i = 0; i < n; i++)
        buffer[i] = host[i] == '/' ? '\\' : host[i];
    if (!slash)
        buffer[n++] = '\\';
    buffer[n] = 0;
    return 1;
}

int hl_io_cwd_set(const char *path) {
    char host[HL_IO_PATH_MAX];
    if (!path || !hl_io_host_path(path, host, sizeof host))
        return 0;
    return plat_cwd_set(host);
}

int hl_io_check_8_3(const char *path) {
    if (!path || !*path)
        return 1;
    size_t start_len = std::strlen(io.start_dir);
    const char *p = path;
    // The start folder is skipped, so its own long names do not count. An empty one must not
    // match, or a path on a drive would miss the test below.
    if (start_len > 0 && strncasecmp(path, io.start_dir, start_len) == 0)
        p = path + start_len;
    else if (path[0] && path[1] == ':')
        return 1;
    int name_chars = 0, ext_chars = 0;
    bool in_ext = false;
    for (;; p++) {
        char c = *p;
        if (c == 0 || c == '/' || c == ':' || c == '\\') {
            // Each component is judged at its separator or at the end of the path, before the
            // return for the end, so the last one is checked too. "data\longname1.txt" fails
            // because "longname1" has 9 characters.
            if (name_chars > 8 || ext_chars > 3)
                return 0;
            if (c == 0)
                return 1;
            name_chars = ext_chars = 0;
            // Only the first dot starts the extension; later dots count as part of it, so
            // "x.tar.gz" has an extension of 6 characters and fails.
            in_ext = false;
        } else if (c == '.' && !in_ext) {
            in_ext = true;
        } else if (in_ext) {
            ext_chars++;
        } else {
            name_chars++;
        }
    }
}
