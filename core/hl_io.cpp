// The file module: loose files, members of the resource archive, existence tests, copies,
// folders and starting other programs.
#include "hl_io.h"
#include "hl_io_test.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

HL_IO_STATE hl_io_state;

namespace {

HL_IO_STATE &io = hl_io_state;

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

HL_MODULE_CONFIG report_config() {
    HL_MODULE_CONFIG c;
    c.report = io.config ? io.config->report : 0;
    return c;
}

uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

const HL_IO_ENTRY *member_entry(const HL_FILE *f) {
    if (!f || f->member <= 0 || !io.entries || (uint32_t)f->member > io.entry_count)
        return nullptr;
    return &io.entries[f->member - 1];
}
uint32_t member_offset(const HL_IO_ENTRY *e) {
    return le32(e->record);
}
uint32_t member_size(const HL_IO_ENTRY *e) {
    return le32(e->record + 4);
}
uint8_t member_key(const HL_IO_ENTRY *e) {
    return e->record[12];
}
int64_t member_end(const HL_IO_ENTRY *e) {
    return (int64_t)member_offset(e) + member_size(e);
}

int64_t stream_pos(FILE *s) {
    return s ? (int64_t)ftello(s) : -1;
}

bool has_char(const char *s, char c) {
    return std::strchr(s, c) != nullptr;
}

// Raises a refused read or write with the file's name in the detail.
void refuse(int32_t code, const char *op, const HL_FILE *f) {
    hl_io_raisef(code, "File: %s in %s", f->name ? f->name : "(null)", op);
}

// A write into the archive is always shown.
int32_t refuse_member_write(const HL_FILE *f) {
    hl_io_raise_shown(HL_IO_ERR_ARCHIVE_WRITE, f->name ? f->name : "");
    return -1;
}

const char *active_prefix() {
    return io.u3_prefix ? io.u3_prefix : io.user_prefix;
}

void free_toc() {
    if (io.toc)
        hl_mem_free(io.toc);
    if (io.entries)
        hl_mem_free(io.entries);
    io.toc = nullptr;
    io.entries = nullptr;
    io.entry_count = 0;
}

// Reads and checks the table of contents of the open archive stream. Every count, name
// terminator, record and member extent is checked against what was read, so a damaged file
// is refused as a whole instead of being half used.
bool archive_load(FILE *s) {
    if (fseeko(s, 0, SEEK_END) != 0)
        return false;
    int64_t size = stream_pos(s);
    if (size <= 8 || size < HL_IO_ARCHIVE_TRAILER)
        return false;
    uint8_t trailer[HL_IO_ARCHIVE_TRAILER];
    if (fseeko(s, size - HL_IO_ARCHIVE_TRAILER, SEEK_SET) != 0 ||
        fread(trailer, 1, sizeof trailer, s) != sizeof trailer)
        return false;
    if (le32(trailer) != HL_IO_ARCHIVE_MAGIC)
        return false;
    uint32_t offset = le32(trailer + 4);
    uint32_t count = le32(trailer + 8);
    uint8_t table_key = trailer[12];
    if ((int64_t)offset >= size - HL_IO_ARCHIVE_TRAILER)
        return false;
    int64_t length = size - offset - HL_IO_ARCHIVE_TRAILER;
    // Every entry takes at least two terminators and its record.
    if (length > INT32_MAX - 16 || (int64_t)count > length / (2 + HL_IO_ARCHIVE_RECORD))
        return false;
    int64_t entry_bytes = ((int64_t)count + 1) * (int64_t)sizeof(HL_IO_ENTRY);
    if (entry_bytes > INT32_MAX)
        return false;
    io.toc = (uint8_t *)hl_mem_malloc((int32_t)length);
    io.entries = (HL_IO_ENTRY *)hl_mem_malloc((int32_t)entry_bytes);
    if (!io.toc || !io.entries) {
        hl_io_raise(HL_IO_ERR_ARCHIVE_MEMORY);
        return false;
    }
    if (fseeko(s, offset, SEEK_SET) != 0 || fread(io.toc, 1, (size_t)length, s) != (size_t)length)
        return false;
    for (int64_t i = 0; i < length; i++)
        io.toc[i] ^= table_key;
    std::memset(io.entries, 0, (size_t)entry_bytes);

    int64_t pos = 0;
    for (uint32_t i = 0; i < count; i++) {
        char *names[2];
        for (char *&n : names) {
            const void *end = std::memchr(io.toc + pos, 0, (size_t)(length - pos));
            if (!end)
                return false;
            n = (char *)io.toc + pos;
            for (char *c = n; *c; c++)
                *c = (char)std::toupper((unsigned char)*c);
            pos = (const uint8_t *)end - io.toc + 1;
        }
        if (length - pos < HL_IO_ARCHIVE_RECORD)
            return false;
        HL_IO_ENTRY &e = io.entries[i];
        e.name = names[0];
        e.second = names[1];
        e.record = io.toc + pos;
        pos += HL_IO_ARCHIVE_RECORD;
        if (member_end(&e) > size)
            return false;
    }
    io.entry_count = count;
    return true;
}

// Absolute host path of an opened name, so that a later change of folder cannot lose it.
bool absolute_host_path(const char *name, char *out, int32_t size) {
    char host[HL_IO_PATH_MAX];
    if (!hl_io_host_path(name, host, sizeof host))
        return false;
    char *real = realpath(host, nullptr);
    if (!real)
        return false;
    bool ok = (int64_t)std::strlen(real) < size;
    if (ok)
        std::strcpy(out, real);
    std::free(real);
    return ok;
}

// 1 when the table names the member (by either name, in any letter case).
bool member_named(const char *name) {
    if (!io.entries || !name)
        return false;
    for (uint32_t i = 0; i < io.entry_count; i++)
        if (strcasecmp(io.entries[i].name, name) == 0 ||
            strcasecmp(io.entries[i].second, name) == 0)
            return true;
    return false;
}

HL_FILE *member_open(const char *name, const char *mode) {
    if (!io.entries || !io.archive_path[0])
        return nullptr;
    char upper[HL_IO_PATH_MAX];
    size_t n = std::strlen(name);
    if (n >= sizeof upper)
        return nullptr;
    for (size_t i = 0; i <= n; i++)
        upper[i] = (char)std::toupper((unsigned char)name[i]);
    for (uint32_t i = 0; i < io.entry_count; i++) {
        const HL_IO_ENTRY &e = io.entries[i];
        if (std::strcmp(e.name, upper) != 0 && std::strcmp(e.second, upper) != 0)
            continue;
        // Members are read-only, so the archive is never opened for writing, whatever the
        // caller asked for: a write is refused later with its own error.
        FILE *s = std::fopen(io.archive_path, "rb");
        if (!s) {
            hl_io_raise(HL_IO_ERR_ARCHIVE_OPEN, name);
            continue;
        }
        if (fseeko(s, member_offset(&e), SEEK_SET) != 0) {
            std::fclose(s);
            hl_io_raise(HL_IO_ERR_ARCHIVE_OPEN, name);
            continue;
        }
        HL_FILE *f = hl_io_file_init();
        if (!f) {
            std::fclose(s);
            return nullptr;
        }
        hl_string_new(&f->name, name, 0);
        f->stream = s;
        f->member = (int32_t)i + 1;
        (void)mode;
        return f;
    }
    return nullptr;
}

void close_record(HL_FILE *f) {
    if (f->stream)
        std::fclose(f->stream);
    f->stream = nullptr;
    hl_io_file_deinit(f);
}

} // namespace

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

void hl_io_raise_shown(int32_t code, const char *detail) {
    HL_MODULE_CONFIG shown;
    shown.report = 1;
    hl_error_raise(io.module_id, code, &shown, detail);
}

bool hl_io_is_bare(const char *name) {
    return !has_char(name, '\\') && !has_char(name, '/');
}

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
    const char *prefix = active_prefix();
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
    io.user_prefix = nullptr;
    io.user_owned = false;
    io.u3_prefix = nullptr;
    io.u3_owned = false;
    io.config_path_cached = nullptr;
    free_toc();
    if (!hl_list_create(&io.open_list))
        return 0;
    if (!hl_io_cwd_get(io.start_dir, sizeof io.start_dir))
        io.start_dir[0] = 0;
    hl_io_u3_setup();

    if (!config || !config->archive_name)
        return 1;
    HL_FILE *f = hl_io_fopen(config->archive_name, "rb");
    if (!f) {
        hl_io_raise_shown(HL_IO_ERR_OPEN, config->archive_name);
        return 0;
    }
    bool ok = absolute_host_path(f->path ? f->path : config->archive_name, io.archive_path,
                                 sizeof io.archive_path) &&
              archive_load(f->stream);
    hl_io_fclose(f);
    if (!ok) {
        free_toc();
        io.archive_path[0] = 0;
        hl_io_raise(HL_IO_ERR_ARCHIVE_INIT);
        return 0;
    }
    return 1;
}

int hl_io_shutdown(void) {
    if (!io.open_list)
        return 1;
    if (io.open_count > 0)
        hl_io_raise(HL_IO_ERR_NOT_CLOSED);
    bool report = (io.config && io.config->report) || hl_error_report_all;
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
    free_toc();
    io.archive_path[0] = 0;
    hl_io_config_release();
    return 1;
}

void hl_io_u3_setup(void) {
    const char *u3 = std::getenv("U3_APP_DATA_PATH");
    if (u3 && *u3) {
        size_t n = std::strlen(u3);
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
    io.launch_drive = plat_cwd_is_removable() ? io.start_dir[0] : 0;
}

char hl_io_launch_drive(void) {
    return io.launch_drive;
}

// ---- Records --------------------------------------------------------------------------------

HL_FILE *hl_io_file_init(void) {
    HL_FILE *f = (HL_FILE *)hl_mem_calloc(1, (int32_t)sizeof(HL_FILE));
    if (!f) {
        hl_io_raise(HL_IO_ERR_MALLOC);
        return nullptr;
    }
    if (io.open_list)
        hl_list_append(io.open_list, f);
    return f;
}

int hl_io_file_deinit(HL_FILE *file) {
    if (!file) {
        hl_io_raise(HL_IO_ERR_NULL_FILE);
        return 0;
    }
    if (file->name)
        hl_string_free(file->name);
    if (file->path)
        hl_string_free(file->path);
    if (io.open_list)
        hl_list_remove(io.open_list, file);
    hl_mem_free(file);
    return 1;
}

void hl_io_mode_parse(HL_FILE *file, const char *mode) {
    if (!file || !mode)
        return;
    file->mode = 0;
    if (has_char(mode, '+') || has_char(mode, 'w') || has_char(mode, 'a'))
        file->mode |= HL_IO_WRITE;
    if (has_char(mode, 'r') || std::strstr(mode, "w+"))
        file->mode |= HL_IO_READ;
    if (!file->mode)
        hl_io_raise(HL_IO_ERR_MODE, file->name);
}

int32_t hl_io_file_opened(HL_FILE *file) {
    if (!file) {
        hl_io_raise(HL_IO_ERR_NULL_FILE);
        return 0;
    }
    return file->opened;
}

// ---- Opening and closing --------------------------------------------------------------------

HL_FILE *hl_io_fopen(const char *name, const char *mode) {
    if (!name || !*name) {
        hl_io_raise(HL_IO_ERR_OPEN, "(null)");
        return nullptr;
    }
    if (!mode)
        mode = "";
    if (std::strlen(name) >= HL_IO_PATH_MAX) {
        hl_io_raise(HL_IO_ERR_OPEN, name);
        return nullptr;
    }
    if (has_char(name, '/'))
        hl_io_raise(HL_IO_ERR_SLASH, name);

    HL_FILE *f = member_open(name, mode);
    if (!f) {
        f = hl_io_file_init();
        if (!f)
            return nullptr;
        if (!hl_string_new(&f->name, name, 0)) {
            hl_io_file_deinit(f);
            return nullptr;
        }
        const char *prefix = active_prefix();
        if (prefix && hl_io_is_bare(name)) {
            char joined[HL_IO_PATH_MAX];
            if (hl_io_join(joined, sizeof joined, prefix, name))
                f->stream = hl_io_std_fopen(joined, mode);
            if (f->stream)
                hl_string_new(&f->path, joined, 0);
        }
        if (!f->stream)
            f->stream = hl_io_std_fopen(name, mode);
    }
    if (!f->stream) {
        if (io.report_failed_opens)
            hl_io_raise(HL_IO_ERR_OPEN, name);
        hl_io_file_deinit(f);
        return nullptr;
    }
    f->opened = 1;
    hl_io_mode_parse(f, mode);
    io.open_count++;
    return f;
}

int hl_io_fclose(HL_FILE *file) {
    if (!file) {
        hl_io_raise(HL_IO_ERR_NULL_FILE);
        return -1;
    }
    if (file->stream) {
        int r = std::fclose(file->stream);
        file->stream = nullptr;
        if (r != 0) {
            // The stream is gone either way; the record stays so the caller can report it.
            hl_io_raise(HL_IO_ERR_CLOSE, file->name);
            return r;
        }
    }
    if (file->opened && io.open_count > 0)
        io.open_count--;
    hl_io_file_deinit(file);
    return 0;
}

// ---- Reading --------------------------------------------------------------------------------

int32_t hl_io_fread(void *buffer, int32_t size, int32_t count, HL_FILE *file) {
    if (!file || !file->stream)
        return 0;
    if (!(file->mode & HL_IO_READ)) {
        refuse(HL_IO_ERR_WRITE_ONLY, "hl_io_fread", file);
        return 0;
    }
    if (size <= 0 || count <= 0)
        return count < 0 ? 0 : count;
    const HL_IO_ENTRY *e = member_entry(file);
    if (e) {
        int64_t left = member_end(e) - stream_pos(file->stream);
        if (left <= 0)
            return 0;
        if ((int64_t)size * count > left)
            count = (int32_t)(left / size);
        if (count == 0)
            return 0;
    }
    size_t got = std::fread(buffer, (size_t)size, (size_t)count, file->stream);
    if (e) {
        uint8_t key = member_key(e);
        uint8_t *p = (uint8_t *)buffer;
        for (size_t i = 0, n = got * (size_t)size; i < n; i++)
            p[i] ^= key;
    }
    io.bytes_read.fetch_add((int32_t)(got * (size_t)size));
    return (int32_t)got;
}

int32_t hl_io_fgetc(HL_FILE *file) {
    if (!file || !file->stream)
        return -1;
    if (!(file->mode & HL_IO_READ)) {
        refuse(HL_IO_ERR_WRITE_ONLY, "hl_io_fgetc", file);
        return 0;
    }
    const HL_IO_ENTRY *e = member_entry(file);
    if (e && stream_pos(file->stream) >= member_end(e))
        return -1;
    int c = std::fgetc(file->stream);
    if (c == EOF)
        return -1;
    return e ? (c ^ member_key(e)) : c;
}

char *hl_io_fgets_whole(char *buffer, int32_t n, HL_FILE *file, bool *whole) {
    *whole = true;
    if (!file || !file->stream || !buffer || n <= 0)
        return nullptr;
    if (!(file->mode & HL_IO_READ)) {
        refuse(HL_IO_ERR_WRITE_ONLY, "hl_io_fgets", file);
        return nullptr;
    }
    if (n == 1) {
        // No room for a character, as the C library's own fgets gives it.
        buffer[0] = 0;
        *whole = false;
        return buffer;
    }
    const HL_IO_ENTRY *e = member_entry(file);
    if (!e) {
        if (!std::fgets(buffer, n, file->stream))
            return nullptr;
        size_t len = std::strlen(buffer);
        io.bytes_read.fetch_add((int32_t)len);
        *whole = (len > 0 && buffer[len - 1] == '\n') || std::feof(file->stream);
        while (len > 0 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n'))
            buffer[--len] = 0;
        return buffer;
    }

    int64_t end = member_end(e);
    int64_t pos = stream_pos(file->stream);
    if (pos >= end)
        return nullptr;
    uint8_t key = member_key(e);
    int32_t stored = 0;
    bool line_end = false;
    while (stored < n - 1 && pos < end) {
        int c = std::fgetc(file->stream);
        if (c == EOF)
            break;
        c ^= key;
        pos++;
        if (c == '\r' || c == '\n') {
            line_end = true;
            if (pos < end) {
                int d = std::fgetc(file->stream);
                if (d != EOF) {
                    d ^= key;
                    if (!((c == '\r' && d == '\n') || (c == '\n' && d == '\r')))
                        fseeko(file->stream, -1, SEEK_CUR);
                }
            }
            break;
        }
        buffer[stored++] = (char)c;
    }
    buffer[stored] = 0;
    if (stored == 0 && !line_end)
        return nullptr;
    *whole = line_end || pos >= end;
    return buffer;
}

char *hl_io_fgets(char *buffer, int32_t n, HL_FILE *file) {
    bool whole;
    return hl_io_fgets_whole(buffer, n, file, &whole);
}

// ---- Writing --------------------------------------------------------------------------------

int32_t hl_io_fwrite(const void *data, int32_t size, int32_t count, HL_FILE *file) {
    if (!file || !file->stream)
        return 0;
    if (file->member)
        return refuse_member_write(file);
    if (!(file->mode & HL_IO_WRITE)) {
        refuse(HL_IO_ERR_READ_ONLY, "hl_io_fwrite", file);
        return 0;
    }
    if (size <= 0 || count <= 0 || !data)
        return 0;
    size_t put = std::fwrite(data, (size_t)size, (size_t)count, file->stream);
    if (put != (size_t)count)
        hl_io_raise(HL_IO_ERR_WRITE, file->name);
    return (int32_t)put;
}

int32_t hl_io_fputc(int32_t c, HL_FILE *file) {
    if (!file || !file->stream)
        return -1;
    if (file->member)
        return refuse_member_write(file);
    if (!(file->mode & HL_IO_WRITE)) {
        refuse(HL_IO_ERR_READ_ONLY, "hl_io_fputc", file);
        return -1;
    }
    int r = std::fputc(c, file->stream);
    if (r == EOF)
        hl_io_raise(HL_IO_ERR_WRITE, file->name);
    return r;
}

int32_t hl_io_fputs(const char *text, HL_FILE *file) {
    if (!file || !file->stream || !text)
        return -1;
    if (file->member)
        return refuse_member_write(file);
    if (!(file->mode & HL_IO_WRITE)) {
        refuse(HL_IO_ERR_READ_ONLY, "hl_io_fputs", file);
        return -1;
    }
    int r = std::fputs(text, file->stream);
    if (r < 0) {
        hl_io_raise(HL_IO_ERR_WRITE, file->name);
        return -1;
    }
    return r;
}

int32_t hl_io_flush(HL_FILE *file) {
    if (!file || !file->stream)
        return -1;
    if (!(file->mode & HL_IO_WRITE)) {
        refuse(HL_IO_ERR_READ_ONLY, "hl_io_flush", file);
        return -1;
    }
    return std::fflush(file->stream);
}

// ---- Positions ------------------------------------------------------------------------------

int32_t hl_io_fseek(HL_FILE *file, int32_t offset, int32_t whence) {
    if (!file || !file->stream)
        return -1;
    const HL_IO_ENTRY *e = member_entry(file);
    if (!e)
        return fseeko(file->stream, offset, whence);
    int64_t target;
    if (whence == SEEK_SET)
        target = (int64_t)member_offset(e) + offset;
    else if (whence == SEEK_END)
        target = member_end(e) + offset;
    else if (whence == SEEK_CUR)
        target = stream_pos(file->stream) + offset;
    else
        return -1;
    // A position before the member would read its neighbour in the archive: refused.
    if (target < (int64_t)member_offset(e))
        return -1;
    return fseeko(file->stream, target, SEEK_SET);
}

int32_t hl_io_ftell(HL_FILE *file) {
    if (!file || !file->stream)
        return -1;
    int64_t pos = stream_pos(file->stream);
    const HL_IO_ENTRY *e = member_entry(file);
    if (e && pos >= 0)
        pos -= member_offset(e);
    return (int32_t)pos;
}

void hl_io_rewind(HL_FILE *file) {
    if (!file || !file->stream)
        return;
    hl_io_fseek(file, 0, SEEK_SET);
    std::clearerr(file->stream);
}

int32_t hl_io_feof(HL_FILE *file) {
    if (!file || !file->stream)
        return 0;
    const HL_IO_ENTRY *e = member_entry(file);
    if (!e)
        return std::feof(file->stream);
    return stream_pos(file->stream) >= member_end(e) ? 16 : 0;
}

int32_t hl_io_bytes_read(void) {
    return io.bytes_read.load();
}
void hl_io_bytes_read_set(int32_t count) {
    io.bytes_read.store(count);
}

// ---- Whole files ----------------------------------------------------------------------------

int32_t hl_io_remove(const char *name) {
    HL_FILE *f = hl_io_fopen(name, "rb");
    if (!f)
        return 0;
    if (f->member) {
        hl_io_fclose(f);
        return 0;
    }
    char target[HL_IO_PATH_MAX];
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
    int32_t saved = io.report_failed_opens;
    io.report_failed_opens = 0;
    int32_t result = 0;
    if (flags & 1) {
        if (HL_FILE *f = hl_io_fopen(name, "rb")) {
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
    HL_FILE *in = nullptr;
    FILE *loose = nullptr;
    int64_t size = 0;
    if (flags & 1) {
        in = hl_io_fopen(source, "rb");
        if (!in)
            return 0;
        hl_io_fseek(in, 0, SEEK_END);
        size = hl_io_ftell(in);
        hl_io_fseek(in, 0, SEEK_SET);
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
    const char *prefix = active_prefix();
    bool fits = prefix && hl_io_is_bare(destination)
                    ? hl_io_join(target, sizeof target, prefix, destination)
                    : hl_io_join(target, sizeof target, destination, nullptr);

    int ok = 0;
    void *buffer = nullptr;
    FILE *out = nullptr;
    if (!fits || size < 0 || size > INT32_MAX)
        goto done;
    if (size > 0) {
        buffer = hl_mem_malloc((int32_t)size);
        if (!buffer)
            goto done;
        size_t got = in ? (size_t)hl_io_fread(buffer, 1, (int32_t)size, in)
                        : std::fread(buffer, 1, (size_t)size, loose);
        if (got != (size_t)size)
            goto done;
    }
    out = hl_io_std_fopen(target, "wb");
    if (!out)
        goto done;
    ok = (size == 0 || std::fwrite(buffer, 1, (size_t)size, out) == (size_t)size);
    if (std::fclose(out) != 0)
        ok = 0;
done:
    if (buffer)
        hl_mem_free(buffer);
    if (in)
        hl_io_fclose(in);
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
        const char *prefix = active_prefix();
        // Looked up in the table (read-only after start-up) rather than by opening the
        // member, so the central box may ask from any thread.
        if (hl_io_started() && member_named(name) && io.archive_path[0])
            prefix = nullptr;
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
    int32_t i = len - 1;
    while (i > 0 && path[i] != '\\' && path[i] != ':')
        i--;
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

namespace {

// Finds the program as a loose file and gives its absolute host path, so that exactly that file
// runs; a program named with a folder gets that folder as its current folder.
bool program_locate(const char *program, char *host, int32_t size) {
    char found[HL_IO_PATH_MAX];
    if (!program || !hl_io_loose_find(program, found, sizeof found))
        return false;
    if (!absolute_host_path(found, host, size))
        return false;
    char dir[HL_IO_PATH_MAX];
    if (hl_io_fgetdir(program, dir, sizeof dir) > 0)
        hl_io_cwd_set(dir);
    return true;
}

} // namespace

bool hl_io_run_and_wait_started(const char *program, int32_t *exit_code) {
    *exit_code = 0;
    char host[HL_IO_PATH_MAX];
    if (!program_locate(program, host, sizeof host))
        return false;
    int code = 0;
    if (!plat_run_and_wait(host, &code))
        return false;
    *exit_code = code;
    return true;
}

int32_t hl_io_run_and_wait(const char *program) {
    int32_t exit_code;
    hl_io_run_and_wait_started(program, &exit_code);
    return exit_code;
}

int32_t hl_io_run(const char *program) {
    char host[HL_IO_PATH_MAX];
    if (!program_locate(program, host, sizeof host))
        return -1;
    return plat_run(host) ? 1 : -1;
}

int hl_io_check_8_3(const char *path) {
    if (!path || !*path)
        return 1;
    size_t start_len = std::strlen(io.start_dir);
    const char *p = path;
    if (start_len > 0 && strncasecmp(path, io.start_dir, start_len) == 0)
        p = path + start_len;
    else if (path[0] && path[1] == ':')
        return 1;
    int name_chars = 0, ext_chars = 0;
    bool in_ext = false;
    for (;; p++) {
        char c = *p;
        if (c == 0 || c == '/' || c == ':' || c == '\\') {
            if (name_chars > 8 || ext_chars > 3)
                return 0;
            if (c == 0)
                return 1;
            name_chars = ext_chars = 0;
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

int32_t hl_io_archive_count(void) {
    return io.entries ? (int32_t)io.entry_count : 0;
}

const char *hl_io_archive_name(int32_t index, int second) {
    if (!io.entries || index < 0 || (uint32_t)index >= io.entry_count)
        return nullptr;
    return second ? io.entries[index].second : io.entries[index].name;
}
