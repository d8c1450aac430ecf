// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a file of the store whole into memory, without blocking on
// whatever may stand at its name (a FIFO, a device) and without following
// a symbolic link.
#pragma once

#include "byte_buffer.h"

namespace kestrovald {

enum class file_kind {
    regular, // read whole into the buffer
    absent,
    other,   // not a regular file (a directory, a FIFO, a link...): unread
};

// 0 with *kind set (and out filled for a regular file), or a negative errno
// from the calls.
int read_whole_file(int dir, const char *name, file_kind *kind, byte_buffer &out) noexcept;

} // namespace kestrovald
