// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameters in memory: kept in name order, each name once, deep
// copies; out of memory at any allocation leaves a set as it was.
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault/engine.h"
#include "param_set.h"
#include "store_dir.h"

namespace {

using kestrovald::param_set;
using store_test::make_set;
using store_test::state_map;
using store_test::to_map;

// Keeps the order of iteration, which a comparison through to_map would hide, as a map sorts for
// itself.
std::vector<std::string> names(const param_set &s)
{
    std::vector<std::string> out;
    for (const kestrovald::param &p : s)
        out.emplace_back(p.name.view());
    return out;
}

TEST(ParamSetTest, KeepsBytewiseNameOrderAndOneRecordPerName)
{
    param_set s;
    // Eight calls give seven records, as "b" comes twice. "\xff" sorts last only if bytes compare
    // as unsigned; as a signed char it would come first.
    for (const char *name : {"b", "B", "a", "VURNNSKEY", "\xff", "a-b", "HWID", "b"})
        ASSERT_EQ(s.set(name, std::string("v-") + name), 0);
    EXPECT_EQ(names(s), (std::vector<std::string>{"B", "HWID", "VURNNSKEY", "a", "a-b", "b", "\xff"}));
    // The later record wins.
    ASSERT_EQ(s.set("b", "again"), 0);
    EXPECT_EQ(s.find("b")->value.view(), "again");
    EXPECT_EQ(s.find("c"), nullptr);
    EXPECT_TRUE(s.erase("a"));
    EXPECT_FALSE(s.erase("a"));
    EXPECT_EQ(names(s), (std::vector<std::string>{"B", "HWID", "VURNNSKEY", "a-b", "b", "\xff"}));
    // An empty value is a value, with its terminating zero.
    ASSERT_EQ(s.set("empty", ""), 0);
    // Has to be an ASSERT, as the next line dereferences the result.
    ASSERT_NE(s.find("empty"), nullptr);
    EXPECT_STREQ(s.find("empty")->value.c_str(), "");
}

TEST(ParamSetTest, GrowsPastManyRecordsAndCopiesDeeply)
{
    param_set s;
    state_map expected;
    // Names go in from "p199" down to "p0", but bytewise "p10" sorts before "p2", so records land
    // at varied places in the array.
    for (int i = 199; i >= 0; --i) {
        std::string name = "p" + std::to_string(i);
        ASSERT_EQ(s.set(name, std::to_string(i * 7)), 0);
        expected[name] = std::to_string(i * 7);
    }
    EXPECT_EQ(to_map(s), expected);
    param_set copy;
    ASSERT_EQ(copy.assign(s), 0);
    EXPECT_TRUE(copy == s);
    // A copy that shared its values with s would follow this change; it must still hold "35",
    // which is 5 * 7.
    ASSERT_EQ(s.set("p5", "changed"), 0);
    EXPECT_FALSE(copy == s);
    EXPECT_EQ(copy.find("p5")->value.view(), "35");
    param_set moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.size(), 200u);
}

// Each allocation of set() and assign() failing in turn: -ENOMEM and the
// set as it was, nothing leaked.
TEST(ParamSetTest, OutOfMemoryChangesNothing)
{
    const state_map start{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"},
                          {"f", "6"}, {"g", "7"}, {"h", "8"}};
    struct step {
        const char *what;
        std::function<int(param_set &)> run;
    };
    // Made before any fault is armed, and outlives the steps, whose last one holds it by
    // reference.
    const param_set other = make_set({{"x", "1"}, {"y", "2"}});
    const step steps[] = {
        {"a new name, growing the array", [](param_set &s) { return s.set("new", "value"); }},
        {"a new value for a name", [](param_set &s) { return s.set("c", "value"); }},
        {"a deep copy", [&other](param_set &s) { return s.assign(other); }},
    };
    for (const step &st : steps) {
        // Has no upper bound: it ends at the first n beyond the step's last allocation, where
        // nothing fails and the step must succeed.
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(st.what) + ", allocation " + std::to_string(n));
            param_set s = make_set(start);
            // Counted once s is built, so its own allocations are in both counts and a difference
            // comes from the step.
            long allocations = fault::live_allocations();
            // Nothing may allocate between this and the step, or n would count that allocation
            // too.
            fault::arm(n);
            int result = st.run(s);
            fault::point which;
            bool injected = fault::injected(&which);
            // Disarmed before the checks, because to_map and gtest allocate as well.
            fault::arm(0);
            if (!injected) {
                EXPECT_EQ(result, 0);
                break;
            }
            EXPECT_EQ(result, -ENOMEM);
            // Holds for the first step only if the new array is obtained before the old one is
            // given up.
            EXPECT_EQ(to_map(s), start);
            EXPECT_EQ(fault::live_allocations(), allocations);
        }
    }
}

} // namespace
