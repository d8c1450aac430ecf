// SPDX-License-Identifier: LGPL-2.1-or-later
// Parameters as text, one record each, the way `kestroval set --file` reads
// them and the service's defaults files hold them:
//
//   lines  NAME=VALUE, one a line: the name ends at the first "=", the value
//          runs to the end of the line. Blank lines and lines whose first
//          byte is "#" are skipped. A line that ends in a carriage return is
//          refused (a file edited on another system): the return is not
//          taken into the value, and so is a file that begins with a UTF-8
//          byte-order mark, which would become part of the first name. A
//          name that begins or ends with a space or a tab is refused. A
//          value cannot hold a newline here.
//   nul    NAME=VALUE records, each ended by a NUL byte, as `kestroval list
//          --null` prints them: nothing is skipped, and a value may hold any
//          byte but NUL, and a name whatever the name rule allows.
//
// Every name must pass the name rule.
#pragma once

#include <cstddef>

namespace kestroval {

enum class record_form : unsigned char { lines, nul };

// Why a record was refused, and which: its line (lines) or its place (nul),
// from 1.
struct record_error {
    std::size_t number = 0;
    const char *reason = "";
};

// What parse_records hands each record: its number (as in record_error),
// its name and its value, both terminated in the caller's buffer. Returns
// null to go on, or the reason to refuse the record.
using record_taker = const char *(*)(void *context, std::size_t number, const char *name, const char *value);

// Parses size bytes at data, in place: the "=" after each name and the end
// of each value become NUL bytes, so data must have room for one byte more
// than size (the end of a last line without its newline). Calls take for
// each record in order and stops at the first refused one. true, or false
// with *error set.
bool parse_records(char *data, std::size_t size, record_form form, record_taker take, void *context,
                   record_error *error) noexcept;

} // namespace kestroval
