/*
 * Turns a list of host files into one archive. Manifest lines become items; writing then reads
 * each item's file, XORs it with a one-byte key and appends it to the data, while a table collects
 * names, offset, size and key. The table is XORed with its own key and follows the data. A plain
 * 13-byte trailer comes last with the data size, the item count and the table key, so a reader can
 * begin at the end and work back. Functions that can fail return false and leave the reason in
 * error.
 */
#include "pack.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
    for (char &c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string backslashes(std::string s) {
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}

void put32(std::string &out, uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 0xBABEFACE becomes CE FA BE BA.
    for (int i = 0; i < 4; i++)
        out += (char)(uint8_t)(v >> (8 * i));
}

bool read_file(const std::string &path, std::string &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // An empty file counts as read: inserting nothing sets a fail flag on ss, which is not tested,
    // and bytes becomes empty.
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad())
        return false;
    bytes = ss.str();
    return true;
}

} // namespace

uint8_t pack_key_for(uint32_t seed, const std::string &name) {
    // FNV-1a over the seed's bytes and the upper-cased name, folded to one byte.
    uint32_t h = 2166136261u;
    for (int i = 0; i < 4; i++) {
        h ^= (uint8_t)(seed >> (8 * i));
        h *= 16777619u;
    }
    // Case and slash direction do not affect the key: gfx/a.png and GFX\A.PNG hash alike.
    for (unsigned char c : upper(backslashes(name))) {
        h ^= c;
        h *= 16777619u;
    }
    // XORs the four bytes together: 0x12345678 folds to 0x08.
    uint8_t key = (uint8_t)(h ^ (h >> 8) ^ (h >> 16) ^ (h >> 24));
    // XOR with 0 would leave the bytes unchanged, so a zero result is replaced.
    return key ? key : 0xA5;
}

bool pack_manifest_read(const std::string &path, std::vector<PackItem> &items, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the manifest " + path;
        return false;
    }
    // Relative host paths start from the manifest's own directory: for art/list.txt the base is
    // "art/". Without a slash it stays empty.
    std::string base;
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos)
        base = path.substr(0, slash + 1);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t bar = t.find('|', start);
            fields.push_back(trim(t.substr(start, bar == std::string::npos ? bar : bar - start)));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        std::string where = path + ":" + std::to_string(number) + ": ";
        // An empty third field is allowed, so a line can give a key without a second name: a.png |
        // A | | 7.
        if (fields.size() < 2 || fields.size() > 4 || fields[0].empty() || fields[1].empty()) {
            error = where + "expected: host file | member name [| second name [| key]]";
            return false;
        }
        PackItem item;
        item.host_path = fields[0][0] == '/' ? fields[0] : base + fields[0];
        item.name = fields[1];
        if (fields.size() > 2)
            item.second = fields[2];
        if (fields.size() > 3 && !fields[3].empty()) {
            char *end = nullptr;
            errno = 0;
            // Base 0 accepts decimal, hex and octal: 0x1F is 31 and 010 is 8.
            long key = std::strtol(fields[3].c_str(), &end, 0);
            if (errno || *end || key < 0 || key > 255) {
                error = where + "the key must be 0-255";
                return false;
            }
            item.key = (int)key;
        }
        items.push_back(item);
    }
    return true;
}

bool pack_write(const std::string &out_path, const std::vector<PackItem> &items, uint32_t seed,
                std::string &error) {
    if (items.empty()) {
        error = "nothing to pack";
        return false;
    }
    std::string data, table;
    std::set<std::string> seen;
    for (const PackItem &item : items) {
        std::string name = backslashes(item.name);
        std::string second = item.second.empty() ? name : backslashes(item.second);
        // Names end with a zero byte in the table, so one inside a name would cut it short.
        if (name.empty() || name.find('\0') != std::string::npos ||
            second.find('\0') != std::string::npos) {
            error = "bad member name for " + item.host_path;
            return false;
        }
        // A second name may repeat its own name, but no name may belong to two members.
        std::set<std::string> own = {upper(name), upper(second)};
        // The set folds two equal names into one, so an item does not clash with itself. Names
        // that differ just in case do clash.
        for (const std::string &n : own) {
            if (!seen.insert(n).second) {
                error = "member name used twice: " + n;
                return false;
            }
        }
        if (item.key < -1 || item.key > 255) {
            error = "key outside 0-255 for " + name;
            return false;
        }
        std::string bytes;
        if (!read_file(item.host_path, bytes)) {
            error = "cannot read " + item.host_path;
            return false;
        }
        // A given key of 0 is kept, and that member is stored unchanged.
        uint8_t key = item.key >= 0 ? (uint8_t)item.key : pack_key_for(seed, name);
        uint64_t offset = data.size();
        if (offset + bytes.size() > 0xFFFFFFF0ull) {
            error = "the archive would pass 4 GiB";
            return false;
        }
        for (char &c : bytes)
            c = (char)((uint8_t)c ^ key);
        data += bytes;
        table += name;
        table += '\0';
        table += second;
        table += '\0';
        put32(table, (uint32_t)offset);
        put32(table, (uint32_t)bytes.size());
        put32(table, 0);
        table += (char)key;
    }
    // 13 is the trailer: three 32-bit numbers and the key byte.
    if ((uint64_t)data.size() + table.size() + 13 > 0xFFFFFFF0ull) {
        error = "the archive would pass 4 GiB";
        return false;
    }
    uint8_t table_key = pack_key_for(seed, "");
    for (char &c : table)
        c = (char)((uint8_t)c ^ table_key);
    std::string trailer;
    put32(trailer, 0xBABEFACEu);
    put32(trailer, (uint32_t)data.size());
    put32(trailer, (uint32_t)items.size());
    trailer += (char)table_key;

    // Writing beside the target and renaming at the end leaves an existing archive in place if a
    // write fails.
    std::string temp = out_path + ".tmp";
    FILE *out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        error = "cannot write " + temp;
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size() &&
              std::fwrite(table.data(), 1, table.size(), out) == table.size() &&
              std::fwrite(trailer.data(), 1, trailer.size(), out) == trailer.size();
    // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
    if (std::fclose(out) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), out_path.c_str()) != 0) {
        std::remove(temp.c_str());
        error = "cannot write " + out_path;
        return false;
    }
    return true;
}
