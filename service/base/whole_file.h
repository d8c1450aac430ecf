// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading a file whole into memory (a store's slot), without blocking on
// whatever may stand at its name: shared/whole_file.h, into a byte_buffer.
#pragma once

#include <cstddef>

#include <sys/stat.h>

#include "byte_buffer.h"
#include "shared/whole_file.h"

namespace kestrovald {

using kestroval::file_kind;
using kestroval::links;

// As kestroval::read_whole_file, into out.
int read_whole_file(int dir, const char *name, std::size_t bound, file_kind *kind, byte_buffer &out,
                    links how = links::refused, struct stat *st = nullptr) noexcept;

} // namespace kestrovald
