// SPDX-License-Identifier: LGPL-2.1-or-later
#include "owned_blocks.h"

#include <cstdlib>

namespace tool {

owned_blocks::~owned_blocks()
{
    // Records that point into these blocks must not be used once this has run.
    for (void *block : blocks_)
        std::free(block);
}

int owned_blocks::keep(void *block) noexcept
{
    return blocks_.push(block);
}

} // namespace tool
