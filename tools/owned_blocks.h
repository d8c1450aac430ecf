// SPDX-License-Identifier: LGPL-2.1-or-later
// Blocks from the standard allocator, owned together until their owner
// goes: the texts that records point into (a request's files, a listing's
// names and values), which kestroval_param holds as const and so cannot
// free.
#pragma once

#include "shared/growing_array.h"
#include "shared/malloc_ptr.h"

namespace tool {

class owned_blocks {
public:
    owned_blocks() noexcept = default;
    ~owned_blocks();
    owned_blocks(const owned_blocks &) = delete;
    owned_blocks &operator=(const owned_blocks &) = delete;

    // Takes block over. 0, or -ENOMEM with block still the caller's.
    template <typename T>
    int take(kestroval::malloc_ptr<T> &block) noexcept
    {
        if (int r = keep(block.get()); r < 0)
            return r;
        (void)block.release();
        return 0;
    }

private:
    int keep(void *block) noexcept;

    kestroval::growing_array<void *> blocks_;
};

} // namespace tool
