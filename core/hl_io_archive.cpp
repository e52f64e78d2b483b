// The resource archive: its table of contents, read and checked once at start-up, and the
// opening of its members (read-only streams into the archive, each with its own key).
#include "hl_io.h"
#include "hl_io_internal.h"
#include "hl_io_test.h"

#include "hl_mem.h"
#include "hl_string.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

HL_IO_STATE &io = hl_io_state;

} // namespace

void hl_io_archive_free() {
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
bool hl_io_archive_load(FILE *s) {
    if (fseeko(s, 0, SEEK_END) != 0)
        return false;
    int64_t size = hl_io_stream_pos(s);
    if (size <= 8 || size < HL_IO_ARCHIVE_TRAILER)
        return false;
    uint8_t trailer[HL_IO_ARCHIVE_TRAILER];
    if (fseeko(s, size - HL_IO_ARCHIVE_TRAILER, SEEK_SET) != 0 ||
        fread(trailer, 1, sizeof trailer, s) != sizeof trailer)
        return false;
    if (hl_io_le32(trailer) != HL_IO_ARCHIVE_MAGIC)
        return false;
    uint32_t offset = hl_io_le32(trailer + 4);
    uint32_t count = hl_io_le32(trailer + 8);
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
        if (hl_io_member_end(&e) > size)
            return false;
    }
    io.entry_count = count;
    return true;
}

// 1 when the table names the member (by either name, in any letter case).
bool hl_io_member_named(const char *name) {
    if (!io.entries || !name)
        return false;
    for (uint32_t i = 0; i < io.entry_count; i++)
        if (strcasecmp(io.entries[i].name, name) == 0 ||
            strcasecmp(io.entries[i].second, name) == 0)
            return true;
    return false;
}

HL_FILE *hl_io_member_open(const char *name) {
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
        if (fseeko(s, hl_io_member_offset(&e), SEEK_SET) != 0) {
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
        return f;
    }
    return nullptr;
}

int32_t hl_io_archive_count(void) {
    return io.entries ? (int32_t)io.entry_count : 0;
}

const char *hl_io_archive_name(int32_t index, int second) {
    if (!io.entries || index < 0 || (uint32_t)index >= io.entry_count)
        return nullptr;
    return second ? io.entries[index].second : io.entries[index].name;
}
