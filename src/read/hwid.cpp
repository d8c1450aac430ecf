// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/hwid.h"

#include <cstdlib>

#include "export.h"
#include "kestroval.h"
#include "read/direct_read.h"
#include "read/overrides.h"
#include "shared/errno_saver.h"
#include "shared/malloc_ptr.h"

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

extern "C" KESTROVAL_EXPORT uint32_t kestroval_get_hwid(void)
{
    kestroval::malloc_ptr<char> text(kestroval::direct_read(kestroval::hwid_param));
    if (!text)
        return 0;
    return kestroval::hwid_decode(text.get());
}
