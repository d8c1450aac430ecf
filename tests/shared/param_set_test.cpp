// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's parameters in memory, as the service links them: a table
// of changes, each with the set it must leave, in bytewise name order.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "param_set.h"

namespace {

using kestrovald::param_set;
using pairs = std::vector<std::pair<std::string, std::string>>;

pairs contents(const param_set &s)
{
    pairs out;
    for (const kestrovald::param &p : s)
        out.emplace_back(p.name.view(), p.value.view());
    return out;
}

// One change: a set of name to value, or (value null) an erase of name,
// which must find the name when `found`.
struct change {
    std::string_view name;
    const char *value;
    bool found = true;
};

struct set_case {
    const char *what;
    std::vector<change> changes;
    pairs after;
};

const set_case cases[] = {
    {"nothing", {}, {}},
    {"bytewise order, bytes above 0x7f last",
     {{"b", "1"}, {"\xc3\xa9", "2"}, {"B", "3"}, {"\xff", "4"}, {"a", "5"}, {"\x7f", "6"}},
     {{"B", "3"}, {"a", "5"}, {"b", "1"}, {"\x7f", "6"}, {"\xc3\xa9", "2"}, {"\xff", "4"}}},
    {"a name before the longer names it begins",
     {{"ab", "1"}, {"a-b", "2"}, {"abc", "3"}, {"a", "4"}},
     {{"a", "4"}, {"a-b", "2"}, {"ab", "1"}, {"abc", "3"}}},
    {"a name set again keeps its place and takes the later value",
     {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"b", "again"}, {"b", ""}},
     {{"a", "1"}, {"b", ""}, {"c", "3"}}},
    {"erases of the first, the last and the middle",
     {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"a", nullptr}, {"d", nullptr}, {"b", nullptr}},
     {{"c", "3"}}},
    {"an erase of a name that is not there, or only its prefix",
     {{"ab", "1"}, {"a", nullptr, false}, {"abc", nullptr, false}, {"b", nullptr, false}},
     {{"ab", "1"}}},
    {"a name erased and set again",
     {{"a", "1"}, {"a", nullptr}, {"a", nullptr, false}, {"a", "2"}},
     {{"a", "2"}}},
    {"every name erased", {{"a", "1"}, {"b", "2"}, {"b", nullptr}, {"a", nullptr}}, {}},
};

param_set apply(const set_case &c)
{
    param_set s;
    for (const change &ch : c.changes) {
        if (ch.value != nullptr)
            EXPECT_EQ(s.set(ch.name, ch.value), 0) << ch.name;
        else
            EXPECT_EQ(s.erase(ch.name), ch.found) << ch.name;
    }
    return s;
}

TEST(ParamSet, LeavesEachNameOnceInBytewiseOrder)
{
    for (const set_case &c : cases) {
        SCOPED_TRACE(c.what);
        param_set s = apply(c);
        EXPECT_EQ(contents(s), c.after);
        EXPECT_EQ(s.size(), c.after.size());
        for (const auto &[name, value] : c.after) {
            const kestrovald::param *p = s.find(name);
            ASSERT_NE(p, nullptr) << name;
            EXPECT_EQ(p->value.view(), value);
            // Zero-terminated, as the bus and the files take them.
            EXPECT_EQ(p->name.c_str()[p->name.size()], '\0');
            EXPECT_EQ(p->value.c_str()[p->value.size()], '\0');
        }
    }
}

// Equal sets are the same names with the same values; a copy is equal,
// and stays as it was when its source changes.
TEST(ParamSet, CopiesAreEqualAndIndependent)
{
    for (const set_case &c : cases) {
        SCOPED_TRACE(c.what);
        param_set s = apply(c);
        param_set copy;
        ASSERT_EQ(copy.set("stale", "gone after the copy"), 0);
        ASSERT_EQ(copy.assign(s), 0);
        EXPECT_TRUE(copy == s);
        EXPECT_EQ(contents(copy), c.after);
        ASSERT_EQ(s.set("zz", "new"), 0);
        EXPECT_FALSE(copy == s);
        EXPECT_EQ(contents(copy), c.after);
    }
    param_set a, b;
    ASSERT_EQ(a.set("k", "1"), 0);
    ASSERT_EQ(b.set("k", "2"), 0);
    EXPECT_FALSE(a == b);
    a.swap(b);
    EXPECT_EQ(contents(a), (pairs{{"k", "2"}}));
    EXPECT_EQ(contents(b), (pairs{{"k", "1"}}));
}

} // namespace
