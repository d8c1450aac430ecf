// SPDX-License-Identifier: LGPL-2.1-or-later
// The factory defaults: the state of a new store, and what ClearDevice
// brings back besides the kept names. They come from defaults files, in
// the text form of `kestroval set --file`:
//
//   /usr/lib/kestroval/defaults.d/*.conf   the image's and its packages'
//   /etc/kestroval/defaults.d/*.conf       the administrator's: replaces the
//                                          file of the same name in /usr/lib
//                                          (a link to /dev/null masks it)
//
// read in the byte order of their names, a later value winning. Every
// record follows the rules of a request: the name rule, the longest value,
// both counts, and UTF-8, which a request on the bus always is. A file or a
// folder that is not root's, or that others (or a group but root's) may
// write, is refused like a file that breaks a rule.
#pragma once

#include "options.h"
#include "param_set.h"

namespace kestrovald {

inline constexpr char vendor_defaults_dir[] = "/usr/lib/kestroval/defaults.d";
inline constexpr char admin_defaults_dir[] = "/etc/kestroval/defaults.d";

// Whose the files must be: the device's (root's) at a start, anyone's in an
// image's build tree, which belongs to the build user.
enum class owner_check { root, none };

// Reads the defaults files below root ("" for the device's own) into out.
// 0, or -EINVAL after logging each file and line that breaks a rule or
// cannot be read (none has an effect then).
int defaults_load(const char *root, const request_limits &limits, owner_check owners, param_set &out) noexcept;

} // namespace kestrovald
