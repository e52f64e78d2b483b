// The S3M loader's file layer: the whole file is read into a block of the group, converted by
// the from-memory core, and freed.
#include "doz_alloc.h"
#include "doz_song.h"
#include "hl_io.h"

DOZ_SONG *s3m_load_file(const char *path, uint8_t mode, ALLOC_GROUP *group) {
    if (path == nullptr || group == nullptr) {
        return nullptr;
    }
    HL_FILE *f = hl_io_fopen(path, "rb");
    if (f == nullptr) {
        return nullptr;
    }
    int32_t size = -1;
    if (hl_io_fseek(f, 0, SEEK_END) == 0) {
        size = hl_io_ftell(f);
    }
    if (size <= 0 || hl_io_fseek(f, 0, SEEK_SET) != 0) {
        hl_io_fclose(f);
        return nullptr;
    }
    uint8_t *image = (uint8_t *)alloc_group_alloc(group, (uint32_t)size, 16, 0);
    if (image == nullptr) {
        hl_io_fclose(f);
        return nullptr;
    }
    DOZ_SONG *song = nullptr;
    if (hl_io_fread(image, 1, size, f) == size) {
        song = s3m_load_memory(image, (size_t)size, mode, group);
    }
    alloc_group_free(group, image);
    hl_io_fclose(f);
    return song;
}
