// String files: sectioned key=value text read through the file module (so they may be archive
// members), with a keep-open cache, and a writer that never loses the old file.
#include "hl_io.h"
#include "hl_io_internal.h"

#include "hl_mem.h"
#include "hl_string.h"
#include "plat_sys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HL_IO_STATE &io = hl_io_state;

// The reader takes at most 1023 characters of a line at a time.
constexpr int32_t kLineSize = 1024;

HL_IO_KEEP_OPEN *cache_find(const char *file) {
    if (!io.ini_cache || !file)
        return nullptr;
    hl_list_rewind(io.ini_cache);
    while (hl_list_has_more(io.ini_cache)) {
        HL_IO_KEEP_OPEN *e = (HL_IO_KEEP_OPEN *)hl_list_next(io.ini_cache);
        if (e->file && e->file->name && std::strcmp(e->file->name, file) == 0)
            return e;
    }
    return nullptr;
}

bool is_header(const char *line, const char *section) {
    size_t n = std::strlen(section);
    return line[0] == '[' && std::strncmp(line + 1, section, n) == 0 && line[1 + n] == ']';
}

bool is_key_line(const char *line, const char *key) {
    size_t n = std::strlen(key);
    return std::strncmp(line, key, n) == 0 && line[n] == '=';
}

bool report_quiet(int32_t bit) {
    return (io.ini_quiet & bit) != 0;
}

void remember_section(HL_IO_KEEP_OPEN *entry, const char *section) {
    if (entry->section)
        hl_string_free(entry->section);
    entry->section = nullptr;
    hl_string_new(&entry->section, section, 0);
    if (entry->section && io.config && io.config->report)
        hl_mem_name(entry->section, section);
    entry->section_position = hl_io_ftell(entry->file);
}

// Reads one line of at most kLineSize - 1 characters; the rest of a longer line is passed
// over, so that its tail is never taken for a line of its own.
char *next_line(char *line, HL_FILE *f) {
    bool whole;
    if (!hl_io_fgets_whole(line, kLineSize, f, &whole))
        return nullptr;
    char rest[256];
    while (!whole && hl_io_fgets_whole(rest, sizeof rest, f, &whole)) {
    }
    return line;
}

// Copies text up to its first CR or LF into out: a line end inside a key or value would
// split the line on disk and corrupt the file.
std::string one_line(const char *text) {
    std::string s(text ? text : "");
    size_t cut = s.find_first_of("\r\n");
    if (cut != std::string::npos)
        s.resize(cut);
    return s;
}

} // namespace

int32_t hl_io_ini_get_string(const char *section, const char *key, char *buffer, int32_t size,
                             const char *file) {
    if (!buffer || size <= 0) {
        hl_io_raise(HL_IO_ERR_BUFFER_SMALL, file);
        io.ini_last_failed = 1;
        return 0;
    }
    buffer[0] = 0;
    if (!section || !key || !file) {
        io.ini_last_failed = 1;
        return 0;
    }
    HL_IO_KEEP_OPEN *entry = cache_find(file);
    HL_FILE *f = entry ? entry->file : nullptr;
    bool wrap = entry != nullptr;
    if (!f) {
        f = hl_io_fopen(file, "rb");
        if (!f) {
            hl_io_raise(HL_IO_ERR_OPEN, file);
            io.ini_last_failed = 1;
            return 0;
        }
    }
    auto fail = [&](int32_t code, int32_t quiet_bit) {
        if (!report_quiet(quiet_bit))
            hl_io_raisef(code, "%s,[%s]%s", file, section, key);
        if (!entry)
            hl_io_fclose(f);
        io.ini_last_failed = 1;
        return 0;
    };

    char line[kLineSize];
    if (!(entry && entry->section && std::strcmp(entry->section, section) == 0)) {
        bool found = false;
        for (int pass = 0; pass < (wrap ? 2 : 1) && !found; pass++) {
            if (pass == 1)
                hl_io_fseek(f, 0, SEEK_SET);
            while (next_line(line, f)) {
                if (is_header(line, section)) {
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            if (wrap) {
                // The file is back at its start: the remembered section no longer applies.
                hl_io_fseek(f, 0, SEEK_SET);
                if (entry->section)
                    hl_string_free(entry->section);
                entry->section = nullptr;
            }
            return fail(HL_IO_ERR_INI_SECTION, HL_IO_INI_SECTIONS_QUIET);
        }
        if (wrap)
            remember_section(entry, section);
    }

    bool found = false;
    for (int pass = 0; pass < (wrap ? 2 : 1) && !found; pass++) {
        if (pass == 1)
            hl_io_fseek(f, entry->section_position, SEEK_SET);
        while (next_line(line, f)) {
            if (line[0] == '[')
                break;
            if (is_key_line(line, key)) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        // Back to the section's start, so that the next read of this section cannot run on
        // into the following one.
        if (wrap)
            hl_io_fseek(f, entry->section_position, SEEK_SET);
        return fail(HL_IO_ERR_INI_KEY, HL_IO_INI_KEYS_QUIET);
    }
    if (!entry)
        hl_io_fclose(f);

    size_t len = std::strlen(line);
    for (int i = 0; i < 2 && len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n'); i++)
        line[--len] = 0;
    const char *value = line + std::strlen(key) + 1;
    size_t value_len = std::strlen(value);
    size_t copied = value_len;
    if (value_len > (size_t)size - 1) {
        copied = (size_t)size - 1;
        hl_io_raisef(HL_IO_ERR_INI_VALUE_SIZE, "[%s]%s=%s", section, key, value);
    }
    std::memcpy(buffer, value, copied);
    buffer[copied] = 0;
    io.ini_last_failed = 0;
    return (int32_t)copied;
}

int32_t hl_io_ini_get_int(const char *section, const char *key, int32_t *out, const char *file) {
    char buffer[256];
    int32_t r = hl_io_ini_get_string(section, key, buffer, sizeof buffer, file);
    hl_string_trim(buffer);
    if (out)
        *out = std::atoi(buffer);
    return r;
}

int32_t hl_io_ini_get_float(const char *section, const char *key, float *out, const char *file) {
    char buffer[256];
    int32_t r = hl_io_ini_get_string(section, key, buffer, sizeof buffer, file);
    if (r > 0 && out) {
        float v;
        if (std::sscanf(buffer, "%f", &v) == 1)
            *out = v;
    }
    return r;
}

int hl_io_ini_set_mode(const char *file, int32_t mode) {
    switch (mode & 0xFF) {
    case KEEP_OPEN: {
        if (!file) {
            hl_io_raise(HL_IO_ERR_INI_NULL_NAME);
            return 0;
        }
        if (cache_find(file)) {
            hl_io_raise(HL_IO_ERR_INI_ALREADY_OPEN, file);
            return 0;
        }
        if (!io.ini_cache && !hl_list_create(&io.ini_cache))
            return 0;
        HL_FILE *f = hl_io_fopen(file, "rb");
        if (!f)
            return 0;
        HL_IO_KEEP_OPEN *e = (HL_IO_KEEP_OPEN *)hl_mem_calloc(1, sizeof(HL_IO_KEEP_OPEN));
        if (!e) {
            hl_io_fclose(f);
            hl_io_raise(HL_IO_ERR_MALLOC);
            return 0;
        }
        if (io.config && io.config->report)
            hl_mem_name(e, file);
        e->file = f;
        hl_list_append(io.ini_cache, e);
        return 1;
    }
    case KEEP_CLOSE: {
        HL_IO_KEEP_OPEN *e = cache_find(file);
        if (!e) {
            hl_io_raise(HL_IO_ERR_INI_NOT_OPEN, file);
            return 0;
        }
        hl_list_remove(io.ini_cache, e);
        hl_io_fclose(e->file);
        if (e->section)
            hl_string_free(e->section);
        hl_mem_free(e);
        return 1;
    }
    case HL_IO_INI_KEYS_QUIET:
        io.ini_quiet |= HL_IO_INI_KEYS_QUIET;
        return 1;
    case HL_IO_INI_KEYS_QUIET_FLIP:
        io.ini_quiet ^= HL_IO_INI_KEYS_QUIET;
        return 1;
    case HL_IO_INI_SECTIONS_QUIET:
        io.ini_quiet |= HL_IO_INI_SECTIONS_QUIET;
        return 1;
    case HL_IO_INI_SECTIONS_QUIET_FLIP:
        io.ini_quiet ^= HL_IO_INI_SECTIONS_QUIET;
        return 1;
    default:
        return 0;
    }
}

int hl_io_ini_last_failed(int32_t which) {
    return which == 1 ? io.ini_last_failed : 0;
}

void hl_io_ini_cache_release(void) {
    if (!io.ini_cache)
        return;
    // The cached files themselves were closed with the other open files.
    while (HL_IO_KEEP_OPEN *e = (HL_IO_KEEP_OPEN *)hl_list_first(io.ini_cache)) {
        hl_list_remove(io.ini_cache, e);
        if (e->section)
            hl_string_free(e->section);
        hl_mem_free(e);
    }
    hl_list_destroy(io.ini_cache);
    io.ini_cache = nullptr;
}

// ---- Writing --------------------------------------------------------------------------------

namespace {

bool host_of(const char *name, char *host) {
    return hl_io_host_path(name, host, HL_IO_PATH_MAX);
}

bool put(FILE *out, const char *text) {
    return std::fputs(text, out) >= 0;
}

// Byte copy of a loose file through the stack only: the memory module writes its statistics
// with this writer after its heap is gone.
bool copy_loose(const char *from, const char *to) {
    FILE *in = hl_io_std_fopen(from, "rb");
    if (!in)
        return false;
    FILE *out = hl_io_std_fopen(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[4096];
    bool ok = true;
    size_t n;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    if (std::ferror(in))
        ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

// Reads a whole text stream.
bool slurp(FILE *in, std::string &text) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    return !std::ferror(in);
}

// Merges one key into a file's text (line ends already "\n"): the key's line is replaced in
// its place, or added at the end of its section (before a blank line or the next header), or a
// new section is added at the end. Lines are taken whole, however long.
std::string merge(const std::string &old, const char *section, const std::string &key,
                  const std::string &value) {
    const std::string key_line = key + "=" + value + "\n";
    std::string out;
    out.reserve(old.size() + key_line.size() + std::strlen(section) + 4);
    bool ends_in_newline = true;
    size_t pos = 0;
    // The next line with its line end (the last one may have none); false at the end.
    auto next = [&](std::string &line) {
        if (pos >= old.size())
            return false;
        size_t end = old.find('\n', pos);
        end = end == std::string::npos ? old.size() : end + 1;
        line.assign(old, pos, end - pos);
        pos = end;
        return true;
    };
    auto copy = [&](const std::string &line) {
        out += line;
        if (!line.empty())
            ends_in_newline = line.back() == '\n';
    };
    std::string line;
    bool found = false;
    while (next(line)) {
        copy(line);
        if (is_header(line.c_str(), section)) {
            found = true;
            break;
        }
    }
    if (!found) {
        // The leading line end also ends a last line that had none.
        out.append("\n[").append(section).append("]\n").append(key_line);
        return out;
    }
    bool stopped = false;
    while (next(line)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '[') {
            // A blank line or the next header ends the section for the writer.
            if (!ends_in_newline)
                out += "\n";
            out += key_line;
            copy(line);
            stopped = true;
            break;
        }
        if (is_key_line(line.c_str(), key.c_str())) {
            out += key_line;
            ends_in_newline = true;
            stopped = true;
            break;
        }
        copy(line);
    }
    if (!stopped) {
        if (!ends_in_newline)
            out += "\n";
        out += key_line;
        return out;
    }
    out.append(old, pos, std::string::npos);
    return out;
}

int32_t g_rewrites; // files written by the writer, for tests

} // namespace

int32_t hl_io_ini_rewrites(void) {
    return g_rewrites;
}

int hl_io_ini_set_strings(const char *section, const char *const *keys, const char *const *values,
                          int32_t count, const char *file) {
    if (!section || !keys || !file || !*file || count <= 0)
        return 0;
    for (int32_t i = 0; i < count; i++)
        if (!keys[i])
            return 0;

    if (hl_io_started()) {
        int32_t saved = io.report_failed_opens;
        io.report_failed_opens = 0;
        HL_FILE *probe = hl_io_fopen(file, "rb");
        io.report_failed_opens = saved;
        if (probe) {
            bool member = probe->member != 0;
            hl_io_fclose(probe);
            if (member) {
                int ok = 1;
                for (int32_t i = 0; i < count; i++) {
                    std::string k = one_line(keys[i]), v = one_line(values ? values[i] : "");
                    ok &= hl_io_ini_set_string_inplace(section, k.c_str(), v.c_str(), file);
                }
                return ok;
            }
        }
    }

    // The target is the name itself when it has a folder, else the name in the prefix folder.
    char target[HL_IO_PATH_MAX];
    const bool fits = hl_io_prefixed_name(target, sizeof target, file);
    char bak[HL_IO_PATH_MAX];
    if (!fits || !hl_io_join(bak, sizeof bak, target, ".bak"))
        return 0;
    char target_host[HL_IO_PATH_MAX], bak_host[HL_IO_PATH_MAX];
    if (!host_of(target, target_host) || !host_of(bak, bak_host))
        return 0;

    // The old contents are kept in the .bak copy, checked before the target is touched.
    char found[HL_IO_PATH_MAX];
    bool had_old = hl_io_loose_find(file, found, sizeof found) != 0;
    if (had_old) {
        std::remove(bak_host);
        if (!copy_loose(found, bak))
            return 0;
        // Resolved again now that it exists (its folder may differ in letter case).
        if (!host_of(bak, bak_host) || !plat_is_file(bak_host))
            return 0;
    }

    bool ok = true;
    std::string text;
    if (had_old) {
        FILE *old = hl_io_std_fopen(bak, "rt");
        if (!old)
            ok = false;
        else {
            ok = slurp(old, text);
            std::fclose(old);
        }
    }
    for (int32_t i = 0; ok && i < count; i++) {
        std::string k = one_line(keys[i]), v = one_line(values ? values[i] : "");
        if (i == 0 && !had_old)
            text.append("[").append(section).append("]\n").append(k).append("=").append(v).append(
                "\n");
        else
            text = merge(text, section, k, v);
    }
    FILE *out = ok ? hl_io_std_fopen(target, "wt") : nullptr;
    if (!out && !ok) {
        if (had_old)
            std::remove(bak_host);
        return 0;
    }
    if (!out)
        return 0;
    g_rewrites++;
    ok = put(out, text.c_str());
    if (std::fflush(out) != 0)
        ok = false;
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok) {
        // Put the old file back; without one, leave nothing half written.
        if (had_old)
            std::rename(bak_host, target_host);
        else
            std::remove(target_host);
        hl_io_raise(HL_IO_ERR_WRITE, file);
        return 0;
    }
    if (had_old)
        std::remove(bak_host);
    return 1;
}

int hl_io_ini_set_string(const char *section, const char *key, const char *value,
                         const char *file) {
    return hl_io_ini_set_strings(section, &key, &value, 1, file);
}

int hl_io_ini_set_int(const char *section, const char *key, int32_t value, const char *file) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", value);
    return hl_io_ini_set_string(section, key, text, file);
}

int hl_io_ini_set_float(const char *section, const char *key, float value, const char *file) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", (double)value);
    return hl_io_ini_set_string(section, key, text, file);
}

int hl_io_ini_set_string_inplace(const char *section, const char *key, const char *value,
                                 const char *file) {
    if (!section || !key || !value || !file)
        return 0;
    HL_FILE *f = hl_io_fopen(file, "r+t");
    if (!f) {
        hl_io_raise(HL_IO_ERR_OPEN, file);
        return 0;
    }
    char line[kLineSize];
    size_t section_len = std::strlen(section);
    bool found = false;
    while (hl_io_fgets(line, sizeof line, f)) {
        if (line[0] == '[' && std::strncmp(line + 1, section, section_len) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        hl_io_raisef(HL_IO_ERR_INI_SECTION, "%s, [%s]", file, section);
        hl_io_fclose(f);
        return 0;
    }
    size_t key_len = std::strlen(key);
    int32_t line_pos = 0;
    found = false;
    for (;;) {
        line_pos = hl_io_ftell(f);
        if (!hl_io_fgets(line, sizeof line, f))
            break;
        // Line ends are already cut, so a blank line reads as empty.
        if (line[0] == 0 || line[0] == '\n' || line[0] == '\r' || line[0] == '[')
            break;
        if (std::strncmp(line, key, key_len) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        hl_io_raisef(HL_IO_ERR_INI_KEY, "%s, [%s]%s", file, section, key);
        hl_io_fclose(f);
        return 0;
    }
    std::string text = std::string(key) + "=" + value;
    if (text.size() != std::strlen(line)) {
        hl_io_raisef(HL_IO_ERR_INI_VALUE_SIZE, "%s, [%s]%s=%s", file, section, key, value);
        hl_io_fclose(f);
        return 0;
    }
    hl_io_fseek(f, line_pos, SEEK_SET);
    int32_t r = hl_io_fputs(text.c_str(), f);
    hl_io_fclose(f);
    return r < 0 ? 0 : 1;
}
