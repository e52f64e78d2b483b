// The file module's start-up and shutdown, its errors, and the helpers its sources share
// (names with and without a folder, the prefix folder, loose files).
#include "hl_io.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// The one state record behind the file module's sources, each of which reaches it through a local
// reference named io.
HL_IO_STATE hl_io_state;

namespace {

HL_IO_STATE &io = hl_io_state;

// Handed to hl_error_register without a count, so the closing nullptr has to stay last.
const char *const io_messages[] = {
    "malloc failed",
    "Could not open file",
    "Could not write to file",
    "Could not read from file",
    "Could not close file",
    "Could not rename file",
    "Could not remove file",
    "Passed NULL file pointer to hl_io_file_deinit",
    "One or more files were not closed",
    "Could not initialize the resource file",
    "Not enough memory for the resource table of content",
    "Could not open file in the resource",
    "",
    "Can't find the section in the string file",
    "Can't find the key in the string file",
    "Size of the key in the string file is greater than the size of the buffer",
    "Not enough free memory",
    "Buffer passed to this function is too small",
    "Invalid mode in call to hl_io_fopen",
    "This file is open in READ_ONLY",
    "This file is open in WRITE_ONLY",
    "Passed a NULL filename to hl_io_ini_set_mode()",
    "Called hl_io_ini_set_mode (KEEP_OPEN) with a file that is already open",
    "Called hl_io_ini_set_mode (KEEP_CLOSE) with a file that is not open",
    "Tried to write past the end of a file in the resource.",
    "Attempting to write into the resource. This is not allowed.",
    "File or path is too long (8.3 format)",
    "File path uses / which will break the resource build. Use \\ instead.",
    nullptr,
};

// Reads the report setting afresh for each error. It falls back to 0 once hl_io_config_release has
// cleared io.config.
HL_MODULE_CONFIG report_config() {
    HL_MODULE_CONFIG c;
    c.report = io.config ? io.config->report : 0;
    return c;
}

// The stream pointer is cleared before the record is released, so hl_io_file_deinit never sees a
// closed stream.
void close_record(HL_FILE *f) {
    if (f->stream)
        std::fclose(f->stream);
    f->stream = nullptr;
    hl_io_file_deinit(f);
}

} // namespace

// The U3 prefix wins over the per-user one; null means that neither is set. The caller borrows the
// pointer and must not free it.
const char *hl_io_active_prefix() {
    return io.u3_prefix ? io.u3_prefix : io.user_prefix;
}

// Absolute host path of an opened name, so that a later change of folder cannot lose it.
bool hl_io_absolute_host_path(const char *name, char *out, int32_t size) {
    char host[HL_IO_PATH_MAX];
    if (!hl_io_host_path(name, host, sizeof host))
        return false;
    // With a null buffer realpath allocates the result itself, hence std::free and not hl_mem_free
    // below. It fails for a path that does not exist.
    char *real = realpath(host, nullptr);
    if (!real)
        return false;
    // Strictly less leaves room for the terminator: a size of 10 takes at most 9 characters.
    bool ok = (int64_t)std::strlen(real) < size;
    if (ok)
        std::strcpy(out, real);
    std::free(real);
    return ok;
}

// ---- Shared helpers -------------------------------------------------------------------------

void hl_io_raise(int32_t code, const char *detail) {
    HL_MODULE_CONFIG c = report_config();
    hl_error_raise(io.module_id, code, &c, detail);
}

void hl_io_raisef(int32_t code, const char *format, ...) {
    char text[HL_ERROR_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hl_io_raise(code, text);
}

// Sets report to 1 whatever the configuration says, for failures such as a missing archive at
// start-up.
void hl_io_raise_shown(int32_t code, const char *detail) {
    HL_MODULE_CONFIG shown;
    shown.report = 1;
    hl_error_raise(io.module_id, code, &shown, detail);
}

// Only separators count, so "C:x.ini" is bare too.
bool hl_io_is_bare(const char *name) {
    return !std::strchr(name, '\\') && !std::strchr(name, '/');
}

// Null parts count as empty, so a null b makes this a bounded copy. On overflow it returns false
// but leaves a cut, terminated text: "Data\" and "a.b" need 8 characters, so a size of 8 fails
// with "Data\a." in out.
bool hl_io_join(char *out, int32_t size, const char *a, const char *b) {
    if (size <= 0)
        return false;
    int n = snprintf(out, (size_t)size, "%s%s", a ? a : "", b ? b : "");
    return n >= 0 && n < size;
}

int hl_io_loose_find(const char *name, char *out, int32_t size) {
    if (!name || !*name)
        return 0;
    char host[HL_IO_PATH_MAX];
    const char *prefix = hl_io_active_prefix();
    // The prefix folder is tried before the name as given. The join adds no separator, so the
    // prefix must already end in one.
    if (prefix) {
        char joined[HL_IO_PATH_MAX];
        if (hl_io_join(joined, sizeof joined, prefix, name) &&
            hl_io_host_path(joined, host, sizeof host) && plat_is_file(host))
            return hl_io_join(out, size, joined, nullptr);
    }
    if (hl_io_host_path(name, host, sizeof host) && plat_is_file(host))
        return hl_io_join(out, size, name, nullptr);
    return 0;
}

// ---- Start-up and shutdown ------------------------------------------------------------------

int hl_io_init(HL_IO_CONFIG *config) {
    io.module_id = hl_error_register("File I/O", io_messages);
    io.config = config;
    io.open_count = 0;
    io.report_failed_opens = 1;
    io.archive_path[0] = 0;
    // After hl_io_shutdown the prefixes point at a literal or a buffer in the state, so they are
    // dropped here without being freed.
    io.user_prefix = nullptr;
    io.user_owned = false;
    io.u3_prefix = nullptr;
    io.u3_owned = false;
    io.config_path_cached = nullptr;
    hl_io_archive_free();
    if (!hl_list_create(&io.open_list))
        return 0;
    if (!hl_io_cwd_get(io.start_dir, sizeof io.start_dir))
        io.start_dir[0] = 0;
    // Must follow the start_dir lines above, because the launch drive is taken from its first
    // letter.
    hl_io_u3_setup();

    // Running without an archive is a normal start and counts as success.
    if (!config || !config->archive_name)
        return 1;
    HL_FILE *f = hl_io_fopen(config->archive_name, "rb");
    if (!f) {
        hl_io_raise_shown(HL_IO_ERR_OPEN, config->archive_name);
        return 0;
    }
    // hl_io_member_open reopens the archive by this path for each member, so the path must be
    // absolute, and the stream used for loading can be closed straight away.
    bool ok = hl_io_absolute_host_path(f->path ? f->path : config->archive_name, io.archive_path,
                                       sizeof io.archive_path) &&
              hl_io_archive_load(f->stream);
    hl_io_fclose(f);
    if (!ok) {
        // A load that fails midway leaves its tables allocated.
        hl_io_archive_free();
        io.archive_path[0] = 0;
        hl_io_raise(HL_IO_ERR_ARCHIVE_INIT);
        return 0;
    }
    return 1;
}

// The open list doubles as the sign of a started module: without it there is nothing to undo, and
// a repeated call just returns 1.
int hl_io_shutdown(void) {
    if (!io.open_list)
        return 1;
    if (io.open_count > 0)
        hl_io_raise(HL_IO_ERR_NOT_CLOSED);
    bool report = (io.config && io.config->report) || hl_error_report_all;
    // Takes the first record each time, so the loop ends only because closing a record also takes
    // it off the list.
    while (HL_FILE *f = (HL_FILE *)hl_list_first(io.open_list)) {
        if (report) {
            char text[HL_ERROR_TEXT_SIZE];
            snprintf(text, sizeof text, "Name: '%s' File not closed.", f->name ? f->name : "");
            hl_error_message_box(text, "File I/O Info", 0);
        }
        close_record(f);
    }
    io.open_count = 0;
    hl_list_destroy(io.open_list);
    io.open_list = nullptr;
    hl_io_ini_cache_release();
    hl_io_archive_free();
    io.archive_path[0] = 0;
    // Comes last because it clears io.config, which the reporting above still reads.
    hl_io_config_release();
    return 1;
}

void hl_io_u3_setup(void) {
    const char *u3 = std::getenv("U3_APP_DATA_PATH");
    if (u3 && *u3) {
        size_t n = std::strlen(u3);
        // Two extra bytes hold the closing backslash and the terminator: "C:/App" has 6
        // characters, takes 8 bytes and becomes "C:\App\".
        char *p = (char *)hl_mem_malloc((int32_t)n + 2);
        if (p) {
            std::memcpy(p, u3, n);
            for (size_t i = 0; i < n; i++)
                if (p[i] == '/')
                    p[i] = '\\';
            p[n] = '\\';
            p[n + 1] = 0;
            io.u3_prefix = p;
            io.u3_owned = true;
        }
    }
    // Stays 0 unless the current folder is on a removable drive; started from "E:\Game", it would
    // then be 'E'.
    io.launch_drive = plat_cwd_is_removable() ? io.start_dir[0] : 0;
}

char hl_io_launch_drive(void) {
    return io.launch_drive;
}
