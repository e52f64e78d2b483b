// State shared by the file module's sources (start-up, the archive, streams, whole files and
// folders, running programs, string files, per-user folder).
#pragma once
#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

// One entry of the archive's table of contents. The names point into the decoded table
// (upper-cased in place); the record holds offset, size, 4 reserved bytes and the key.
struct HL_IO_ENTRY {
    char *name;
    char *second;
    const uint8_t *record;
};

struct HL_IO_STATE {
    HL_IO_CONFIG *config;
    int32_t module_id = -1;
    HL_LIST *open_list; // null while the module is not started
    int32_t open_count;
    char start_dir[HL_IO_PATH_MAX]; // Windows form, trailing backslash
    char *u3_prefix;                // hl_mem copy, or the fixed text after shutdown
    bool u3_owned;
    char *user_prefix; // per-user folder with a trailing backslash
    bool user_owned;
    char launch_drive;

    // The archive: its absolute host path, resolved once at start-up, and the decoded table.
    char archive_path[HL_IO_PATH_MAX];
    uint8_t *toc;
    HL_IO_ENTRY *entries;
    uint32_t entry_count;

    int32_t report_failed_opens = 1;
    std::atomic<int32_t> bytes_read{0};

    // String files.
    HL_LIST *ini_cache;
    int32_t ini_quiet;
    int32_t ini_last_failed;

    // Per-user folder and config path.
    char config_path_buffer[HL_IO_PATH_MAX];
    char u3_config_path_buffer[HL_IO_PATH_MAX];
    char user_folder_kept[HL_IO_PATH_MAX];
    char ini_name_kept[HL_IO_PATH_MAX]; // the ini name after shutdown (the record may be gone)
    char *config_path_cached;
};

extern HL_IO_STATE hl_io_state;

inline bool hl_io_started() {
    return hl_io_state.open_list != nullptr;
}

// Raises a File I/O error (silent unless reporting); the detail may be null.
void hl_io_raise(int32_t code, const char *detail = nullptr);
void hl_io_raisef(int32_t code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Raises and shows the error whatever the report flags say.
void hl_io_raise_shown(int32_t code, const char *detail);

// 1 when the name has no folder part ('\\' or '/').
bool hl_io_is_bare(const char *name);
// Finds a loose file: prefix (U3, else per-user) + name, then the name as given. Writes the
// name that opened into out; 1 when found.
int hl_io_loose_find(const char *name, char *out, int32_t size);
// hl_io_run_and_wait that also tells whether the program could be started at all (its exit
// code alone cannot: 0 is also what a program that is not there gives).
bool hl_io_run_and_wait_started(const char *program, int32_t *exit_code);
// Concatenates into a fixed buffer (always terminated); false when it had to be cut, so that a
// cut path is never opened in place of the real one.
bool hl_io_join(char *out, int32_t size, const char *a, const char *b);
// The name itself when it has a folder, else the name in the folder hl_io_prefix_get gives it;
// false when the path had to be cut.
bool hl_io_prefixed_name(char *out, int32_t size, const char *name);
// Closes the string-file cache (file module shutdown): frees the entries, not their files.
void hl_io_ini_cache_release(void);
// Per-user folder after shutdown (called from hl_io_shutdown).
void hl_io_config_release(void);

// hl_io_fgets that also tells whether the line's end (or the file's) was reached: false when
// the line goes on past the buffer.
char *hl_io_fgets_whole(char *buffer, int32_t n, HL_FILE *file, bool *whole);

// ---- The archive (hl_io_archive.cpp) ----------------------------------------------------------

inline uint32_t hl_io_le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The table entry of an open member, or null for a loose file.
inline const HL_IO_ENTRY *hl_io_member_entry(const HL_FILE *f) {
    if (!f || f->member <= 0 || !hl_io_state.entries ||
        (uint32_t)f->member > hl_io_state.entry_count)
        return nullptr;
    return &hl_io_state.entries[f->member - 1];
}
inline uint32_t hl_io_member_offset(const HL_IO_ENTRY *e) {
    return hl_io_le32(e->record);
}
inline uint32_t hl_io_member_size(const HL_IO_ENTRY *e) {
    return hl_io_le32(e->record + 4);
}
inline uint8_t hl_io_member_key(const HL_IO_ENTRY *e) {
    return e->record[12];
}
inline int64_t hl_io_member_end(const HL_IO_ENTRY *e) {
    return (int64_t)hl_io_member_offset(e) + hl_io_member_size(e);
}

inline int64_t hl_io_stream_pos(FILE *s) {
    return s ? (int64_t)ftello(s) : -1;
}

// Reads and checks the table of contents of the open archive stream; false when it is damaged
// (the table may be half built then: hl_io_archive_free clears it).
bool hl_io_archive_load(FILE *s);
void hl_io_archive_free(void);
// 1 when the table names the member (by either name, in any letter case).
bool hl_io_member_named(const char *name);
// Opens the member of that name (either name, any letter case) as a read-only record, or null.
HL_FILE *hl_io_member_open(const char *name);

// ---- Start-up and helpers (hl_io.cpp) ---------------------------------------------------------

// The U3 folder when there is one, else the per-user folder (null before it is set up).
const char *hl_io_active_prefix(void);
// Absolute host path of an opened name, so that a later change of folder cannot lose it.
bool hl_io_absolute_host_path(const char *name, char *out, int32_t size);
