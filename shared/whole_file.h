// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a file whole into memory (a store's slot, a configuration file),
// without blocking on whatever may stand at its name (a FIFO, a device).
#pragma once

#include <cstddef>

#include <sys/stat.h>

#include "shared/growing_array.h"

namespace kestroval {

enum class file_kind {
    regular, // read whole into the buffer
    absent,
    other,   // not a regular file (a directory, a FIFO, a link...): unread
};

// How a symbolic link at the name is taken.
enum class links { refused, followed };

// 0 with *kind set (and out filled for a regular file, with room for one
// byte more after its bytes), -EFBIG for a regular file longer than bound
// bytes, or a negative errno from the calls. With st, the status of what
// was opened is left there (a regular file's, or what a link led to).
int read_whole_file(int dir, const char *name, std::size_t bound, file_kind *kind,
                    growing_array<unsigned char> &out, links how = links::refused,
                    struct stat *st = nullptr) noexcept;

} // namespace kestroval
