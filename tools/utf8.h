// SPDX-License-Identifier: LGPL-2.1-or-later
// The bus carries strings of valid UTF-8 only: the tool says so before it
// sends anything, rather than leave the bus library to refuse the request.
#pragma once

namespace tool {

// Whether text is valid UTF-8 as D-Bus takes it: no overlong form, no
// surrogate, nothing above U+10FFFF.
bool is_valid_utf8(const char *text);

} // namespace tool
