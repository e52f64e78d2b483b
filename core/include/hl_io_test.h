// Test support of the file module: the resource archive's table as it was read at start-up.
#pragma once
#include <cstdint>

// Members in the archive's table (0 without an archive).
int32_t hl_io_archive_count(void);
// A member's name, or with second = 1 its second name; null past the table.
const char *hl_io_archive_name(int32_t index, int second);
