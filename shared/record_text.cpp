// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/record_text.h"

#include <cstring>

#include "shared/param_name.h"

namespace kestroval {
namespace {

// Cuts a buffer into NAME=VALUE records in place and passes them one by one to a callback.
// parse_records finds where a record ends and applies the rules of the chosen form; take_record
// splits it at "=", writes the terminators and checks the name before calling take. A refusal from
// any of these steps ends the parse with the record's number and reason.
constexpr char byte_order_mark[] = "\xef\xbb\xbf";

bool is_blank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

bool blank(const char *line, std::size_t length) noexcept
{
    for (std::size_t i = 0; i < length; i++)
        if (!is_blank(line[i]))
            return false;
    return true;
}

// One record of length bytes at record (no terminator in it): split,
// checked, handed on. Null, or why it is refused.
const char *take_record(char *record, std::size_t length, std::size_t number, record_form form,
                        record_taker take, void *context) noexcept
{
    // Catches a NUL inside a line; in the nul form the record already ends at the first one.
    if (std::memchr(record, '\0', length) != nullptr)
        return "holds a NUL byte, which no value can";
    // The first "=" splits, so "A=b=c" has the value "b=c".
    char *equals = static_cast<char *>(std::memchr(record, '=', length));
    if (equals == nullptr)
        return "not of the form NAME=VALUE";
    if (equals == record)
        return "no NAME before \"=\"";
    // A space around the name in a line is a slip of the hand, not part of
    // the name; the other form takes the name exactly as written.
    if (form == record_form::lines && (is_blank(record[0]) || is_blank(equals[-1])))
        return "the name begins or ends with a space or a tab";
    *equals = '\0';
    // Overwrites the separator, or the spare byte past the data when the last line has no newline.
    record[length] = '\0';
    if (!param_name_is_valid(record))
        return name_rule_text.data();
    return take(context, number, record, equals + 1);
}

} // namespace

bool parse_records(char *data, std::size_t size, record_form form, record_taker take, void *context,
                   record_error *error) noexcept
{
    const char separator = form == record_form::lines ? '\n' : '\0';
    std::size_t number = 0;
    for (std::size_t at = 0; at < size;) {
        // Counted before any skip, so blank and comment lines keep the number equal to the line.
        number++;
        char *start = data + at;
        char *end = static_cast<char *>(std::memchr(start, separator, size - at));
        std::size_t length = end != nullptr ? static_cast<std::size_t>(end - start) : size - at;
        // Steps over the separator too. For an unended last line this lands one past size, which
        // ends the loop.
        at += length + 1;
        const char *refused = nullptr;
        if (form == record_form::lines) {
            if (number == 1 && length >= 3 && std::memcmp(start, byte_order_mark, 3) == 0)
                refused = "begins with a UTF-8 byte-order mark (a file saved by an editor that adds one?); it "
                          "would be taken into the first name";
            else if (blank(start, length) || start[0] == '#')
                continue;
            else if (start[length - 1] == '\r')
                refused = "ends in a carriage return (a file edited on another system?); it would be taken into "
                          "the value";
        } else if (end == nullptr) {
            refused = "not ended by a NUL byte (a file cut short?)";
        } else if (length == 0) {
            refused = "an empty record";
        }
        // Earlier records have already gone to take by the time a later one is refused; undoing
        // them is left to the caller.
        if (refused == nullptr)
            refused = take_record(start, length, number, form, take, context);
        if (refused != nullptr) {
            *error = {number, refused};
            return false;
        }
    }
    return true;
}

} // namespace kestroval
