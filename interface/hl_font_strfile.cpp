// The from-memory string-file reader shared by the font and menu loaders.
#include "hl_font_strfile.h"

#include <cstdlib>
#include <cstring>

namespace {

// The file module reads lines through a 1024-byte buffer: a longer line comes in pieces, each
// of which is a line of its own for the section and key tests.
constexpr int32_t kLinePiece = 1023;

// The next line piece from pos: its start and length (the line end included); false at the end.
bool next_line(const HL_STRFILE *f, int32_t &pos, const char *&line, int32_t &len) {
    if (pos >= f->size)
        return false;
    line = f->text + pos;
    int32_t n = 0;
    while (pos + n < f->size && n < kLinePiece) {
        n++;
        if (line[n - 1] == '\n')
            break;
    }
    len = n;
    pos += n;
    return true;
}

bool is_header(const char *line, int32_t len, const char *section, int32_t n) {
    return len >= n + 2 && line[0] == '[' && std::memcmp(line + 1, section, size_t(n)) == 0 &&
           line[1 + n] == ']';
}

// Position just behind the section's header line, or -1.
int32_t section_body(const HL_STRFILE *f, const char *section) {
    const int32_t n = int32_t(std::strlen(section));
    int32_t pos = 0, len;
    const char *line;
    while (next_line(f, pos, line, len))
        if (is_header(line, len, section, n))
            return pos;
    return -1;
}

} // namespace

void hl_strfile_open(HL_STRFILE *file, const char *text, int32_t size) {
    file->text = text ? text : "";
    file->size = text && size > 0 ? size : 0;
    file->sections = 0;
    int32_t pos = 0, len;
    const char *line;
    while (next_line(file, pos, line, len))
        if (line[0] == '[')
            file->sections++;
}

int32_t hl_strfile_string(const HL_STRFILE *file, const char *section, const char *key,
                          char *buffer, int32_t size) {
    if (buffer && size > 0)
        buffer[0] = 0;
    if (!file || !section || !key || !buffer || size <= 0)
        return -1;
    int32_t pos = section_body(file, section);
    if (pos < 0)
        return -1;
    const int32_t k = int32_t(std::strlen(key));
    int32_t len;
    const char *line;
    while (next_line(file, pos, line, len)) {
        if (line[0] == '[')
            return -1;
        if (len > k && std::memcmp(line, key, size_t(k)) == 0 && line[k] == '=') {
            int32_t end = len;
            for (int i = 0; i < 2 && end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n');
                 i++)
                end--;
            int32_t n = end - (k + 1);
            // A NUL inside the value ends it, as it would in the file module's line buffer.
            const void *nul = std::memchr(line + k + 1, 0, size_t(n));
            if (nul)
                n = int32_t(static_cast<const char *>(nul) - (line + k + 1));
            if (n > size - 1)
                n = size - 1;
            std::memcpy(buffer, line + k + 1, size_t(n));
            buffer[n] = 0;
            return n;
        }
    }
    return -1;
}

int hl_strfile_int(const HL_STRFILE *file, const char *section, const char *key, int32_t *out) {
    char buffer[256];
    if (hl_strfile_string(file, section, key, buffer, sizeof buffer) < 0)
        return 0;
    const char *p = buffer;
    while (*p == ' ' || *p == '\t')
        p++;
    // atoi's range without its undefined overflow: the value is clamped to int32.
    long long v = std::strtoll(p, nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    if (out)
        *out = int32_t(v);
    return 1;
}

int hl_strfile_has_section(const HL_STRFILE *file, const char *section) {
    return file && section && section_body(file, section) >= 0;
}
