// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter-name rule, one for the library, the tool and the service.
#pragma once

#include <cstddef>

namespace kestroval {

inline constexpr std::size_t max_name_length = 62;

// True when name may be used as a parameter name: not null, 1 to 62 bytes,
// not beginning with "." and holding no "/". Nothing else is tested.
bool param_name_is_valid(const char *name) noexcept;

// True when a listing of the run-time directory shows a regular file of this
// name: overrides ("-fixed" anywhere) and the per-user key files ("VURNNSKEY-"
// first) are read through their own rules, not listed.
bool param_name_is_listed(const char *name) noexcept;

} // namespace kestroval
