// SPDX-License-Identifier: LGPL-2.1-or-later
// The reentrant lookups of the user and group databases write their texts
// into a buffer of the caller's: it starts at the C library's suggestion and
// doubles for as long as the entry does not fit (ERANGE), up to a bound far
// beyond any real entry.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <unistd.h>

#include "shared/malloc_ptr.h"

namespace kestroval {

inline constexpr std::size_t largest_entry_size = std::size_t{1} << 20;

// Runs lookup(buffer, size, found), a reentrant lookup that returns an error
// number and sets found, with ever larger buffers while it reports ERANGE;
// the first size is what sysconf(size_name) suggests. 1 found, 0 not found,
// or a negative errno: -ENOMEM without memory for the buffer, -ERANGE for an
// entry larger than largest_entry_size, or the lookup's own error.
template <typename Lookup>
int growing_lookup(int size_name, malloc_ptr<char> &buffer, Lookup lookup) noexcept
{
    long suggested = ::sysconf(size_name);
    std::size_t size = suggested > 0 && static_cast<unsigned long>(suggested) < largest_entry_size
                           ? static_cast<std::size_t>(suggested)
                           : 1024;
    for (;; size *= 2) {
        buffer.reset(static_cast<char *>(std::malloc(size)));
        if (!buffer)
            return -ENOMEM;
        bool found = false;
        int r = lookup(buffer.get(), size, found);
        if (r == 0)
            return found ? 1 : 0;
        if (r != ERANGE)
            return -r;
        if (size >= largest_entry_size)
            return -ERANGE;
    }
}

} // namespace kestroval
