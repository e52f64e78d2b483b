// Shared helpers of the data generators: the output folder with its manifest (one line per
// file: host path relative to the manifest | member name in the archive), little-endian byte
// buffers and a small deterministic random generator (the generators must give the same bytes
// on every build, so no library generator is used).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A growing byte buffer with little-endian writers.
struct Bytes {
    std::vector<uint8_t> b;
    void u8(int v) { b.push_back((uint8_t)v); }
    void u16(int v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void u32(uint32_t v) { u16((int)(v & 0xFFFF)), u16((int)(v >> 16)); }
    void f64(double v);
    void str(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); }
    void fill(int v, size_t n) { b.insert(b.end(), n, (uint8_t)v); }
    size_t size() const { return b.size(); }
    void put16(size_t at, int v) { b[at] = (uint8_t)(v & 0xFF), b[at + 1] = (uint8_t)((v >> 8) & 0xFF); }
    void put32(size_t at, uint32_t v) { put16(at, (int)(v & 0xFFFF)), put16(at + 2, (int)(v >> 16)); }
};

// The output of one generator: files written below a folder and listed in its manifest.
class GenOut {
  public:
    // folder: where the files go; kind: the manifest's name (folder/kind.manifest).
    GenOut(const std::string &folder, const std::string &kind);
    ~GenOut();
    // Host path for an archive member name ("gfx\\blocks\\red.png" -> folder/gfx/blocks/red.png),
    // with its folders created; the file is listed in the manifest under that member name.
    std::string add(const std::string &member);
    // Writes bytes as a member.
    void write(const std::string &member, const std::vector<uint8_t> &data);
    void write(const std::string &member, const std::string &text);
    const std::string &folder() const { return folder_; }
    // Ends the run: writes the manifest. false with a message on stderr when a write failed.
    bool finish();

  private:
    std::string folder_, kind_;
    std::vector<std::pair<std::string, std::string>> items_;
    bool ok_ = true;
};

// Creates the folders of a path (not its last part).
bool gen_make_parents(const std::string &path);
bool gen_write_file(const std::string &path, const void *data, size_t size);
std::vector<uint8_t> gen_read_file(const std::string &path, bool *ok = nullptr);

// A fixed-sequence random generator (xorshift32).
struct GenRandom {
    uint32_t s;
    explicit GenRandom(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // 0 <= value < 1
    double unit() { return (next() >> 8) * (1.0 / 16777216.0); }
    int range(int n) { return (int)(next() % (uint32_t)n); }
};
