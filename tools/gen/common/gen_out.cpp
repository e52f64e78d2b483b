/*
 * Puts generated data on disk and keeps the list that becomes the manifest. GenOut::write gets its
 * host path from add, which creates the folders and records the member, then passes the bytes to
 * gen_write_file. A failure clears ok_ without stopping the run, so finish must come last to write
 * the list and return the overall result.
 */
#include "gen_out.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

void Bytes::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; i++)
        u8((int)((bits >> (8 * i)) & 0xFF));
}

bool gen_make_parents(const std::string &path) {
    // Starting at 1 skips the root slash of an absolute path. For "out/gfx/a.png" it creates
    // "out", then "out/gfx"; folders that exist are accepted.
    for (size_t i = 1; i < path.size(); i++) {
        if (path[i] != '/')
            continue;
        std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool gen_write_file(const std::string &path, const void *data, size_t size) {
    if (!gen_make_parents(path))
        return false;
    // Writing beside the target and renaming at the end keeps a failed write from replacing an
    // existing file with a partial one.
    std::string tmp = path + ".part";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that it runs even after a short write, and its own flush errors count
    // too.
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<uint8_t> gen_read_file(const std::string &path, bool *ok) {
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    // Tells a file that could not be opened from an empty one, as both return no bytes.
    if (ok)
        *ok = f != nullptr;
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

GenOut::GenOut(const std::string &folder, const std::string &kind) : folder_(folder), kind_(kind) {}

GenOut::~GenOut() = default;

std::string GenOut::add(const std::string &member) {
    std::string rel = member;
    for (char &c : rel)
        if (c == '\\')
            c = '/';
    std::string host = folder_ + "/" + rel;
    if (!gen_make_parents(host))
        ok_ = false;
    items_.emplace_back(rel, member);
    return host;
}

void GenOut::write(const std::string &member, const std::vector<uint8_t> &data) {
    std::string host = add(member);
    if (!gen_write_file(host, data.data(), data.size())) {
        std::fprintf(stderr, "cannot write %s\n", host.c_str());
        ok_ = false;
    }
}

void GenOut::write(const std::string &member, const std::string &text) {
    write(member, std::vector<uint8_t>(text.begin(), text.end()));
}

bool GenOut::finish() {
    std::string text = "# " + kind_ + ": written by its generator\n";
    for (auto &[rel, member] : items_)
        text += rel + " | " + member + "\n";
    std::string path = folder_ + "/" + kind_ + ".manifest";
    if (!gen_write_file(path, text.data(), text.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ok_ = false;
    }
    return ok_;
}
