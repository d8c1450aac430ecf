// SPDX-License-Identifier: LGPL-2.1-or-later
// Messages to standard error, always of the form "kestroval: SUBJECT: what",
// and the words for the error numbers that the library gives.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace tool {

// What was being done when an error number came back: the same number
// means different things from a read and from add's test of one record
// before anything is sent.
enum class operation : char { read, list, add };

// The error in words a person understands: the error number's text, or
// what it means coming from this operation.
const char *explain(operation op, int error);

// How a message writes one byte of a name: a newline as \n, another control
// byte or DEL as \xHH (\x1b), any other byte as it is. Writes the bytes to
// `out`, without a terminating zero, and returns how many.
std::size_t escape_byte(unsigned char byte, char (&out)[4]);

// Writes "kestroval: SUBJECT: MESSAGE" and a newline to standard error,
// after what standard output holds so far. Bytes of the subject that would
// break the line or drive a terminal are written as escapes (\n, \x1b).
void report(const char *subject, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same; without a subject when it is null.
void vreport(const char *subject, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

// Writes text to standard error as the subject of a message is written:
// for text that comes from elsewhere (a name, the service's message).
void put_escaped(const char *text);

} // namespace tool
