// SPDX-License-Identifier: LGPL-2.1-or-later
// Output that a POSIX shell reads back as it was written.
#pragma once

namespace tool {

// Writes `value` for a POSIX shell: between single quotes, each "'" in it as
// '\'' (close, an escaped quote, reopen). Inside single quotes the shell
// takes every other byte as it is, newlines included.
void put_shell_quoted(const char *value);

// Whether `name` can be assigned by a POSIX shell: ASCII letters, digits
// and "_", not beginning with a digit.
bool is_shell_variable_name(const char *name);

} // namespace tool
