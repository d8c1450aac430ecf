// SPDX-License-Identifier: LGPL-2.1-or-later
// The declarations' lines: what a line declares, which lines are skipped,
// and which are refused, why and for which field.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "shared/declaration.h"
#include "shared/param_name.h"

namespace {

using namespace kestroval;
using namespace std::string_view_literals;

struct line_case {
    // A view, so that a row may hold a NUL byte ("..."sv).
    std::string_view line;
    // Null when the line is declared or skipped.
    const char *reason;
    // The field the refusal names.
    const char *field = "";
};

// Printed as a string with escapes, so that tabs in a line can be seen in the test's output.
void PrintTo(const line_case &c, std::ostream *os)
{
    *os << ::testing::PrintToString(std::string(c.line));
}

class RefusedLine : public ::testing::TestWithParam<line_case> {};

// The reason and the field are compared by content, not by address, so the field need not point to
// any particular copy of the text.
TEST_P(RefusedLine, SaysWhyAndWhere)
{
    const line_case &c = GetParam();
    declaration d;
    declaration_error error;
    ASSERT_EQ(parse_declaration(c.line, &d, &error), declaration_line::refused);
    EXPECT_STREQ(error.reason, c.reason);
    EXPECT_EQ(error.field, c.field);
}

// One character past the longest name allowed. The cases keep bare pointers into these two
// strings, so both live at namespace scope and last as long as the tests do.
const std::string too_long_name(max_name_length + 1, 'N');
const std::string too_long_line = too_long_name + " text";

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLine,
    ::testing::Values(
        line_case{"SERIAL", declaration_no_type_text}, line_case{"  SERIAL \t", declaration_no_type_text},
        line_case{"SERIAL foo", type_unknown_text, "foo"},
        line_case{"SERIAL text:9..1", type_min_above_max_text, "text:9..1"},
        // The name rule holds for names and prefixes; "*" alone is no prefix.
        line_case{"A/B text", name_rule_text.data(), "A/B"}, line_case{".A text", name_rule_text.data(), ".A"},
        line_case{"* text", name_rule_text.data(), "*"}, line_case{too_long_line.c_str(), name_rule_text.data(), too_long_name.c_str()},
        line_case{"A** text", declaration_star_text, "A**"},
        // A name with a blank is two fields: the second is no type.
        line_case{"MY NAME text", type_unknown_text, "NAME"},
        line_case{"A text keep keep", declaration_twice_text, "keep"},
        line_case{"A text write-once write-once", declaration_twice_text, "write-once"},
        line_case{"A text writers=a writers=b", declaration_twice_text, "writers=b"},
        line_case{"A text readers=a readers=a", declaration_twice_text, "readers=a"},
        line_case{"A text Keep", declaration_access_text, "Keep"},
        line_case{"A text writer=a", declaration_access_text, "writer=a"},
        line_case{"A text # a comment", declaration_access_text, "#"},
        line_case{"A text writers=", declaration_group_text, ""},
        line_case{"A text writers=a,", declaration_group_text, "a,"},
        line_case{"A text writers=a,,b", declaration_group_text, ""},
        line_case{"A text writers=,a", declaration_group_text, ""},
        line_case{"A text writers=a,b,a", declaration_twice_text, "a"},
        line_case{"A text readers=", declaration_group_text, ""},
        line_case{"A text readers=a,b", declaration_one_reader_text, "readers=a,b"},
        line_case{"A text write-once read-only", declaration_once_read_only_text},
        line_case{"A text read-only writers=a", declaration_read_only_writers_text},
        // readers= on the key and key files: named exactly, or a prefix of
        // key files alone.
        line_case{"VURNNSKEY text readers=a", declaration_guarded_readers_text},
        line_case{"VURNNSKEY-daemon text readers=a", declaration_guarded_readers_text},
        line_case{"VURNNSKEY-* text readers=a", declaration_guarded_readers_text},
        line_case{"VURNNSKEY-d* text readers=a", declaration_guarded_readers_text},
        // writers= through a prefix that reaches nothing.
        line_case{"VURNNSKEY-* text writers=a", declaration_unreachable_writers_text},
        line_case{"HWID-fixed* text writers=a", declaration_unreachable_writers_text},
        line_case{"X-fixed-* text writers=a", declaration_unreachable_writers_text},
        // readers= reaches no name that holds "-fixed": the library reads
        // the name without it for whoever may not read the override.
        line_case{"HWID-fixed hwid readers=wifi", declaration_guarded_readers_text},
        line_case{"HWID-fixed hwid writers=a readers=a", declaration_guarded_readers_text},
        line_case{"HWID-fixed* hwid readers=wifi", declaration_guarded_readers_text},
        line_case{"X-fixed-y text readers=a", declaration_guarded_readers_text},
        line_case{"X-fixedly* text readers=a", declaration_guarded_readers_text},
        // A NUL byte anywhere refuses the line, which would be cut there.
        line_case{"A text writers=ops\0evil"sv, declaration_nul_text},
        line_case{"A text readers=wifi\0x"sv, declaration_nul_text},
        line_case{"A one-of:a,b\0c"sv, declaration_nul_text},
        line_case{"A\0B text"sv, declaration_nul_text},
        line_case{"A text keep\0"sv, declaration_nul_text},
        line_case{"# a comment\0"sv, declaration_nul_text},
        line_case{"\0"sv, declaration_nul_text},
        // A group name holds no control byte (a blank ends the field).
        line_case{"A text writers=ops,ev\x01il", declaration_group_text, "ev\x01il"},
        line_case{"A text writers=a\vb", declaration_group_text, "a\vb"},
        line_case{"A text readers=wifi\x7f", declaration_group_text, "wifi\x7f"},
        line_case{"A text readers=\x1b", declaration_group_text, "\x1b"}));

// Declared and skipped lines share this type, because both are free of a refusal and differ only
// in the result expected.
struct accepted_case {
    const char *line;
    declaration_line result;
};

void PrintTo(const accepted_case &c, std::ostream *os)
{
    *os << ::testing::PrintToString(std::string(c.line));
}

class AcceptedLine : public ::testing::TestWithParam<accepted_case> {};

// The reason is added to the message, so a line refused by mistake tells why.
TEST_P(AcceptedLine, IsDeclaredOrSkipped)
{
    declaration d;
    declaration_error error;
    EXPECT_EQ(parse_declaration(GetParam().line, &d, &error), GetParam().result) << error.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AcceptedLine,
    ::testing::Values(
        accepted_case{"", declaration_line::skipped}, accepted_case{" \t ", declaration_line::skipped},
        accepted_case{"# PATTERN TYPE ACCESS", declaration_line::skipped},
        accepted_case{"\t#SERIAL text", declaration_line::skipped},
        // The issue's example.
        accepted_case{"SERIAL     text:1..32     write-once", declaration_line::declared},
        accepted_case{"MAC        mac            write-once", declaration_line::declared},
        accepted_case{"HWID       hwid           keep", declaration_line::declared},
        accepted_case{"MODEL      text           read-only", declaration_line::declared},
        accepted_case{"LOGLEVEL   decimal:0..7", declaration_line::declared},
        accepted_case{"DEBUG      bool", declaration_line::declared},
        accepted_case{"TIMEZONE   one-of:UTC,CET,EET", declaration_line::declared},
        accepted_case{"NET_*      text:0..255    writers=netcfg", declaration_line::declared},
        accepted_case{"WIFI_PSK   text:8..63     readers=wifi writers=netcfg", declaration_line::declared},
        // Redundant, not contradictory; "*" inside a name is a name.
        accepted_case{"A text write-once keep", declaration_line::declared},
        accepted_case{"A text read-only keep", declaration_line::declared},
        accepted_case{"A*B text", declaration_line::declared}, accepted_case{"A#B text", declaration_line::declared},
        // The key and overrides, named exactly, may be given writers; a
        // prefix that covers more than key files may have readers.
        accepted_case{"VURNNSKEY text writers=a", declaration_line::declared},
        accepted_case{"VURNNSKEY-daemon text writers=a", declaration_line::declared},
        accepted_case{"HWID-fixed hwid writers=a", declaration_line::declared},
        accepted_case{"VURNNSKEY* text readers=a writers=a", declaration_line::declared},
        accepted_case{"V* text readers=a writers=a", declaration_line::declared},
        // A prefix that covers more than the overrides may have readers.
        accepted_case{"HWID* hwid readers=wifi", declaration_line::declared},
        accepted_case{"HWID-fixe* text readers=wifi", declaration_line::declared},
        // Bytes past ASCII are no control bytes.
        accepted_case{"A text writers=caf\xc3\xa9 readers=caf\xc3\xa9", declaration_line::declared}));

// One line with every kind of field but read-only, which cannot stand beside write-once or
// writers=. Tabs, runs of blanks and an unusual order of the access words are part of the test.
TEST(Declaration, HoldsEveryFieldOfTheLine)
{
    // A named string, so that the text is still there while the fields of d are checked.
    std::string line = "\tNET_*  one-of:a,b \t writers=netcfg,ops readers=wifi keep write-once  ";
    declaration d;
    declaration_error error;
    ASSERT_EQ(parse_declaration(line, &d, &error), declaration_line::declared) << error.reason;
    // The star is not part of the pattern: it is taken off and remembered in prefix.
    EXPECT_EQ(d.pattern, "NET_");
    EXPECT_TRUE(d.prefix);
    EXPECT_EQ(d.type_text, "one-of:a,b");
    EXPECT_EQ(d.type.kind, param_kind::one_of);
    // The values stay one text with commas, without the "one-of:" that type_text keeps.
    EXPECT_EQ(d.type.values, "a,b");
    EXPECT_TRUE(d.keep);
    EXPECT_TRUE(d.write_once);
    EXPECT_FALSE(d.read_only);
    EXPECT_EQ(d.writers, "netcfg,ops");
    EXPECT_EQ(d.readers, "wifi");

    // next_group moves the view it is given forward past each group, so the loop works on a copy
    // and d.writers stays whole. Here it yields netcfg, then ops, then false.
    std::string_view groups = d.writers, group;
    std::string seen;
    while (next_group(&groups, &group))
        seen += std::string(group) + ";";
    EXPECT_EQ(seen, "netcfg;ops;");

    // The same d is used again on purpose: a shorter line has to reset the flags and lists that
    // the longer one had set.
    ASSERT_EQ(parse_declaration("SERIAL text", &d, &error), declaration_line::declared);
    EXPECT_FALSE(d.prefix);
    EXPECT_FALSE(d.keep) << "nothing of the line before is left over";
    EXPECT_TRUE(d.writers.empty());
    groups = d.writers;
    // An empty list yields no group at all, not one empty group.
    EXPECT_FALSE(next_group(&groups, &group));
}

} // namespace
