// SPDX-License-Identifier: LGPL-2.1-or-later
// Valid UTF-8 as the bus takes it: each form at the edges of its range,
// and what lies just beyond them.
#include <gtest/gtest.h>

#include "shared/utf8.h"

namespace {

// Runs a table of byte strings through is_valid_utf8 and compares each verdict with the one
// expected. Accepted rows sit on the edges of the encoded forms and many rejected ones just past
// them, so a range check that is off by one fails a row that names the edge. The rows share no
// state, and a mismatch does not stop the loop, so one run reports every row that fails.
struct utf8_case {
    const char *what;
    // Carries no length, so a row cannot hold a NUL byte in its middle.
    const char *text;
    bool valid;
};

// An overlong row spells a code point in more bytes than it needs: \xc1\xbf carries the bits 00001
// and 111111, which make 0x7F, and that fits in one byte.
const utf8_case cases[] = {
    {"empty", "", true},
    {"ASCII", "plain text, DEL \x7f", true},
    {"the smallest of two bytes, U+0080", "\xc2\x80", true},
    {"the largest of two bytes, U+07FF", "\xdf\xbf", true},
    {"the smallest of three bytes, U+0800", "\xe0\xa0\x80", true},
    {"the smallest of four bytes, U+10000", "\xf0\x90\x80\x80", true},
    {"the largest code point, U+10FFFF", "\xf4\x8f\xbf\xbf", true},
    {"a mixture", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.", true},
    {"the last before the surrogates, U+D7FF", "\xed\x9f\xbf", true},
    {"the first after the surrogates, U+E000", "\xee\x80\x80", true},
    {"a C1 control as UTF-8, U+009B", "\xc2\x9b", true},

    {"overlong NUL", "\xc0\x80", false},
    {"overlong \"/\"", "\xc0\xaf", false},
    {"overlong U+007F in two bytes", "\xc1\xbf", false},
    {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", false},
    {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false},
    {"the first surrogate, U+D800", "\xed\xa0\x80", false},
    {"the last surrogate, U+DFFF", "\xed\xbf\xbf", false},
    {"a surrogate pair as two characters", "\xed\xa0\xbd\xed\xb8\x80", false},
    {"above the range, U+110000", "\xf4\x90\x80\x80", false},
    {"the largest of four bytes, U+1FFFFF", "\xf7\xbf\xbf\xbf", false},
    {"a lead of five bytes", "\xf8\x88\x80\x80\x80", false},
    {"a lead of six bytes", "\xfc\x84\x80\x80\x80\x80", false},
    {"0xFE", "\xfe", false},
    {"0xFF", "\xff", false},
    {"a lone continuation byte", "a\x80z", false},
    {"a lone C1 byte, 0x9B", "\x9b[2J", false},
    {"two bytes, cut at the end", "ab\xc3", false},
    {"three bytes, cut at the end", "ab\xe2\x82", false},
    {"four bytes, cut at the end", "ab\xf0\x9f\x98", false},
    {"three bytes, cut by ASCII", "\xe2\x82z\xac", false},
    {"four bytes, cut by a new lead", "\xf0\x9f\xc3\xa9", false},
    {"valid, then cut", "\xc3\xa9\xc3", false},
};

TEST(Utf8, TakesWhatTheBusTakes)
{
    for (const utf8_case &c : cases)
        EXPECT_EQ(kestroval::is_valid_utf8(c.text), c.valid) << c.what;
}

} // namespace
