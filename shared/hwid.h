// SPDX-License-Identifier: LGPL-2.1-or-later
// Decoding of the hardware identifier: the library's kestroval_get_hwid and
// the declarations' `hwid` type read it with the one rule. The type takes
// only a stricter form of it in front (shared/param_type.h).
#pragma once

#include <cstdint>

namespace kestroval {

// (MAJOR << 8) | MINOR for a text of the form MAJOR or MAJOR.MINOR, both
// hexadecimal as strtoul reads them, MAJOR < 0x10000 and MINOR < 0x100;
// 0 for any other text. Leaves errno as it found it.
std::uint32_t hwid_decode(const char *text) noexcept;

} // namespace kestroval
