// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/param_type.h"

#include <cstddef>
#include <cstring>

#include "shared/hwid.h"

namespace kestroval {
namespace {

// Turns a declared type's text into a param_type record and tests values against such a record.
// parse_param_type looks the name up in a table and hands what follows the colon to parse_range or
// check_one_of_list; check_param_value switches on the stored kind and calls the matching test.
// parse_decimal serves both sides, so bounds and decimal values follow one syntax. Refusals travel
// back as pointers to constant texts, with null meaning accepted.
constexpr bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

constexpr bool is_hex_digit(char c) noexcept
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "0", or digits that do not begin with "0".
constexpr bool is_unsigned_form(std::string_view digits) noexcept
{
    if (digits.empty() || (digits[0] == '0' && digits.size() > 1))
        return false;
    for (char c : digits)
        if (!is_digit(c))
            return false;
    return true;
}

// Splits "MIN..MAX" at its first "..".
bool split_range(std::string_view text, std::string_view *min, std::string_view *max) noexcept
{
    std::size_t dots = text.find("..");
    if (dots == std::string_view::npos)
        return false;
    *min = text.substr(0, dots);
    *max = text;
    max->remove_prefix(dots + 2);
    return true;
}

// Fills in the range fields after both bounds have passed, so a refused text leaves them alone.
// With lengths set, a negative min is refused as malformed; max needs no such test, since it may
// not be below min.
const char *parse_range(std::string_view text, bool lengths, param_type *type) noexcept
{
    const char *malformed = lengths ? type_length_range_text : type_decimal_range_text;
    std::string_view min_text, max_text;
    std::int64_t min = 0, max = 0;
    if (!split_range(text, &min_text, &max_text) || !parse_decimal(min_text, &min) || !parse_decimal(max_text, &max) ||
        (lengths && min < 0))
        return malformed;
    if (min > max)
        return type_min_above_max_text;
    type->ranged = true;
    type->min = min;
    type->max = max;
    return nullptr;
}

// Walks the list comma by comma, testing the item before the comma and then cutting both off.
// "A,,B" and "A," are refused because an empty item turns up, and so is an empty list.
const char *check_one_of_list(std::string_view list) noexcept
{
    for (;;) {
        std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        if (item.empty())
            return type_one_of_empty_text;
        if (item.find_first_of(" \t") != std::string_view::npos)
            return type_one_of_blank_text;
        if (comma == std::string_view::npos)
            return nullptr;
        list.remove_prefix(comma + 1);
    }
}

// Compares whole items, so against the list "A,B" the values "A" and "B" match but "A,B" does not.
bool is_listed(std::string_view list, std::string_view value) noexcept
{
    for (;;) {
        std::size_t comma = list.find(',');
        if (list.substr(0, comma) == value)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

// 1 to most hexadecimal digits, and nothing else.
bool is_hex_digits(std::string_view digits, std::size_t most) noexcept
{
    if (digits.empty() || digits.size() > most)
        return false;
    for (char c : digits)
        if (!is_hex_digit(c))
            return false;
    return true;
}

bool is_hex(std::string_view value) noexcept
{
    if (value.substr(0, 2) == "0x")
        value.remove_prefix(2);
    return is_hex_digits(value, 16);
}

bool is_mac(std::string_view value) noexcept
{
    // "xx:" five times, then "xx".
    if (value.size() != 17)
        return false;
    for (std::size_t i = 0; i < value.size(); i++)
        if (i % 3 == 2 ? value[i] != ':' : !is_hex_digit(value[i]))
            return false;
    return true;
}

bool is_ipv4(std::string_view value) noexcept
{
    for (int part = 0; part < 4; part++) {
        std::size_t dot = value.find('.');
        // The first three parts need a dot after them and the last must have none: "1.2.3" fails
        // at its third part, "1.2.3.4.5" at its fourth.
        if ((part < 3) == (dot == std::string_view::npos))
            return false;
        std::string_view number = value.substr(0, dot);
        // At most three digits keeps n below 1000, so the sum under this test cannot overflow.
        if (number.size() > 3 || !is_unsigned_form(number))
            return false;
        int n = 0;
        for (char c : number)
            n = n * 10 + (c - '0');
        if (n > 255)
            return false;
        value.remove_prefix(part < 3 ? dot + 1 : value.size());
    }
    return true;
}

// MAJOR of 1 to 4 hexadecimal digits, then optionally "." and a MINOR of 1
// or 2: the form the type takes, stricter than the library's decoding,
// whose strtoul takes blanks, signs and "0x" too.
bool is_hwid_form(std::string_view value) noexcept
{
    // Views built from their bounds: substr may throw, which the programs
    // cannot link without the C++ runtime.
    std::size_t dot = value.find('.');
    if (dot == std::string_view::npos)
        return is_hex_digits(value, 4);
    return is_hex_digits(std::string_view(value.data(), dot), 4) &&
           is_hex_digits(std::string_view(value.data() + dot + 1, value.size() - dot - 1), 2);
}

} // namespace

bool parse_decimal(std::string_view text, std::int64_t *number) noexcept
{
    bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = text;
    digits.remove_prefix(negative ? 1 : 0);
    // A lone "-" leaves no digits and is refused here, as is "-0", so zero has a single spelling.
    if (!is_unsigned_form(digits) || (negative && digits == "0"))
        return false;
    // The magnitude, up to 2^63 for a negative number and 2^63 - 1 for
    // another.
    constexpr std::uint64_t most = std::uint64_t{1} << 63;
    const std::uint64_t limit = negative ? most : most - 1;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so magnitude cannot pass limit. With limit 9223372036854775807
        // and 922337203685477580 read so far, a final 7 gives the quotient 922337203685477580 and
        // is taken; a final 8 gives 922337203685477579 and is refused.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Two's complement: -(2^63) has no positive counterpart.
    *number = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

const char *parse_param_type(std::string_view text, param_type *type) noexcept
{
    // Filled in locally and copied out at the end, which keeps *type unchanged on every refusal.
    param_type parsed;
    std::size_t colon = text.find(':');
    std::string_view name = text.substr(0, colon);
    bool has_argument = colon != std::string_view::npos;
    std::string_view argument;
    // colon + 1 is at most the size, so "text:" yields an empty argument, which parse_range then
    // refuses for lack of "..".
    if (has_argument)
        argument = std::string_view(text.data() + colon + 1, text.size() - colon - 1);

    struct entry {
        std::string_view name;
        param_kind kind;
        bool argument;
    };
    // Each name, as it is written alone or with an argument after ":".
    static constexpr entry types[] = {
        {"text", param_kind::text, false},      {"decimal", param_kind::decimal, false},
        {"hex", param_kind::hex, false},        {"bool", param_kind::boolean, false},
        {"mac", param_kind::mac, false},        {"ipv4", param_kind::ipv4, false},
        {"hwid", param_kind::hwid, false},      {"text", param_kind::text, true},
        {"decimal", param_kind::decimal, true}, {"one-of", param_kind::one_of, true},
    };
    const entry *found = nullptr;
    // The argument flag is part of the key: "text" and "decimal" have a row for each form, while
    // "hex:1" and a bare "one-of" match no row.
    for (const entry &e : types)
        if (e.name == name && e.argument == has_argument)
            found = &e;
    if (found == nullptr)
        return type_unknown_text;
    parsed.kind = found->kind;
    if (has_argument) {
        const char *why = nullptr;
        if (parsed.kind == param_kind::one_of) {
            why = check_one_of_list(argument);
            parsed.values = argument;
        } else {
            why = parse_range(argument, parsed.kind == param_kind::text, &parsed);
        }
        if (why != nullptr)
            return why;
    }
    *type = parsed;
    return nullptr;
}

const char *check_param_value(const param_type &type, const char *value) noexcept
{
    std::string_view v(value);
    switch (type.kind) {
    case param_kind::text:
        if (type.ranged &&
            (v.size() < static_cast<std::uint64_t>(type.min) || v.size() > static_cast<std::uint64_t>(type.max)))
            return rule_length_text;
        return nullptr;
    case param_kind::decimal: {
        std::int64_t n = 0;
        if (!parse_decimal(v, &n))
            return rule_decimal_text;
        if (type.ranged && (n < type.min || n > type.max))
            return rule_decimal_range_text;
        return nullptr;
    }
    case param_kind::hex:
        return is_hex(v) ? nullptr : rule_hex_text;
    case param_kind::boolean:
        return v == "0" || v == "1" ? nullptr : rule_bool_text;
    case param_kind::mac:
        return is_mac(v) ? nullptr : rule_mac_text;
    case param_kind::ipv4:
        return is_ipv4(v) ? nullptr : rule_ipv4_text;
    case param_kind::hwid:
        return is_hwid_form(v) && hwid_decode(value) != 0 ? nullptr : rule_hwid_text;
    case param_kind::one_of:
        return is_listed(type.values, v) ? nullptr : rule_one_of_text;
    }
    return rule_one_of_text;
}

} // namespace kestroval
