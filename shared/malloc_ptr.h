// SPDX-License-Identifier: LGPL-2.1-or-later
// Owner of memory from the standard allocator. Texts handed to callers are
// malloc'd, as the interface promises, and leave their owner by release().
#pragma once

#include <cstdlib>
#include <memory>

namespace kestroval {

struct free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

template <typename T>
using malloc_ptr = std::unique_ptr<T, free_deleter>;

} // namespace kestroval
