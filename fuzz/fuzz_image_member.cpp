// The picture readers through an archive member: the first byte picks the reader (by the
// member's extension, as hl_bit_load does), the rest is the member's data. Each picture is
// loaded with and without the palette option; a reader must stay inside its member.
#include "archive_fuzz.h"
#include "hl_bitmap.h"
#include "hl_image.h"
#include "picture_limits.h"

#include <cstdint>

namespace {

struct Reader {
    const char *member;
    bool (*too_large)(const uint8_t *, size_t, uint64_t);
};
const Reader kReaders[] = {
    {"pic.pcx", fuzz_pcx_too_large},
    {"pic.tga", fuzz_tga_too_large},
    {"pic.png", fuzz_png_too_large},
    {"pic.jpg", fuzz_jpeg_too_large},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzArchive archive("image_member");
    if (size < 1)
        return 0;
    const Reader &r = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
    ++data, --size;
    if (r.too_large(data, size, 1u << 18))
        return 0;
    // The filler member before the picture is its own kind's header, so that a read past the
    // member's start finds plausible bytes.
    if (!archive.load_member("filler.bin", "\x0a\x05\x01\x08", r.member, data, size))
        return 0;
    for (int options : {0, int(HL_BIT_LOAD_PALETTE)}) {
        HL_BITMAP b;
        if (hl_bit_load(&b, r.member, options))
            hl_bit_free(&b);
    }
    return 0;
}
