// Palette files: the input is the whole file, loaded from a loose file and from an archive
// member (whose size is the member's own, never the archive's).
#include "archive_fuzz.h"
#include "hl_bitmap.h"
#include "velmo_core_start.h"

#include <cstdint>

namespace {

void load(const char *name) {
    HL_PALETTE *p = hl_pal_load(name);
    if (!p)
        return;
    // Touch every colour the palette claims to hold.
    volatile uint8_t sink = 0;
    for (int i = 0; i < p->count; i++)
        sink = sink ^ p->rgb[i].r ^ p->rgb[i].g ^ p->rgb[i].b;
    (void)sink;
    hl_pal_free(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzArchive archive("palette");
    if (!archive.load_member("filler.bin", "x", "game.pal", data, size))
        return 0;
    load("game.pal");
    if (archive.write_loose(data, size))
        load(archive.loose_path().c_str());
    return 0;
}
