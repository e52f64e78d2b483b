// Shared between the error module's files.
#pragma once
#include <cstddef>

// The full host path of Warning.txt (the folder of the file module's prefix rule); 1 on success.
int hl_error_warning_path(char *out, size_t size);
