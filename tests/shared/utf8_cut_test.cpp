// SPDX-License-Identifier: LGPL-2.1-or-later
// Cutting the service's texts short: never inside a character, and never
// shorter than the last whole character allows.
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "service/utf8_cut.h"

namespace {

struct cut_case {
    std::string_view text;
    std::size_t max;
    std::size_t length;
};

// "a", then é (2 bytes), € (3 bytes) and 😀 (4 bytes), then "z".
constexpr std::string_view mixed = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z";

const cut_case cases[] = {
    {"", 0, 0},
    {"", 5, 0},
    {"abc", 0, 0},
    {"abc", 2, 2},
    {"abc", 3, 3},
    {"abc", 10, 3},
    {mixed, 1, 1},
    {mixed, 2, 1},
    {mixed, 3, 3},
    {mixed, 4, 3},
    {mixed, 5, 3},
    {mixed, 6, 6},
    {mixed, 7, 6},
    {mixed, 8, 6},
    {mixed, 9, 6},
    {mixed, 10, 10},
    {mixed, 11, 11},
    {"\xc3\xa9", 1, 0},
    // Not UTF-8 at all: it still ends before a continuation byte.
    {"\x80\x80\x80", 2, 0},
};

TEST(Utf8Cut, EndsBetweenTwoCharacters)
{
    for (const cut_case &c : cases)
        EXPECT_EQ(kestrovald::utf8_cut(c.text, c.max), c.length)
            << ::testing::PrintToString(std::string(c.text)) << " in " << c.max;
}

static_assert(kestrovald::utf8_cut(mixed, 5) == 3, "usable where a constant is");

} // namespace
