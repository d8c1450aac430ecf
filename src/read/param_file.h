// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading one parameter file of the run-time directory.
#pragma once

namespace kestroval {

// Reads the file of parameter `name` (not checked against the name rule;
// "VURNNSKEY" is redirected to the calling user's own file). Returns a
// malloc'd copy of the file's bytes with a zero byte after them, or null and
// errno is ENOENT or EACCES (as the open left it), EINVAL (the path does not
// fit), ENOMEM (for the value, or for the user's entry of "VURNNSKEY") or
// EIO (also for anything but a regular file). Never waits for a writer.
char *param_file_read(const char *name) noexcept;

// The same for exactly the file file_name: no redirection. The tool's
// listing of every file (list --all) reads so.
char *param_file_read_as_is(const char *file_name) noexcept;

} // namespace kestroval
