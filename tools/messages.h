// SPDX-License-Identifier: LGPL-2.1-or-later
// Messages to standard error, always of the form "kestroval: SUBJECT: what",
// and the words for the error numbers that the library gives.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace tool {

// What was being done when an error number came back: the same number
// means different things from a read and from add's test of one record
// before anything is sent.
enum class operation : char { read, list, add };

// The error in words a person understands: the error number's text, or
// what it means coming from this operation.
const char *explain(operation op, int error);

// Words made for a message, kept where they are made.
struct read_words {
    char text[96];
};

// What stands at path where a regular file was expected ("a folder", "a
// dangling symbolic link", "a symbolic link to a FIFO"...); null for a
// regular file or a link to one, and for nothing at all.
const char *what_stands(const char *path, read_words &words);

// The error of a read of the parameter `name` in words, as explain() gives
// them, but naming what stands at its file in the run-time directory when
// that is why it holds no value ("a folder, which holds no value"), or
// "removed while it was read".
const char *explain_read(operation op, const char *name, int error, read_words &words);

// Writes "kestroval: SUBJECT: MESSAGE" and a newline to standard error,
// after what standard output holds so far. Bytes of the subject and of the
// message that would break the line or drive a terminal are written as
// escapes (kestroval::escape_text, message: \n, \x1b, \xc2\x9b, \x9b).
void report(const char *subject, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same; without a subject when it is null.
void vreport(const char *subject, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// Writes text to standard error as the subject of a message is written:
// for text that comes from elsewhere (a name, the service's message).
void put_escaped(const char *text);
// The same to stream: names on standard output are escaped as messages
// escape them.
void write_escaped(std::FILE *stream, std::string_view text);

} // namespace tool
