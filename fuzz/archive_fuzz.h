// The fuzz targets that read through the resource archive: the core modules started once, and
// an archive file (one temporary, rewritten for each input) whose member holds the input, so
// that the reader sees it as the game sees its data. A loose file beside it serves the readers'
// loose-file path.
#pragma once
#include "fuzz_temp.h"
#include "hl_io.h"
#include "plat_scripted.h"
#include "velmo_core_start.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

class FuzzArchive {
  public:
    explicit FuzzArchive(const char *name) {
        velmo_core_start();
        const std::string stem = std::string(fuzz_temp_dir()) + "/" + name;
        path_ = stem + ".dat";
        loose_ = stem + ".loose";
        static std::string *paths[2];
        paths[0] = &path_;
        paths[1] = &loose_;
        std::atexit([] {
            std::remove(paths[0]->c_str());
            std::remove(paths[1]->c_str());
        });
    }

    // Writes an archive of two members (a filler first, so the input's member starts past the
    // archive's start) and restarts the file module on it; false when that fails.
    bool load_member(const char *filler, const char *filler_data, const char *member,
                     const uint8_t *data, size_t size) {
        hl_io_shutdown();
        plat_scripted_boxes_reset();
        const uint8_t key = size ? data[0] ^ 0x5A : 0x5A, table_key = 0xA7;
        std::string body, table;
        auto add = [&](const char *name, const uint8_t *bytes, size_t n, uint8_t k) {
            std::string rec(13, '\0');
            put32(rec, 0, uint32_t(body.size()));
            put32(rec, 4, uint32_t(n));
            rec[12] = char(k);
            for (size_t i = 0; i < n; i++)
                body += char(bytes[i] ^ k);
            table += std::string(name) + '\0' + '\0' + rec;
        };
        add(filler, reinterpret_cast<const uint8_t *>(filler_data), std::char_traits<char>::length(filler_data), 0x11);
        add(member, data, size, key);
        for (char &c : table)
            c = char(uint8_t(c) ^ table_key);
        std::string trailer(13, '\0');
        put32(trailer, 0, HL_IO_ARCHIVE_MAGIC);
        put32(trailer, 4, uint32_t(body.size()));
        put32(trailer, 8, 2);
        trailer[12] = char(table_key);
        if (!write(path_, body + table + trailer))
            return false;
        io_ = HL_IO_CONFIG{0, path_.data(), nullptr};
        return hl_io_init(&io_) == 1;
    }

    bool write_loose(const uint8_t *data, size_t size) {
        return write(loose_, std::string(reinterpret_cast<const char *>(data), size));
    }
    const std::string &loose_path() const { return loose_; }

  private:
    static void put32(std::string &s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            s[at + i] = char(uint8_t(v >> (8 * i)));
    }
    static bool write(const std::string &path, const std::string &bytes) {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0;
    }
    std::string path_, loose_;
    HL_IO_CONFIG io_{};
};
