// SPDX-License-Identifier: LGPL-2.1-or-later
#include "message_size.h"

#include <cinttypes>
#include <cstring>

#include "messages.h"
#include "shared/bus_contract.h"

namespace tool {
namespace {

// The fixed header (16 bytes) and up to ten header fields (path, interface,
// member, destination, signature, sender and the rest), each 8-aligned
// (7), with its code and signature (4), its length (4) and a name of at
// most 255 bytes with its NUL: then the body begins 8-aligned (7).
constexpr std::uint64_t header_bytes = 16 + 10 * (7 + 4 + 4 + 256) + 7;
// The array's length (4), and the padding to its first element (4).
constexpr std::uint64_t array_bytes = 8;
// A string: padding to 4 (3), its length (4) and its NUL (1).
constexpr std::uint64_t string_bytes = 3 + 4 + 1;
// A dictionary entry: padding to 8 (7) and the two strings.
constexpr std::uint64_t entry_bytes = 7 + 2 * string_bytes;

} // namespace

std::uint64_t message_size(const kestroval_param *records) noexcept
{
    std::uint64_t size = header_bytes + array_bytes;
    for (const kestroval_param *p = records; p->name != nullptr; p++)
        size += entry_bytes + std::strlen(p->name) + std::strlen(p->value);
    return size;
}

std::uint64_t message_size(const char *const *names) noexcept
{
    std::uint64_t size = header_bytes + array_bytes;
    for (const char *const *n = names; *n != nullptr; n++)
        size += string_bytes + std::strlen(*n);
    return size;
}

bool fits_the_bus(const char *subject, std::uint64_t size) noexcept
{
    if (size <= kestroval::bus::max_message_size)
        return true;
    report(subject,
           "the request takes up to %" PRIu64 " bytes as a message of the system bus, which carries at most "
           "%zu; nothing was sent",
           size, kestroval::bus::max_message_size);
    return false;
}

} // namespace tool
