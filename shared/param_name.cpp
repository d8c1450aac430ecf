// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/param_name.h"

#include <cstring>

#include "shared/device.h"

namespace kestroval {

bool param_name_is_valid(const char *name) noexcept
{
    if (name == nullptr || name[0] == '\0' || name[0] == '.')
        return false;
    // Bounded, so an unterminated or huge text costs 63 bytes at most.
    std::size_t len = strnlen(name, max_name_length + 1);
    if (len > max_name_length)
        return false;
    return std::memchr(name, '/', len) == nullptr;
}

bool param_name_is_listed(const char *name) noexcept
{
    return std::strstr(name, "-fixed") == nullptr &&
           std::strncmp(name, key_file_prefix, key_file_prefix_length) != 0;
}

} // namespace kestroval
