// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/hwid.h"

#include <cstdlib>

#include "shared/errno_saver.h"

namespace kestroval {
namespace {

constexpr unsigned long major_limit = 0x10000;
constexpr unsigned long minor_limit = 0x100;

} // namespace

std::uint32_t hwid_decode(const char *text) noexcept
{
    // A malformed value is no error of its own: strtoul's ERANGE must not
    // reach the caller.
    errno_saver keep;
    char *end = nullptr;
    unsigned long major = std::strtoul(text, &end, 16);
    if (*end == '\0')
        return major < major_limit ? static_cast<std::uint32_t>(major << 8) : 0;
    if (*end != '.')
        return 0;
    unsigned long minor = std::strtoul(end + 1, &end, 16);
    if (*end != '\0' || major >= major_limit || minor >= minor_limit)
        return 0;
    return static_cast<std::uint32_t>((major << 8) | minor);
}

} // namespace kestroval
