// SPDX-License-Identifier: LGPL-2.1-or-later
// The declarations' types: which type texts are read and which refused,
// and which values each type takes, with the rule a refused value is told.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "shared/param_type.h"

namespace {

using kestroval::param_type;

// One row of the value table. The texts are compared by content, so a row passes when the rule
// reads the same, wherever the string itself is stored.
struct type_case {
    // Has to be a type text the parser takes: the test stops at a refused one before it looks at
    // the value, so a mistyped type can't pass for a refused value.
    const char *type;
    const char *value;
    // Null when the value is of the type.
    const char *rule;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of type_case; without it a failing row would be shown as raw bytes. PrintToString on a
// std::string quotes and escapes, which keeps blanks and empty values visible: the row for "1 "
// prints as decimal with "1 ".
void PrintTo(const type_case &c, std::ostream *os)
{
    *os << c.type << " with " << ::testing::PrintToString(std::string(c.value));
}

// Adds no state of its own. Each row runs as a separate test with a fresh fixture, so an ASSERT
// that fails ends its own row and the others still run.
class ValueCheck : public ::testing::TestWithParam<type_case> {};

// Takes the two steps in order: the type text is parsed into a param_type, then the value is
// checked against that. Both calls report success as null and a refusal as a text.
TEST_P(ValueCheck, TakesOrRefusesWithTheRule)
{
    const type_case &c = GetParam();
    // A named string, because a one-of type keeps a view into the text it was parsed from. The
    // check below reads the list through that view, so the text has to live as long as the type
    // does.
    std::string text = c.type;
    param_type type;
    // ASSERT rather than EXPECT: a refused text doesn't fill in the type, and checking a value
    // against it would tell nothing.
    ASSERT_EQ(kestroval::parse_param_type(text, &type), nullptr);
    const char *rule = kestroval::check_param_value(type, c.value);
    // The null case has a branch of its own so that a wrongly refused value prints the rule it was
    // given. The message is streamed only on failure, when rule isn't null. In the other branch a
    // null rule, a value wrongly taken, fails EXPECT_STREQ without being read.
    if (c.rule == nullptr)
        EXPECT_EQ(rule, nullptr) << rule;
    else
        EXPECT_STREQ(rule, c.rule);
}

using namespace kestroval;

// Sixteen digits of four bits each fill 64 bits, the longest hex value taken.
constexpr char sixteen_digits[] = "0123456789ABCDEF";
// The leading zero matters: the number is 0x123456789abcdef0, which still fits 64 bits. The
// refusal therefore has to come from counting digits, and a check for overflow alone would let
// this through.
constexpr char seventeen_digits[] = "0123456789abcdef0";
// Eighteen characters, yet taken: the prefix doesn't count towards the sixteen digits.
constexpr char sixteen_digits_0x[] = "0x0123456789ABCDEF";
constexpr char seventeen_digits_0x[] = "0x0123456789abcdef0";

// Where two rules could apply, the rows fix which one is told. The form comes before the range:
// "07" under decimal:0..7 gets the decimal rule although 7 is within bounds, while "8" gets the
// range rule. For one-of, "CE" and "UTC,CET" are both substrings of the list, so a plain substring
// search would wrongly take them. Tests are numbered from 0 in row order, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Types, ValueCheck,
    ::testing::Values(
        // text takes anything; a range counts bytes, not characters.
        type_case{"text", "Kestrel 7", nullptr}, type_case{"text", "", nullptr},
        type_case{"text:1..32", "K7-0042", nullptr}, type_case{"text:1..32", "", rule_length_text},
        type_case{"text:0..0", "", nullptr}, type_case{"text:2..3", "\xc3\xa9", nullptr},
        type_case{"text:2..3", "\xc3\xa9\xc3\xa9", rule_length_text},
        type_case{"text:2..3", "abcd", rule_length_text},
        // decimal: the rows, and the ends of 64 bits.
        type_case{"decimal", "-12", nullptr}, type_case{"decimal", "0", nullptr},
        type_case{"decimal", "012", rule_decimal_text}, type_case{"decimal", "+1", rule_decimal_text},
        type_case{"decimal", "-0", rule_decimal_text}, type_case{"decimal", "1e3", rule_decimal_text},
        type_case{"decimal", "", rule_decimal_text}, type_case{"decimal", "-", rule_decimal_text},
        type_case{"decimal", " 1", rule_decimal_text}, type_case{"decimal", "1 ", rule_decimal_text},
        type_case{"decimal", "9223372036854775807", nullptr},
        type_case{"decimal", "9223372036854775808", rule_decimal_text},
        type_case{"decimal", "-9223372036854775808", nullptr},
        type_case{"decimal", "-9223372036854775809", rule_decimal_text},
        type_case{"decimal", "99999999999999999999", rule_decimal_text},
        type_case{"decimal:0..7", "7", nullptr}, type_case{"decimal:0..7", "0", nullptr},
        type_case{"decimal:0..7", "8", rule_decimal_range_text},
        type_case{"decimal:0..7", "-1", rule_decimal_range_text},
        type_case{"decimal:0..7", "07", rule_decimal_text},
        type_case{"decimal:-10..-5", "-5", nullptr}, type_case{"decimal:-10..-5", "-10", nullptr},
        type_case{"decimal:-10..-5", "-4", rule_decimal_range_text},
        type_case{"decimal:-10..-5", "-11", rule_decimal_range_text},
        type_case{"decimal:-9223372036854775808..9223372036854775807", "-9223372036854775808", nullptr},
        type_case{"decimal:-9223372036854775808..-9223372036854775808", "-9223372036854775807",
                  rule_decimal_range_text},
        // hex: "0x" in lower case only, 1 to 16 digits after it.
        type_case{"hex", "0x7D4", nullptr}, type_case{"hex", "7d4", nullptr}, type_case{"hex", "0", nullptr},
        type_case{"hex", "0X7d4", rule_hex_text}, type_case{"hex", "0x", rule_hex_text},
        type_case{"hex", "", rule_hex_text}, type_case{"hex", "0xg", rule_hex_text},
        type_case{"hex", "-1", rule_hex_text}, type_case{"hex", sixteen_digits, nullptr},
        type_case{"hex", sixteen_digits_0x, nullptr},
        type_case{"hex", seventeen_digits, rule_hex_text},
        type_case{"hex", seventeen_digits_0x, rule_hex_text},
        type_case{"hex", "0x0x1", rule_hex_text},
        // bool
        type_case{"bool", "1", nullptr}, type_case{"bool", "0", nullptr},
        type_case{"bool", "true", rule_bool_text}, type_case{"bool", "yes", rule_bool_text},
        type_case{"bool", "01", rule_bool_text}, type_case{"bool", "", rule_bool_text},
        // mac: exactly six pairs.
        type_case{"mac", "00:1b:44:11:3A:B7", nullptr},
        type_case{"mac", "001b44113ab7", rule_mac_text},
        type_case{"mac", "00-1b-44-11-3a-b7", rule_mac_text},
        type_case{"mac", "00:1b:44:11:3a", rule_mac_text},
        type_case{"mac", "00:1b:44:11:3a:b7:01", rule_mac_text},
        type_case{"mac", "00:1b:44:11:3a:b7:", rule_mac_text},
        type_case{"mac", "0:01b:44:11:3a:b7", rule_mac_text},
        type_case{"mac", "00:1b:44:11:3a:bg", rule_mac_text},
        // ipv4: four numbers, no leading zeros, none past 255.
        type_case{"ipv4", "192.168.1.10", nullptr}, type_case{"ipv4", "0.0.0.0", nullptr},
        type_case{"ipv4", "255.255.255.255", nullptr},
        type_case{"ipv4", "192.168.01.10", rule_ipv4_text}, type_case{"ipv4", "256.1.1.1", rule_ipv4_text},
        type_case{"ipv4", "1.1.1.1000", rule_ipv4_text}, type_case{"ipv4", "01.1.1.1", rule_ipv4_text},
        type_case{"ipv4", "1.1.1", rule_ipv4_text}, type_case{"ipv4", "1.1.1.1.1", rule_ipv4_text},
        type_case{"ipv4", "1..1.1", rule_ipv4_text}, type_case{"ipv4", "1.1.1.", rule_ipv4_text},
        type_case{"ipv4", ".1.1.1", rule_ipv4_text}, type_case{"ipv4", "", rule_ipv4_text},
        type_case{"ipv4", "1.1.1.-1", rule_ipv4_text}, type_case{"ipv4", "1.1.1.+1", rule_ipv4_text},
        // hwid: 1 to 4 hexadecimal digits, then "." and 1 or 2 more, not
        // zero; none of the forms the library's strtoul also reads.
        type_case{"hwid", "7d4.1", nullptr}, type_case{"hwid", "7d4", nullptr},
        type_case{"hwid", "7D4.1", nullptr}, type_case{"hwid", "ffff.ff", nullptr},
        type_case{"hwid", "FFFF.FF", nullptr}, type_case{"hwid", "0.1", nullptr},
        type_case{"hwid", "1", nullptr}, type_case{"hwid", "0001.01", nullptr},
        type_case{"hwid", "zz", rule_hwid_text}, type_case{"hwid", "0", rule_hwid_text},
        type_case{"hwid", "0.0", rule_hwid_text}, type_case{"hwid", "0000.00", rule_hwid_text},
        type_case{"hwid", "10000", rule_hwid_text}, type_case{"hwid", "1.100", rule_hwid_text},
        type_case{"hwid", "", rule_hwid_text}, type_case{"hwid", " 7d4", rule_hwid_text},
        type_case{"hwid", "+7d4", rule_hwid_text}, type_case{"hwid", "0x7d4", rule_hwid_text},
        type_case{"hwid", "7d4.", rule_hwid_text}, type_case{"hwid", ".1", rule_hwid_text},
        type_case{"hwid", "7d4.0x1", rule_hwid_text}, type_case{"hwid", "7d4. 1", rule_hwid_text},
        type_case{"hwid", "1.-0", rule_hwid_text}, type_case{"hwid", "-0x0.1", rule_hwid_text},
        type_case{"hwid", "7d4.1.2", rule_hwid_text}, type_case{"hwid", "7d4 ", rule_hwid_text},
        type_case{"hwid", "7d4.1 ", rule_hwid_text}, type_case{"hwid", "0.", rule_hwid_text},
        type_case{"hwid", "7g4", rule_hwid_text}, type_case{"hwid", "-1", rule_hwid_text},
        type_case{"hwid", "00001", rule_hwid_text},
        // one-of: exactly a listed value, in its case.
        type_case{"one-of:UTC,CET", "CET", nullptr}, type_case{"one-of:UTC,CET", "UTC", nullptr},
        type_case{"one-of:UTC,CET", "cet", rule_one_of_text},
        type_case{"one-of:UTC,CET", "UTC,CET", rule_one_of_text},
        type_case{"one-of:UTC,CET", "", rule_one_of_text}, type_case{"one-of:UTC,CET", "CE", rule_one_of_text},
        type_case{"one-of:UTC", "UTC", nullptr}));

// One row of the type table: a type text and the reason expected for refusing it.
struct parse_case {
    const char *type;
    // Null when it is a type.
    const char *refusal;
};

// Quoted for the same reason as above: the rows "" and "text " would otherwise be hard to tell
// from a missing or a correct text.
void PrintTo(const parse_case &c, std::ostream *os)
{
    *os << ::testing::PrintToString(std::string(c.type));
}

// Separate from ValueCheck because a fixture has one parameter type.
class TypeParse : public ::testing::TestWithParam<parse_case> {};

TEST_P(TypeParse, ReadsOrRefusesWithTheReason)
{
    const parse_case &c = GetParam();
    param_type type;
    // A marker for the refused rows. No row declares a mac type, so finding this kind afterwards
    // means the parser didn't write another one.
    type.kind = param_kind::mac;
    const char *why = parse_param_type(c.type, &type);
    if (c.refusal == nullptr) {
        EXPECT_EQ(why, nullptr) << why;
    } else {
        EXPECT_STREQ(why, c.refusal);
        // Catches a parser that stores the kind before it has read the rest: with "text:8..1" the
        // kind would already be text when the bounds are refused.
        EXPECT_EQ(type.kind, param_kind::mac) << "a refused type is left as it was";
    }
}

// The rows also settle which reason wins. A range after a type that takes none, as in "hex:1..2",
// makes the whole text unknown, and so does "one-of" without its colon, while "one-of:" is an
// empty list. A bound past 64 bits is a malformed range; min above max is told when both bounds
// could be read, as in 7..0. Equal bounds are allowed.
INSTANTIATE_TEST_SUITE_P(
    Texts, TypeParse,
    ::testing::Values(
        parse_case{"text", nullptr}, parse_case{"text:0..255", nullptr}, parse_case{"text:5..5", nullptr},
        parse_case{"decimal:-7..-7", nullptr}, parse_case{"one-of:A", nullptr},
        parse_case{"foo", type_unknown_text}, parse_case{"", type_unknown_text},
        parse_case{"Text", type_unknown_text}, parse_case{"hex:1..2", type_unknown_text},
        parse_case{"bool:0..1", type_unknown_text}, parse_case{"one-of", type_unknown_text},
        parse_case{"text ", type_unknown_text}, parse_case{"texts", type_unknown_text},
        parse_case{"text:", type_length_range_text}, parse_case{"text:1", type_length_range_text},
        parse_case{"text:1..", type_length_range_text}, parse_case{"text:..5", type_length_range_text},
        parse_case{"text:-1..5", type_length_range_text}, parse_case{"text:01..5", type_length_range_text},
        parse_case{"text:1...5", type_length_range_text}, parse_case{"text:1..2..3", type_length_range_text},
        parse_case{"text:8..1", type_min_above_max_text},
        parse_case{"decimal:", type_decimal_range_text}, parse_case{"decimal:0..+7", type_decimal_range_text},
        parse_case{"decimal:-0..7", type_decimal_range_text},
        parse_case{"decimal:0..9223372036854775808", type_decimal_range_text},
        parse_case{"decimal:7..0", type_min_above_max_text},
        parse_case{"decimal:-5..-10", type_min_above_max_text},
        parse_case{"one-of:", type_one_of_empty_text}, parse_case{"one-of:A,,B", type_one_of_empty_text},
        parse_case{"one-of:A,B,", type_one_of_empty_text}, parse_case{"one-of:,A", type_one_of_empty_text},
        parse_case{"one-of:A,B C", type_one_of_blank_text}, parse_case{"one-of:A\tB", type_one_of_blank_text}));

// Looks at what a successful parse stores, which the table above leaves unchecked. One param_type
// serves both parses, so the second also shows that an earlier kind is replaced.
TEST(TypeParse, KeepsTheBoundsAndTheListAsDeclared)
{
    param_type type;
    // The lowest 64-bit number is the hard one to read: its digits without the sign are one more
    // than INT64_MAX, so reading them as a positive int64_t and negating afterwards would
    // overflow.
    ASSERT_EQ(parse_param_type("decimal:-9223372036854775808..42", &type), nullptr);
    EXPECT_EQ(type.kind, param_kind::decimal);
    EXPECT_TRUE(type.ranged);
    EXPECT_EQ(type.min, INT64_MIN);
    EXPECT_EQ(type.max, 42);

    // Held in a variable because the address of its characters is compared below.
    std::string declared = "one-of:UTC,CET,EET";
    ASSERT_EQ(parse_param_type(declared, &type), nullptr);
    EXPECT_EQ(type.kind, param_kind::one_of);
    // 7 is the length of "one-of:", so the view starts at the U of UTC. Whoever parses a
    // declaration has to keep its text alive and unchanged while the type is in use.
    EXPECT_EQ(type.values.data(), declared.data() + 7) << "the list is the declaration's text, not a copy";
    // The list stays whole, commas included; it isn't split when parsed.
    EXPECT_EQ(type.values, "UTC,CET,EET");
}

} // namespace
