// SPDX-License-Identifier: LGPL-2.1-or-later
// The parser of parameters as text, in both forms: which records it hands
// on, with which numbers, and which record it refuses and why.
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "shared/record_text.h"

namespace {

using kestroval::record_error;
using kestroval::record_form;

struct record {
    std::size_t number;
    std::string name;
    std::string value;
    bool operator==(const record &other) const = default;
};

void PrintTo(const record &r, std::ostream *os)
{
    *os << r.number << ": " << ::testing::PrintToString(r.name) << "=" << ::testing::PrintToString(r.value);
}

struct parsed {
    std::vector<record> records;
    bool ok;
    record_error error;
};

// A taker that keeps every record, and refuses the one numbered refuse_at.
struct keeper {
    std::vector<record> records;
    std::size_t refuse_at = 0;

    static const char *take(void *context, std::size_t number, const char *name, const char *value)
    {
        auto *self = static_cast<keeper *>(context);
        if (number == self->refuse_at)
            return "refused by the taker";
        self->records.push_back({number, name, value});
        return nullptr;
    }
};

parsed parse(const std::string &bytes, record_form form, std::size_t refuse_at = 0)
{
    // Room for the terminator of a last line without its newline, and
    // nothing beyond it that a parser overrunning the data could find.
    std::vector<char> data(bytes.begin(), bytes.end());
    data.push_back('X');
    keeper k;
    k.refuse_at = refuse_at;
    parsed out;
    out.ok = kestroval::parse_records(data.data(), bytes.size(), form, keeper::take, &k, &out.error);
    out.records = k.records;
    return out;
}

struct records_case {
    const char *what;
    std::string bytes;
    record_form form;
    std::vector<record> records; // handed on, in order
    std::size_t refused = 0;     // the number of the refused record, or 0
    const char *reason = "";     // a part of the refusal's reason
};

using namespace std::string_literals;
constexpr record_form lines = record_form::lines;
constexpr record_form nul = record_form::nul;
const std::string longest_name(62, 'N');

const records_case cases[] = {
    {"lines", "A=1\nB=two words\n", lines, {{1, "A", "1"}, {2, "B", "two words"}}},
    {"a last line without its newline", "A=1\nB=2", lines, {{1, "A", "1"}, {2, "B", "2"}}},
    {"nothing", "", lines, {}},
    {"blank lines and comments, counted", "\n# a comment\n \t \n#=x\nA=1\n", lines, {{5, "A", "1"}}},
    {"the name ends at the first \"=\"", "A=b=c==\n", lines, {{1, "A", "b=c=="}}},
    {"an empty value", "A=\n", lines, {{1, "A", ""}}},
    {"a value's spaces and bytes kept", "A= x \xff\t\n", lines, {{1, "A", " x \xff\t"}}},
    {"a name as the rule allows it", "a b\xc3\xa9-fixed=1\n" + longest_name + "=2\n", lines,
     {{1, "a b\xc3\xa9-fixed", "1"}, {2, longest_name, "2"}}},
    // A space or a tab around a name: refused in a line, exact in a record.
    {"a name beginning with a space", "A=1\n INDENT=1\n", lines, {{1, "A", "1"}}, 2, "space or a tab"},
    {"a name ending with a tab", "INDENT\t=1\n", lines, {}, 1, "space or a tab"},
    {"a name ending with a space", "INDENT =1\n", lines, {}, 1, "space or a tab"},
    {"a name spaced in a record", " a b\t=1\0"s, nul, {{1, " a b\t", "1"}}},
    // A byte-order mark would become part of the first name; only the
    // file's first bytes are one.
    {"a byte-order mark", "\xef\xbb\xbf" "A=1\n", lines, {}, 1, "byte-order mark"},
    {"a byte-order mark before a comment", "\xef\xbb\xbf# vendor\nA=1\n", lines, {}, 1, "byte-order mark"},
    {"the mark's bytes in a later value", "A=1\nB=\xef\xbb\xbf\n", lines, {{1, "A", "1"}, {2, "B", "\xef\xbb\xbf"}}},
    {"the mark's bytes in a record", "\xef\xbb\xbf" "A=1\0"s, nul, {{1, "\xef\xbb\xbf" "A", "1"}}},
    {"a comment ending in a carriage return", "# edited elsewhere\r\nA=1\n", lines, {{2, "A", "1"}}},
    {"a carriage return at a line's end", "A=1\nB=2\r\nC=3\n", lines, {{1, "A", "1"}}, 2, "carriage return"},
    {"no \"=\"", "A=1\nname only\n", lines, {{1, "A", "1"}}, 2, "NAME=VALUE"},
    {"no name", "=value\n", lines, {}, 1, "NAME"},
    {"a name beginning with \".\"", ".hidden=1\n", lines, {}, 1, ""},
    {"a name holding \"/\"", "A=1\na/b=1\n", lines, {{1, "A", "1"}}, 2, ""},
    {"a name of 63 bytes", longest_name + "M=1\n", lines, {}, 1, ""},
    {"a NUL byte in a line", "A=x\0y\n"s, lines, {}, 1, "NUL"},
    {"records", "A=1\0B=\0"s, nul, {{1, "A", "1"}, {2, "B", ""}}},
    {"a value holding lines and returns", "A=one\ntwo\r\n\0"s, nul, {{1, "A", "one\ntwo\r\n"}}},
    {"nothing skipped", "#A=1\0 =2\0"s, nul, {{1, "#A", "1"}, {2, " ", "2"}}},
    {"no records", "", nul, {}},
    {"a last record without its NUL", "A=1\0B=2"s, nul, {{1, "A", "1"}}, 2, "NUL"},
    {"an empty record", "A=1\0\0B=2\0"s, nul, {{1, "A", "1"}}, 2, "empty"},
    {"no \"=\" in a record", "A\0"s, nul, {}, 1, "NAME=VALUE"},
    {"a bad name in a record", "A=1\0x/y=2\0"s, nul, {{1, "A", "1"}}, 2, ""},
};

TEST(RecordText, HandsOnEachRecordAndRefusesTheFirstBadOne)
{
    for (const records_case &c : cases) {
        SCOPED_TRACE(c.what);
        parsed p = parse(c.bytes, c.form);
        EXPECT_EQ(p.records, c.records);
        EXPECT_EQ(p.ok, c.refused == 0);
        if (c.refused != 0) {
            EXPECT_EQ(p.error.number, c.refused);
            EXPECT_NE(std::strstr(p.error.reason, c.reason), nullptr) << p.error.reason;
            EXPECT_STRNE(p.error.reason, "");
        }
    }
}

// A record the taker refuses ends the parse there, with the taker's reason
// and the record's number.
TEST(RecordText, StopsAtTheRecordTheTakerRefuses)
{
    for (record_form form : {lines, nul}) {
        std::string bytes = form == lines ? "# first\nA=1\n\nB=2\nC=3\n" : "A=1\0B=2\0C=3\0"s;
        std::size_t refused = form == lines ? 4 : 2;
        parsed p = parse(bytes, form, refused);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error.number, refused);
        EXPECT_STREQ(p.error.reason, "refused by the taker");
        EXPECT_EQ(p.records, (std::vector<record>{{form == lines ? 2u : 1u, "A", "1"}}));
    }
}

} // namespace
