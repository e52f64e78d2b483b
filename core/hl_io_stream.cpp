// Streams: the file records, opening (an archive member first, then a loose file in the
// prefix folder, then the name as given), reading, writing and positions. A member's reads and
// positions are kept inside its extent of the archive and decoded with its key.
#include "hl_io.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "hl_string.h"

#include <cstring>

namespace {

// Shorthand for the state the file module's sources share. The code below uses its list of open
// records, the open count, the byte counter and the flag for reporting failed opens.
HL_IO_STATE &io = hl_io_state;

bool has_char(const char *s, char c) {
    return std::strchr(s, c) != nullptr;
}

// Raises a refused read or write with the file's name in the detail.
void refuse(int32_t code, const char *op, const HL_FILE *f) {
    // A null pointer must not reach %s, so a record without a name is printed as (null).
    hl_io_raisef(code, "File: %s in %s", f->name ? f->name : "(null)", op);
}

// A write into the archive is always shown.
int32_t refuse_member_write(const HL_FILE *f) {
    hl_io_raise_shown(HL_IO_ERR_ARCHIVE_WRITE, f->name ? f->name : "");
    return -1;
}

} // namespace

// ---- Records --------------------------------------------------------------------------------

HL_FILE *hl_io_file_init(void) {
    // The block is zeroed, which later code relies on: hl_io_fopen tests the stream of a fresh
    // record before anything has set it.
    HL_FILE *f = (HL_FILE *)hl_mem_calloc(1, (int32_t)sizeof(HL_FILE));
    if (!f) {
        hl_io_raise(HL_IO_ERR_MALLOC);
        return nullptr;
    }
    // The list exists only while the module is started; a record made outside that time is simply
    // not listed.
    if (io.open_list)
        hl_list_append(io.open_list, f);
    return f;
}

// Frees the record and its two strings but does not close the stream. hl_io_fclose closes it
// first, and hl_io_fopen comes here only with a record whose stream is null.
int hl_io_file_deinit(HL_FILE *file) {
    if (!file) {
        hl_io_raise(HL_IO_ERR_NULL_FILE);
        return 0;
    }
    if (file->name)
        hl_string_free(file->name);
    if (file->path)
        hl_string_free(file->path);
    // The list holds the bare pointer, so the record has to leave it before its memory is freed.
    if (io.open_list)
        hl_list_remove(io.open_list, file);
    hl_mem_free(file);
    return 1;
}

// Turns the mode text into the flags that the reading and writing functions test. "r" gives
// HL_IO_READ, "w" gives HL_IO_WRITE, "r+" and "w+" give both. The old flags are cleared first, so
// a second call replaces them.
void hl_io_mode_parse(HL_FILE *file, const char *mode) {
    if (!file || !mode)
        return;
    file->mode = 0;
    if (has_char(mode, '+') || has_char(mode, 'w') || has_char(mode, 'a'))
        file->mode |= HL_IO_WRITE;
    if (has_char(mode, 'r') || std::strstr(mode, "w+"))
        file->mode |= HL_IO_READ;
    // Without a known letter both flags stay clear: the record remains usable, but reads from it
    // are refused.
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
    // The comparison leaves room for the terminator: the longest accepted name has HL_IO_PATH_MAX
    // - 1 characters.
    if (std::strlen(name) >= HL_IO_PATH_MAX) {
        hl_io_raise(HL_IO_ERR_OPEN, name);
        return nullptr;
    }
    // Only reports the slash; the open goes on with the name unchanged.
    if (has_char(name, '/'))
        hl_io_raise(HL_IO_ERR_SLASH, name);

    // The archive is asked first whatever the mode, so a member hides a loose file of the same
    // name.
    HL_FILE *f = hl_io_member_open(name);
    if (!f) {
        f = hl_io_file_init();
        if (!f)
            return nullptr;
        if (!hl_string_new(&f->name, name, 0)) {
            hl_io_file_deinit(f);
            return nullptr;
        }
        const char *prefix = hl_io_active_prefix();
        if (prefix && hl_io_is_bare(name)) {
            char joined[HL_IO_PATH_MAX];
            // When the joined path had to be cut, the stream stays null and the name as given is
            // tried below.
            if (hl_io_join(joined, sizeof joined, prefix, name))
                f->stream = hl_io_std_fopen(joined, mode);
            // The path is set only for a file found in the prefix folder; it stays null when the
            // name as given was opened.
            if (f->stream)
                hl_string_new(&f->path, joined, 0);
        }
        if (!f->stream)
            f->stream = hl_io_std_fopen(name, mode);
    }
    if (!f->stream) {
        // The flag governs only this report; the caller gets null either way.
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

// Gives 0 once the record is freed, after which the pointer must not be used again. A nonzero
// result for a non-null file means that the record still exists.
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
            // The record is still marked opened and counted here. As its stream is now null, a
            // second hl_io_fclose skips the closing, lowers the count and frees the record.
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
    // Also keeps a size of 0 away from the division below.
    if (size <= 0 || count <= 0)
        return count < 0 ? 0 : count;
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    if (e) {
        // The archive's stream runs on past the member, so the C library's end of file cannot stop
        // the read; the limit comes from the member's extent.
        int64_t left = hl_io_member_end(e) - hl_io_stream_pos(file->stream);
        if (left <= 0)
            return 0;
        // Cuts the request to whole elements. With 10 bytes left, a size of 4 and a count of 3, 12
        // exceeds 10 and the count becomes 2. The product is taken in 64 bits so that it cannot
        // overflow.
        if ((int64_t)size * count > left)
            count = (int32_t)(left / size);
        if (count == 0)
            return 0;
    }
    size_t got = std::fread(buffer, (size_t)size, (size_t)count, file->stream);
    if (e) {
        uint8_t key = hl_io_member_key(e);
        uint8_t *p = (uint8_t *)buffer;
        // Each byte is decoded with the same key whatever its position, so a read may start
        // anywhere after a seek.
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
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    if (e && hl_io_stream_pos(file->stream) >= hl_io_member_end(e))
        return -1;
    // End of file is tested before decoding, because EOF combined with the key would pass for some
    // other value.
    int c = std::fgetc(file->stream);
    if (c == EOF)
        return -1;
    return e ? (c ^ hl_io_member_key(e)) : c;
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
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    if (!e) {
        if (!std::fgets(buffer, n, file->stream))
            return nullptr;
        // The length is taken before the line end is stripped: "ab\r\n" adds 4 to the byte counter
        // and reaches the caller as "ab". The test for a whole line needs the newline still in
        // place too.
        size_t len = std::strlen(buffer);
        io.bytes_read.fetch_add((int32_t)len);
        *whole = (len > 0 && buffer[len - 1] == '\n') || std::feof(file->stream);
        while (len > 0 && (buffer[len - 1] == '\r' || buffer[len - 1] == '\n'))
            buffer[--len] = 0;
        return buffer;
    }

    int64_t end = hl_io_member_end(e);
    int64_t pos = hl_io_stream_pos(file->stream);
    if (pos >= end)
        return nullptr;
    uint8_t key = hl_io_member_key(e);
    int32_t stored = 0;
    bool line_end = false;
    // Stops one short of n to leave room for the terminator, and at the member's end even if no
    // line end was seen.
    while (stored < n - 1 && pos < end) {
        int c = std::fgetc(file->stream);
        if (c == EOF)
            break;
        c ^= key;
        pos++;
        // A line end is one character or a mixed pair. From "ab\r\ncd" the caller gets "ab" and
        // the next read starts at c.
        if (c == '\r' || c == '\n') {
            line_end = true;
            if (pos < end) {
                int d = std::fgetc(file->stream);
                if (d != EOF) {
                    d ^= key;
                    // The second character was not the other half of a pair, so it is put back by
                    // seeking. In "a\n\nb" the second newline is thus kept and read next as an
                    // empty line.
                    if (!((c == '\r' && d == '\n') || (c == '\n' && d == '\r')))
                        fseeko(file->stream, -1, SEEK_CUR);
                }
            }
            break;
        }
        buffer[stored++] = (char)c;
    }
    buffer[stored] = 0;
    // Tells a blank line, returned as an empty string, from having read nothing, returned as null.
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
    // Tested before the mode, so a member gets the archive error even when it was opened for
    // reading only. The result is then -1, not a count of 0.
    if (file->member)
        return refuse_member_write(file);
    if (!(file->mode & HL_IO_WRITE)) {
        refuse(HL_IO_ERR_READ_ONLY, "hl_io_fwrite", file);
        return 0;
    }
    if (size <= 0 || count <= 0 || !data)
        return 0;
    size_t put = std::fwrite(data, (size_t)size, (size_t)count, file->stream);
    // A short write is reported, and the caller still gets the number of complete elements
    // written.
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
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    if (!e)
        return fseeko(file->stream, offset, whence);
    // Offsets are relative to the member and turned into archive positions. For a member at 1000
    // with size 200, SEEK_SET with 50 goes to 1050 and SEEK_END with -10 goes to 1190.
    int64_t target;
    if (whence == SEEK_SET)
        target = (int64_t)hl_io_member_offset(e) + offset;
    else if (whence == SEEK_END)
        target = hl_io_member_end(e) + offset;
    else if (whence == SEEK_CUR)
        target = hl_io_stream_pos(file->stream) + offset;
    else
        return -1;
    // A position before the member would read its neighbour in the archive: refused.
    if (target < (int64_t)hl_io_member_offset(e))
        return -1;
    // A target past the member's end is let through; reads from there give nothing, since they
    // compare the position with the extent.
    return fseeko(file->stream, target, SEEK_SET);
}

int32_t hl_io_ftell(HL_FILE *file) {
    if (!file || !file->stream)
        return -1;
    int64_t pos = hl_io_stream_pos(file->stream);
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    // The reverse of the seek: archive position 1050 in a member at 1000 is reported as 50. A
    // failed position stays -1.
    if (e && pos >= 0)
        pos -= hl_io_member_offset(e);
    // A place past what 32 bits hold is an error, as the C library's ftell gives it: a
    // truncated number would be taken for a size.
    return pos > INT32_MAX ? -1 : (int32_t)pos;
}

void hl_io_rewind(HL_FILE *file) {
    if (!file || !file->stream)
        return;
    hl_io_fseek(file, 0, SEEK_SET);
    // Seeking resets the end-of-file mark but not the error mark, so both are cleared here.
    std::clearerr(file->stream);
}

int32_t hl_io_feof(HL_FILE *file) {
    if (!file || !file->stream)
        return 0;
    const HL_IO_ENTRY *e = hl_io_member_entry(file);
    if (!e)
        return std::feof(file->stream);
    // Judged by position, so it is true as soon as the last byte has been read. A loose file
    // reports its end only after a read has run into it.
    return hl_io_stream_pos(file->stream) >= hl_io_member_end(e) ? 16 : 0;
}

int32_t hl_io_bytes_read(void) {
    return io.bytes_read.load();
}
void hl_io_bytes_read_set(int32_t count) {
    io.bytes_read.store(count);
}
