// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's log: one line per event on standard error, with the
// sd-daemon priority prefix when standard error is the journal, so the
// journal keeps each line's priority; on a terminal, a pipe or the init
// script's log file the lines go without it. Never pass a parameter's
// value: key parameters are secrets.
#pragma once

#include <cstddef>
#include <string_view>

#include <systemd/sd-daemon.h>

namespace kestrovald {

// Writes one line "<PRIORITY>kestrovald: ..." (the prefix is SD_ERR,
// SD_WARNING, SD_NOTICE, SD_INFO or SD_DEBUG; only for the journal, as
// log_find_journal found it) with a newline added.
void log_line(const char *priority, const char *format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

// Logs a failure and passes it on in one step, as log_line writes it, with
// "%m" in format standing for the text of error (a negative errno):
//   return log_errno(SD_ERR, r, "cannot open %s: %m", path);
// Returns error; errno is left as it was.
int log_errno(const char *priority, int error, const char *format, ...) noexcept
    __attribute__((format(printf, 3, 4)));

// Finds whether standard error is the journal's stream, which systemd names
// in JOURNAL_STREAM ("DEVICE:INODE"): only then do the lines that follow
// carry their priority prefix. Called once the options are read, so that a
// line costs no system call but its write.
void log_find_journal() noexcept;

// From now on, lines go without the priority prefix even for the journal:
// for a command run on a build host rather than a service.
void log_without_priority() noexcept;

// Every byte that comes from a caller goes into the log through this: it
// writes bytes into out as text that can neither end a line, nor drive a
// terminal, nor close a quote (kestroval::escape_text, quoted): control
// bytes, DEL, the C1 controls, bytes that are not valid UTF-8, '"' and '\\'
// become \xNN, a character written whole or not at all. Returns how many
// bytes of bytes were written; out (of size bytes, at least 1) is
// terminated.
std::size_t log_escape(std::string_view bytes, char *out, std::size_t size) noexcept;

} // namespace kestrovald
