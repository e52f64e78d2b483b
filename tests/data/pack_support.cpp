/*
 * Gives the data tests one shared way to read the built archive. pack_start links it into the
 * working folder and starts the modules; the reads that go through the file module need that to
 * have succeeded, and pack_int and pack_languages are built on pack_key. pack_members instead
 * parses the archive's own bytes, so its list does not depend on the file module. The source tree
 * is walked directly on the host.
 */
#include "pack_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hl_error.h"
#include "hl_io.h"
#include "hl_list.h"
#include "hl_mem.h"
#include "velmo_test_env.h"

namespace {

std::string pack_path() { return std::string(VELMO_BINARY_DIR) + "/run/resource.dat"; }

// Switching off passes the flip modes instead of a plain "loud" mode, so each quiet(true) in
// pack_key and pack_has is followed by exactly one quiet(false).
void quiet(bool on) {
    hl_io_ini_set_mode(nullptr, on ? HL_IO_INI_KEYS_QUIET : HL_IO_INI_KEYS_QUIET_FLIP);
    hl_io_ini_set_mode(nullptr, on ? HL_IO_INI_SECTIONS_QUIET : HL_IO_INI_SECTIONS_QUIET_FLIP);
}

// Adds files depth first, in whatever order the host returns them; a folder that cannot be opened
// adds nothing.
void walk(const std::string &dir, std::vector<std::string> &out) {
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Following these two entries would make the recursion run round the same folders.
        if (n == "." || n == "..")
            continue;
        std::string p = dir + "/" + n;
        struct stat st;
        if (stat(p.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            walk(p, out);
        else
            out.push_back(p);
    }
    closedir(d);
}

} // namespace

bool pack_start() {
    // -1 means not tried, 0 failed, 1 running. It is set to 0 before the work, so an early return
    // is remembered and later calls do not start the modules twice.
    static int started = -1;
    if (started >= 0)
        return started == 1;
    started = 0;
    struct stat st;
    if (stat(pack_path().c_str(), &st) != 0)
        return false;
    std::string link = velmo_test_work() + "/resource.dat";
    // A link left by an earlier run would make symlink fail.
    unlink(link.c_str());
    if (symlink(pack_path().c_str(), link.c_str()) != 0)
        return false;
    // The configurations and names are static, so pointers to them stay valid after this function
    // returns.
    static HL_MODULE_CONFIG error_config{0};
    static HL_MODULE_CONFIG list_config{0};
    static HL_MEM_CONFIG mem_config{0, 64 << 20};
    static char archive[] = "resource.dat";
    static char ini[] = "Velmo.ini";
    static HL_IO_CONFIG io_config{0, archive, ini};
    hl_error_init(&error_config);
    hl_list_init(&list_config);
    hl_mem_init(&mem_config);
    if (!hl_io_init(&io_config))
        return false;
    started = 1;
    return true;
}

std::string pack_key(const std::string &file, const std::string &section, const std::string &key) {
    static char buffer[4096];
    quiet(true);
    int32_t n = hl_io_ini_get_string(section.c_str(), key.c_str(), buffer, sizeof buffer, file.c_str());
    quiet(false);
    // A missing key and an empty value both come back as an empty string; pack_has asks the
    // module's failure flag instead.
    return n > 0 ? std::string(buffer, (size_t)n) : std::string();
}

bool pack_has(const std::string &file, const std::string &section, const std::string &key) {
    static char buffer[4096];
    quiet(true);
    hl_io_ini_get_string(section.c_str(), key.c_str(), buffer, sizeof buffer, file.c_str());
    // Read directly after the lookup, before another ini call can change the flag.
    bool failed = hl_io_ini_last_failed(1) != 0;
    quiet(false);
    return !failed;
}

int pack_int(const std::string &file, const std::string &section, const std::string &key, int fallback) {
    std::string v = pack_key(file, section, key);
    // The fallback covers only an empty text; a value that does not start with a number becomes 0.
    return v.empty() ? fallback : std::atoi(v.c_str());
}

bool pack_exists(const std::string &name) { return hl_io_file_exists(name.c_str(), 3) != 0; }

std::string pack_bytes(const std::string &name) {
    int32_t size = 0;
    void *data = hl_io_file_load(name.c_str(), &size);
    if (!data)
        return {};
    // The bytes are copied by size, so NULs inside a member are kept, and the loaded block can
    // then be freed.
    std::string out((const char *)data, (size_t)size);
    hl_mem_free(data);
    return out;
}

std::vector<std::string> pack_members() {
    // Trailer: magic, table offset, entry count, table key; the table: per member name, NUL,
    // second name, NUL, then 13 bytes; every byte XORed with the table key.
    std::string a = velmo_read_file(pack_path());
    std::vector<std::string> out;
    if (a.size() < HL_IO_ARCHIVE_TRAILER)
        return out;
    const uint8_t *t = (const uint8_t *)a.data() + a.size() - HL_IO_ARCHIVE_TRAILER;
    // Little-endian: the bytes 01 02 00 00 give 0x0201, or 513.
    auto u32 = [](const uint8_t *p) { return (uint32_t)p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; };
    uint32_t offset = u32(t + 4), count = u32(t + 8);
    uint8_t key = t[12];
    size_t at = offset;
    for (uint32_t i = 0; i < count && at < a.size(); i++) {
        std::string name, second;
        while (at < a.size() && (uint8_t)(a[at] ^ key) != 0)
            name += (char)(a[at++] ^ key);
        at++;
        // The second name is read only to get past it, since its length is not stored in front.
        while (at < a.size() && (uint8_t)(a[at] ^ key) != 0)
            second += (char)(a[at++] ^ key);
        at++;
        at += HL_IO_ARCHIVE_RECORD;
        out.push_back(name);
    }
    return out;
}

bool utf8_codes(const std::string &text, std::vector<uint32_t> *codes) {
    codes->clear();
    const uint8_t *p = (const uint8_t *)text.data(), *end = p + text.size();
    while (p < end) {
        uint32_t c = *p;
        // The number of continuation bytes; -1 marks a byte that cannot start a character.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0 || end - p <= n)
            return false;
        // Keeps the payload bits of the first byte. For C3 A9, n is 1 and the mask 0x1F leaves 3;
        // then 3 << 6 | 0x29 gives 0xE9.
        if (n)
            c &= 0x3F >> n;
        for (int k = 1; k <= n; k++) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            c = c << 6 | (p[k] & 0x3F);
        }
        codes->push_back(c);
        p += n + 1;
    }
    return true;
}

std::vector<std::string> pack_languages() {
    std::string lng = pack_key("data\\texts.txt", "Application", "LNGFile");
    std::vector<std::string> out;
    int n = pack_int(lng, "Languages", "NumLanguages", 0);
    for (int i = 1; i <= n; i++) {
        char key[32];
        std::snprintf(key, sizeof key, "Included_%02d", i);
        if (pack_int(lng, "Languages", key, 0) == 0)
            continue;
        std::snprintf(key, sizeof key, "Language_%02d", i);
        // The value of Language_NN is itself the name of a section, and the abbreviation is read
        // from there.
        out.push_back(pack_key(lng, pack_key(lng, "Languages", key), "Abbreviation"));
    }
    return out;
}

std::string source_dir() { return std::string(VELMO_SOURCE_DIR) + "/data"; }

std::vector<std::string> source_files() {
    std::vector<std::string> out;
    walk(source_dir(), out);
    // Sorted because the host's folder order is not fixed.
    std::sort(out.begin(), out.end());
    return out;
}
