// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/growing_array.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace kestroval {

// Works out the new capacity and reallocates; items and capacity are written after realloc has
// succeeded, so on failure the caller still owns its old block.
int grow_storage(void *&items, std::size_t &capacity, std::size_t count, std::size_t size) noexcept
{
    const std::size_t most = SIZE_MAX / size;
    if (count > most)
        return -ENOMEM;
    // Doubling stops at most, so the byte count cannot wrap.
    std::size_t grown_capacity = capacity == 0 ? 16 : capacity <= most / 2 ? capacity * 2 : most;
    if (grown_capacity < count)
        grown_capacity = count;
    void *grown = std::realloc(items, grown_capacity * size);
    if (grown == nullptr)
        return -ENOMEM;
    items = grown;
    capacity = grown_capacity;
    return 0;
}

} // namespace kestroval
