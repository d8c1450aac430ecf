// SPDX-License-Identifier: LGPL-2.1-or-later
// The types of declared parameters: the TYPE field of a declaration read
// into a small record, and a value checked against it. One rule for the
// service, which enforces it, and the tool, which describes it.
//
//   text              any value (the service's own bound on its length holds)
//   text:MIN..MAX     MIN to MAX bytes
//   decimal           an optional "-", then digits without a leading zero
//                     ("0" alone, never "-0"), within 64 bits signed
//   decimal:MIN..MAX  the same, from MIN to MAX
//   hex               an optional "0x", then 1 to 16 hexadecimal digits
//   bool              "0" or "1"
//   mac               six pairs of hexadecimal digits separated by ":"
//   ipv4              four decimal numbers 0 to 255 separated by ".",
//                     without leading zeros
//   hwid              MAJOR of 1 to 4 hexadecimal digits, optionally "."
//                     and a MINOR of 1 or 2, that hwid_decode decodes to a
//                     number but 0 (the library also reads laxer forms)
//   one-of:A,B,...    exactly one of the listed values, none of them empty
//
// MIN and MAX are written as a decimal value is, and MIN is at most MAX;
// the lengths of text are not negative.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestroval {

enum class param_kind : unsigned char { text, decimal, hex, boolean, mac, ipv4, hwid, one_of };

// A type, as parse_param_type reads it. Plain, so that a table of them
// grows by copying bytes.
struct param_type {
    param_kind kind = param_kind::text;
    // text and decimal: whether MIN..MAX was given, and the bounds (bytes
    // for text).
    bool ranged = false;
    std::int64_t min = 0;
    std::int64_t max = 0;
    // one-of: the list as declared ("A,B,C"), in the text the type was read
    // from, which must outlive the type.
    std::string_view values;
};

// Why a type's text is refused.
inline constexpr char type_unknown_text[] =
    "not a type (text, text:MIN..MAX, decimal, decimal:MIN..MAX, hex, bool, mac, ipv4, hwid, one-of:A,B,...)";
inline constexpr char type_length_range_text[] = "not a range of lengths MIN..MAX (bytes, from 0)";
inline constexpr char type_decimal_range_text[] = "not a range MIN..MAX of decimal numbers within 64 bits";
inline constexpr char type_min_above_max_text[] = "MIN above MAX";
inline constexpr char type_one_of_empty_text[] = "one-of lists an empty value";
inline constexpr char type_one_of_blank_text[] = "one-of lists a value with a blank";

// Reads a type's text. Null with *type filled in, or the reason it is
// refused (one of the texts above) with *type as it was.
const char *parse_param_type(std::string_view text, param_type *type) noexcept;

// What a value that breaks its type is told: the rule, in words. For the
// ranges and one-of, the declared type's text says which range or values.
inline constexpr char rule_length_text[] = "not of its declared length in bytes";
inline constexpr char rule_decimal_text[] =
    "not a decimal number (an optional '-', then digits without a leading zero, within 64 bits)";
inline constexpr char rule_decimal_range_text[] = "a decimal number outside its declared range";
inline constexpr char rule_hex_text[] = "not a hexadecimal number (an optional '0x', then 1 to 16 hexadecimal digits)";
inline constexpr char rule_bool_text[] = "not a boolean ('0' or '1')";
inline constexpr char rule_mac_text[] = "not a MAC address (six pairs of hexadecimal digits separated by ':')";
inline constexpr char rule_ipv4_text[] =
    "not an IPv4 address (four decimal numbers 0 to 255 separated by '.', without leading zeros)";
inline constexpr char rule_hwid_text[] =
    "not a hardware identifier (MAJOR of 1 to 4 hexadecimal digits, optionally '.' and a MINOR of 1 or 2, other "
    "than 0)";
inline constexpr char rule_one_of_text[] = "not one of its declared values";

// Checks value, a zero-terminated text (as every value is: none holds a
// zero byte), against type. Null when it is of the type, or the rule it
// breaks (one of the texts above).
const char *check_param_value(const param_type &type, const char *value) noexcept;

// Reads a decimal number by the rule of the decimal type. True with *number
// set, or false with it as it was.
bool parse_decimal(std::string_view text, std::int64_t *number) noexcept;

} // namespace kestroval
