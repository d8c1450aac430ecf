// The parameter-name rule.
#pragma once

#include <cstddef>

namespace kestroval {

inline constexpr std::size_t max_name_length = 62;

// True when name may be used as a parameter name: not null, 1 to 62 bytes,
// not beginning with "." and holding no "/". Nothing else is tested.
bool param_name_is_valid(const char *name) noexcept;

} // namespace kestroval
