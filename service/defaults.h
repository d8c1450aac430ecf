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
// both counts, and UTF-8, which a request on the bus always is.
//
// The folders, the merge, the masks and the rule of owners and modes are
// shared/conf_folders.h's; this says what the files mean to the service.
#pragma once

#include "conf_report.h"
#include "options.h"
#include "param_set.h"
#include "schema.h"

namespace kestrovald {

// Reads the defaults files below root ("" for the device's own, "/") into
// out. Each default must keep its declaration in schema: its type, no
// default for a write-once name, and one for a readers= name only in a
// file that others cannot read and whose group, when it may read it, is
// root's or the readers= group (the group judged only with
// owner_check::root: shared/conf_folders.h). With keep, the names a clear keeps must fit the limits beside the
// defaults (as at a start); a clear checks what it would leave itself.
// 0, or a negative errno (-EINVAL for a rule broken) after logging each
// file and line that breaks a rule or cannot be read (none has an effect
// then). With first_refusal, the first of those lines is left there too
// (size bytes, terminated).
int defaults_load(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
                  const service_schema &schema, param_set &out, char *first_refusal = nullptr,
                  std::size_t size = 0) noexcept;

} // namespace kestrovald
