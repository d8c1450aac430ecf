// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's log: one line per event on standard error, with the
// sd-daemon priority prefix, so the journal keeps each line's priority.
// Never pass a parameter's value: key parameters are secrets.
#pragma once

#include <systemd/sd-daemon.h>

namespace kestrovald {

// Writes one line "<PRIORITY>kestrovald: ..." (the prefix is SD_ERR,
// SD_WARNING, SD_NOTICE, SD_INFO or SD_DEBUG) with a newline added.
void log_line(const char *priority, const char *format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

} // namespace kestrovald
