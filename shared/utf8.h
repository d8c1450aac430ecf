// SPDX-License-Identifier: LGPL-2.1-or-later
// The bus carries strings of valid UTF-8 only: the tool says so before it
// sends anything, and the service holds its defaults to what a request
// could carry.
#pragma once

#include <cstddef>

namespace kestroval {

// Whether text is valid UTF-8 as D-Bus takes it: no overlong form, no
// surrogate, nothing above U+10FFFF.
bool is_valid_utf8(const char *text) noexcept;

} // namespace kestroval
