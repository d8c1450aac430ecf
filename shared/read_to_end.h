// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading what a descriptor holds, to its end, into memory: a file given
// to the tool (standard input too), a store's slot or a defaults file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/growing_array.h"

namespace kestroval {

// The bound of a reader that takes as much as memory holds.
inline constexpr std::size_t no_size_bound = SIZE_MAX;

// Reads fd from where it stands to its end into out, which is emptied
// first, leaving room for one byte after the bytes (for the zero a parser
// writes there). `expected` is the size first made room for (a regular
// file's, as fstat gives it, or a guess): the room doubles from there.
// `bound` is the most bytes the caller accepts: past it, after reading
// bound + 1 bytes, -EFBIG. 0, -EFBIG, -ENOMEM, or the negative errno of a
// read (one interrupted by a signal is made again).
int read_to_end(int fd, std::size_t expected, std::size_t bound, growing_array<unsigned char> &out) noexcept;

} // namespace kestroval
