// The file module: loose files and members of the resource archive behind one record, string
// files (sectioned key=value text) with a keep-open cache, and the per-user folder with the
// config ini.
//
// Names inside the program keep their Windows form (backslashes, any letter case). They become
// host paths only at the operating-system call, where every part of a loose name is resolved
// without regard to letter case (an exact match first). A mode without 'b' is a text stream:
// "\n" is written as CR LF and CR LF is read back as "\n".
#pragma once
#include <cstdint>
#include <cstdio>

// Start-up record that the entry function owns; the module keeps the pointer. Its first field
// is the common report flag of every module's record.
struct HL_IO_CONFIG {
    int32_t report;     // non-zero: the module's errors are shown
    char *archive_name; // "resource.dat"; null: no archive
    char *ini_name;     // the config ini's name (texts.txt [Application] INIFile)
};

// Mode bits of an open file.
enum : uint32_t {
    HL_IO_READ = 1,
    HL_IO_WRITE = 2,
};

// One open file, loose or archive member. Members are read-only.
struct HL_FILE {
    FILE *stream;   // for a member: a stream on the archive positioned inside the member
    char *name;     // the name as the caller gave it
    char *path;     // the full path when a folder was put in front; null otherwise
    int32_t opened; // 1 once open
    int32_t member; // archive entry index + 1; 0 for a loose file
    uint32_t mode;  // HL_IO_READ | HL_IO_WRITE
};

#define HL_IO_ARCHIVE_MAGIC 0xBABEFACEu
// Bytes of the archive's trailer and of one table-of-contents record behind the two names.
#define HL_IO_ARCHIVE_TRAILER 13
#define HL_IO_ARCHIVE_RECORD 13

// Size of every fixed path buffer of the module (a composed path is cut to fit).
#define HL_IO_PATH_MAX 1024

// Codes of the module "File I/O" (index into its message table).
enum {
    HL_IO_ERR_MALLOC = 0,
    HL_IO_ERR_OPEN = 1,
    HL_IO_ERR_WRITE = 2,
    HL_IO_ERR_READ = 3,
    HL_IO_ERR_CLOSE = 4,
    HL_IO_ERR_RENAME = 5,
    HL_IO_ERR_REMOVE = 6,
    HL_IO_ERR_NULL_FILE = 7,
    HL_IO_ERR_NOT_CLOSED = 8,
    HL_IO_ERR_ARCHIVE_INIT = 9,
    HL_IO_ERR_ARCHIVE_MEMORY = 10,
    HL_IO_ERR_ARCHIVE_OPEN = 11,
    HL_IO_ERR_INI_SECTION = 13,
    HL_IO_ERR_INI_KEY = 14,
    HL_IO_ERR_INI_VALUE_SIZE = 15,
    HL_IO_ERR_NO_MEMORY = 16,
    HL_IO_ERR_BUFFER_SMALL = 17,
    HL_IO_ERR_MODE = 18,
    HL_IO_ERR_READ_ONLY = 19,
    HL_IO_ERR_WRITE_ONLY = 20,
    HL_IO_ERR_INI_NULL_NAME = 21,
    HL_IO_ERR_INI_ALREADY_OPEN = 22,
    HL_IO_ERR_INI_NOT_OPEN = 23,
    HL_IO_ERR_ARCHIVE_PAST_END = 24,
    HL_IO_ERR_ARCHIVE_WRITE = 25,
    HL_IO_ERR_8_3 = 26,
    HL_IO_ERR_SLASH = 27,
};

// ---- Host streams -------------------------------------------------------------------------

// Opens a program name (Windows form) as a standard stream on the host. A mode without 'b' gives
// a text stream (CR LF on disk, "\n" in the program). Works whether or not the module is
// started; no folder is put in front of the name.
FILE *hl_io_std_fopen(const char *name, const char *mode);
// Turns a program name into the host path that an open would use: backslashes become slashes
// and each existing part is matched without regard to letter case. 1 on success, 0 when it
// does not fit into size bytes.
int hl_io_host_path(const char *name, char *out, int32_t size);
// Test support: the folders looked up on the host while names were resolved, counted per
// folder since the last reset; _most gives the largest count and the folder it belongs to.
void hl_io_host_lookups_reset(void);
int32_t hl_io_host_lookups_most(char *path, int32_t size);

// ---- Start-up and files -------------------------------------------------------------------

int hl_io_init(HL_IO_CONFIG *config);
int hl_io_shutdown(void);

HL_FILE *hl_io_fopen(const char *name, const char *mode);
int hl_io_fclose(HL_FILE *file);
int32_t hl_io_fread(void *buffer, int32_t size, int32_t count, HL_FILE *file);
int32_t hl_io_fgetc(HL_FILE *file);
char *hl_io_fgets(char *buffer, int32_t n, HL_FILE *file);
int32_t hl_io_fwrite(const void *data, int32_t size, int32_t count, HL_FILE *file);
int32_t hl_io_fputc(int32_t c, HL_FILE *file);
int32_t hl_io_fputs(const char *text, HL_FILE *file);
int32_t hl_io_fseek(HL_FILE *file, int32_t offset, int32_t whence);
int32_t hl_io_ftell(HL_FILE *file);
void hl_io_rewind(HL_FILE *file);
int32_t hl_io_feof(HL_FILE *file);
int32_t hl_io_flush(HL_FILE *file);

HL_FILE *hl_io_file_init(void);
int hl_io_file_deinit(HL_FILE *file);
void hl_io_mode_parse(HL_FILE *file, const char *mode);
int32_t hl_io_file_opened(HL_FILE *file);

int32_t hl_io_remove(const char *name);
// flags 1: through hl_io_fopen (1 member, 2 loose file); flags 2: loose files only (OR 2).
int32_t hl_io_file_exists(const char *name, int32_t flags);
// flags 1: the source opens through hl_io_fopen (members decoded); 2: loose source only.
int hl_io_file_copy(const char *destination, const char *source, int32_t flags);
void *hl_io_file_load(const char *name, int32_t *size);
int hl_io_file_save(const char *name, const void *data, int32_t size);

// The folder that the module puts in front of a bare name, written into folder (size bytes
// with the terminator): 1. A name with a folder is copied instead: 0. When the text does not
// fit, folder is left empty and the result is -1 (File I/O error 17).
int hl_io_prefix_get(const char *name, char *folder, int32_t size);
int32_t hl_io_fgetdir(const char *path, char *buffer, int32_t size);
// The current folder in Windows form with a trailing backslash; 1 on success.
int hl_io_cwd_get(char *buffer, int32_t size);
int hl_io_cwd_set(const char *path);
// Runs a loose program file and waits for it: its exit code, or 0 when it does not exist.
int32_t hl_io_run_and_wait(const char *program);
int32_t hl_io_run(const char *program);
int hl_io_check_8_3(const char *path);
int32_t hl_io_bytes_read(void);
void hl_io_bytes_read_set(int32_t count);
void hl_io_u3_setup(void);
// The launch drive letter (0 unless the program runs from a removable or remote medium).
char hl_io_launch_drive(void);

// ---- String files -------------------------------------------------------------------------

// One entry of the keep-open cache.
struct HL_IO_KEEP_OPEN {
    HL_FILE *file;
    char *section;            // the section last found in this file, or null
    int32_t section_position; // the position just behind that section's header line
};

// Modes of hl_io_ini_set_mode (the low byte is compared; the values do not combine).
enum : int32_t {
    KEEP_OPEN = 1,
    KEEP_CLOSE = 2,
    HL_IO_INI_KEYS_QUIET = 4,      // missing keys are not reported
    HL_IO_INI_KEYS_QUIET_FLIP = 8, // flips that
    HL_IO_INI_SECTIONS_QUIET = 16, // missing sections are not reported
    HL_IO_INI_SECTIONS_QUIET_FLIP = 32,
};

int32_t hl_io_ini_get_string(const char *section, const char *key, char *buffer, int32_t size,
                             const char *file);
int32_t hl_io_ini_get_int(const char *section, const char *key, int32_t *out, const char *file);
int32_t hl_io_ini_get_float(const char *section, const char *key, float *out, const char *file);
int hl_io_ini_set_mode(const char *file, int32_t mode);
int hl_io_ini_last_failed(int32_t which);
int hl_io_ini_set_string(const char *section, const char *key, const char *value, const char *file);
int hl_io_ini_set_int(const char *section, const char *key, int32_t value, const char *file);
// Sets count keys of one section with one rewrite of the file; the bytes are those that count
// calls of hl_io_ini_set_string in the same order would leave.
int hl_io_ini_set_strings(const char *section, const char *const *keys, const char *const *values,
                          int32_t count, const char *file);
// Test support: how many times the writer has written a file in this run.
int32_t hl_io_ini_rewrites(void);
int hl_io_ini_set_float(const char *section, const char *key, float value, const char *file);
int hl_io_ini_set_string_inplace(const char *section, const char *key, const char *value,
                                 const char *file);

// ---- Per-user folder and config ini -------------------------------------------------------

void hl_io_user_folder_setup(const char *ini, const char *title);
int32_t hl_io_config_setup(const char *ini, const char *title);
// The config ini's full path (also before start-up and after shutdown), or null.
const char *hl_io_config_path(void);
void hl_io_config_path_keep(void);
