// The single-instance socket's message (plat_sys.h has the lock and the socket): what the
// bytes a second start sent ask of the running instance. The word runs up to the first line
// end or NUL within the 63 bytes a connection may send: "-stop" or "activate"; anything else
// asks nothing.
#pragma once
#include <cstddef>

enum { PLAT_INSTANCE_NONE = 0, PLAT_INSTANCE_STOP = 1, PLAT_INSTANCE_ACTIVATE = 2 };
int plat_instance_word(const char *bytes, size_t size);
