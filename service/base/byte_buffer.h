// SPDX-License-Identifier: LGPL-2.1-or-later
// Bytes from the standard allocator, with their size: a store file in
// memory, read or about to be written.
#pragma once

#include <cstddef>

#include "shared/malloc_ptr.h"

namespace kestrovald {

struct byte_buffer {
    kestroval::malloc_ptr<unsigned char> data;
    std::size_t size = 0;
};

} // namespace kestrovald
