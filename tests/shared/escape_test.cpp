// SPDX-License-Identifier: LGPL-2.1-or-later
// The one escaping of bytes from outside: what reaches a terminal or a log
// line is text that can neither break the line nor drive the terminal.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "shared/escape.h"

namespace {

using kestroval::escape_form;

// One input and the text each form must give for it. The bytes are a string_view made with the sv
// suffix, so a NUL inside counts: "a\0b\x1b[2J"sv is seven bytes, where a plain C string would end
// after "a".
struct escape_case {
    const char *what;
    std::string_view bytes;
    const char *message;
    const char *quoted;
};

using namespace std::string_view_literals;

// The forms differ in two rows: message spells a newline \n and keeps quotes and backslashes,
// while quoted writes \x0a, \x22 and \x5c. The literal "\xc2\x9b" "31m" is split because the
// compiler would otherwise read the 3 and 1 as more digits of the hex escape.
const escape_case cases[] = {
    {"plain ASCII", "MODEL-7 x.y"sv, "MODEL-7 x.y", "MODEL-7 x.y"},
    {"valid UTF-8 beyond C1", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"sv, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"a newline", "a\nb"sv, "a\\nb", "a\\x0ab"},
    {"a NUL and other C0", "a\0b\x1b[2J"sv, "a\\x00b\\x1b[2J", "a\\x00b\\x1b[2J"},
    {"DEL", "\x7f"sv, "\\x7f", "\\x7f"},
    {"CSI as UTF-8, U+009B", "\xc2\x9b" "31m"sv, "\\xc2\\x9b31m", "\\xc2\\x9b31m"},
    {"the edges of C1", "\xc2\x80\xc2\x9f\xc2\xa0"sv, "\\xc2\\x80\\xc2\\x9f\xc2\xa0", "\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
    {"a lone C1 byte, not UTF-8", "\x9b"sv, "\\x9b", "\\x9b"},
    {"a cut sequence, then ASCII", "\xe2\x82(x"sv, "\\xe2\\x82(x", "\\xe2\\x82(x"},
    {"an overlong form", "\xc0\xaf"sv, "\\xc0\\xaf", "\\xc0\\xaf"},
    {"a surrogate", "\xed\xa0\x80"sv, "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"a lead byte that a valid character follows", "\xc3\xc3\xa9"sv, "\\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
    {"quotes and backslashes", "say \"\\\""sv, "say \"\\\"", "say \\x22\\x5c\\x22"},
};

TEST(Escape, EachFormShowsTheBytesAsText)
{
    for (const escape_case &c : cases) {
        SCOPED_TRACE(c.what);
        char out[256];
        // At worst each byte becomes a full escape; the strict comparison leaves room for the
        // terminator, so no row is cut short here.
        ASSERT_GT(sizeof out, kestroval::escaped_byte_size * c.bytes.size());
        // The result counts input bytes taken, not characters written: "\x7f" returns 1 though
        // four characters come out.
        EXPECT_EQ(kestroval::escape_text(c.bytes, out, sizeof out, escape_form::message), c.bytes.size());
        EXPECT_STREQ(out, c.message);
        EXPECT_EQ(kestroval::escape_text(c.bytes, out, sizeof out, escape_form::quoted), c.bytes.size());
        EXPECT_STREQ(out, c.quoted);
    }
}

// Here size is the whole buffer, terminator included, and taken counts input bytes. "\xc2\x9b"
// escapes to eight characters, so size 9 takes both bytes and size 8 takes none.
struct cut_case {
    const char *what;
    std::string_view bytes;
    std::size_t size;
    std::size_t taken;
    const char *out;
};

// A buffer too small takes each character whole or not at all, and is
// always terminated.
const cut_case cuts[] = {
    {"room for the terminator alone", "AB"sv, 1, 0, ""},
    {"room for one byte", "AB"sv, 2, 1, "A"},
    {"a two-byte character that does not fit", "A\xc3\xa9"sv, 3, 1, "A"},
    {"a two-byte character that just fits", "A\xc3\xa9"sv, 4, 3, "A\xc3\xa9"},
    {"an escape that does not fit", "A\x1b"sv, 5, 1, "A"},
    {"an escape that just fits", "A\x1b"sv, 6, 2, "A\\x1b"},
    {"an escaped C1 character is not split", "\xc2\x9b"sv, 8, 0, ""},
    {"an escaped C1 character that just fits", "\xc2\x9b"sv, 9, 2, "\\xc2\\x9b"},
};

TEST(Escape, TakesWholeCharactersAndTerminates)
{
    for (const cut_case &c : cuts) {
        SCOPED_TRACE(c.what);
        char out[32];
        // The filler makes a missing terminator or a stray write visible. The array must stay
        // larger than the largest size in the table, now 9, because out[c.size] is read below.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(kestroval::escape_text(c.bytes, out, c.size, escape_form::message), c.taken);
        EXPECT_STREQ(out, c.out);
        // Nothing is written past the size given.
        EXPECT_EQ(out[c.size], '#');
    }
}

} // namespace
