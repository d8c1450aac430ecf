// SPDX-License-Identifier: LGPL-2.1-or-later
// How many bytes the D-Bus message of a request takes on the bus, at most:
// the system bus drops a longer message with the connection, so the tool
// refuses such a request before sending it.
#pragma once

#include <cstdint>

#include <kestroval.h>

namespace tool {

// The marshalled size of a call whose argument is the a{ss} of records
// (ended by a record whose name is null), never less than it is: header
// fields as long as the bus allows and every padding at its widest.
std::uint64_t message_size(const kestroval_param *records) noexcept;

// The same for an "as" argument of names, ended by a null pointer.
std::uint64_t message_size(const char *const *names) noexcept;

// Reports, for subject, a request of `size` bytes that the system bus would
// not carry and returns false; true when it would.
bool fits_the_bus(const char *subject, std::uint64_t size) noexcept;

} // namespace tool
