// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/bus_contract.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace kestroval::bus {

namespace {

// Writes the text of a refusal that names a record, and reads the record's number back out of it.
// Both functions share this opening, but each spells out the space and parenthesis after the
// number, which must stay alike.
constexpr char refusal_head[] = "record ";
constexpr std::size_t refusal_head_length = sizeof refusal_head - 1;

} // namespace

void format_refusal(char *out, std::size_t size, unsigned record, std::string_view name, bool cut,
                    const char *why) noexcept
{
    // The precision bounds the read, so name needs no terminating zero.
    std::snprintf(out, size, "%s%u (\"%.*s%s\"): %s", refusal_head, record, static_cast<int>(name.size()), name.data(),
                  cut ? "..." : "", why);
}

unsigned long parse_refusal(const char *message) noexcept
{
    if (std::strncmp(message, refusal_head, refusal_head_length) != 0)
        return 0;
    const char *digits = message + refusal_head_length, *p = digits;
    unsigned long record = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        record = record * 10 + static_cast<unsigned long>(*p - '0');
        // The service numbers its records with an unsigned.
        if (record > UINT_MAX)
            return 0;
    }
    // A message starting "record 12 (" gives 12, while "record 12:" gives 0.
    if (p == digits || std::strncmp(p, " (", 2) != 0)
        return 0;
    return record;
}

} // namespace kestroval::bus
