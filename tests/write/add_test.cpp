// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval_add: every record is tested before anything is sent; the first
// record that fails decides, and then nothing reaches the service.
#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;

// At the length limit for a name: 62 bytes are sent, as a row of the Sent table expects, and 63
// give EINVAL. Both strings stand at namespace scope so that the pointers the tables take with
// c_str() stay good while the cases run.
const std::string longest(62, 'n');
const std::string too_long(63, 'n');

// One request and the state it meets. kestroval_add gets only the array's address and no count, so
// an entry with a null name has to end the records in params.
struct add_case {
    // Free text, spaces included, because it is only printed and never becomes part of a test's
    // name.
    const char *what;
    std::vector<kestroval_param> params;
    // Puts the parameter files in place. It is called for every row, so a row that needs no files
    // passes nothing; an empty std::function would throw.
    std::function<void()> prepare;
    // Null runs the call through sandbox::isolated, in no particular user's name.
    const sandbox::user *as;
    // With several bad records the earliest one gives the number: a null value before an existing
    // parameter is EINVAL, the same two the other way round EEXIST.
    int expected;  // 0: the whole request is sent
};

void PrintTo(const add_case &c, std::ostream *os)
{
    *os << c.what;
}

void nothing() {}
void existing(const char *name) { sandbox::write_param(name, "there"); }

class Add : public BusTest, public ::testing::WithParamInterface<add_case> {};

TEST_P(Add, TestsEveryRecordBeforeSending)
{
    const add_case &c = GetParam();
    if (c.as != nullptr)
        REQUIRE_USER_SWITCH();
    // Runs before the change of user, so that a file written with mode 0600 belongs to the test's
    // own user and "nobody" cannot read it.
    c.prepare();
    auto check = [&] {
        // No row expects this value, so a call that leaves errno alone fails the check below, even
        // where success should store 0.
        errno = EHOSTDOWN;
        int result = kestroval_add(c.params.data());
        EXPECT_EQ(result, c.expected) << std::strerror(result);
        EXPECT_EQ(errno, c.expected) << std::strerror(errno);
    };
    if (c.as != nullptr)
        sandbox::as_user(*c.as, check);
    else
        sandbox::isolated(check);

    // Stays empty for a refused request, so the comparison at the end also proves that not one
    // call went out for the good records ahead of the bad one.
    std::vector<seen_call> expected;
    if (c.expected == 0) {
        sandbox::records sent;
        // The entry that ends the array is no record, and a std::string must not be built from its
        // null name.
        for (const kestroval_param &param : c.params)
            if (param.name != nullptr)
                sent.emplace_back(param.name, param.value);
        expected = add_calls_without_add(sent);
    }
    EXPECT_EQ(seen_calls(*service), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Refused, Add, ::testing::Values(
    add_case{"null value", request({{"NEW", nullptr}}), nothing, nullptr, EINVAL},
    add_case{"empty name", request({{"", "v"}}), nothing, nullptr, EINVAL},
    add_case{"name beginning with a dot", request({{".hidden", "v"}}), nothing, nullptr, EINVAL},
    add_case{"name holding a slash", request({{"a/b", "v"}}), nothing, nullptr, EINVAL},
    add_case{"name of 63 bytes", request({{too_long.c_str(), "v"}}), nothing, nullptr, EINVAL},
    add_case{"existing parameter", request({{"OLD", "v"}}), [] { existing("OLD"); }, nullptr, EEXIST},
    add_case{"existing empty parameter", request({{"OLD", "v"}}),
             [] { sandbox::write_param("OLD", ""); }, nullptr, EEXIST},
    add_case{"existing override file, asked for by its own name", request({{"HWID-fixed", "1.2"}}),
             [] { existing("HWID-fixed"); }, nullptr, EEXIST},
    add_case{"parameter the caller may not read", request({{"SECRET", "v"}}),
             [] { sandbox::write_param("SECRET", "s", 0600); }, &sandbox::nobody, EACCES},
    add_case{"parameter that cannot be read", request({{"DIR", "v"}}),
             [] { ::mkdir(sandbox::param_path("DIR").c_str(), 0755); }, nullptr, EIO},
    add_case{"key parameter in the caller's own file", request({{"VURNNSKEY", "k"}}),
             [] { existing("VURNNSKEY-daemon"); }, &sandbox::daemon, EEXIST},
    add_case{"key parameter of a user without a file of its own", request({{"VURNNSKEY", "k"}}),
             [] { existing("VURNNSKEY"); }, &sandbox::nobody, EEXIST},
    add_case{"existing parameter before a null value", request({{"OLD", "v"}, {"NEW", nullptr}}),
             [] { existing("OLD"); }, nullptr, EEXIST},
    add_case{"null value before an existing parameter", request({{"NEW", nullptr}, {"OLD", "v"}}),
             [] { existing("OLD"); }, nullptr, EINVAL},
    add_case{"invalid name before an unreadable parameter", request({{"a/b", "v"}, {"SECRET", "v"}}),
             [] { sandbox::write_param("SECRET", "s", 0600); }, &sandbox::nobody, EINVAL},
    add_case{"new parameters before an existing one", request({{"NEW1", "1"}, {"NEW2", "2"}, {"OLD", "v"}}),
             [] { existing("OLD"); }, nullptr, EEXIST}));

// B, A, C is out of alphabetical order, so a request that got sorted on the way would show. A dot
// is refused only as the first byte, which "x." tests.
INSTANTIATE_TEST_SUITE_P(Sent, Add, ::testing::Values(
    add_case{"new parameters, in order", request({{"B", "2"}, {"A", "1"}, {"C", ""}}), nothing, nullptr, 0},
    add_case{"names at the edge of the rule", request({{longest.c_str(), "62"}, {"x.", "dot"}, {"-fixed", "f"}}),
             nothing, nullptr, 0},
    // Only the caller's own file counts: "VURNNSKEY" is not it for "daemon".
    add_case{"key parameter whose plain file alone exists, as daemon", request({{"VURNNSKEY", "k"}}),
             [] { existing("VURNNSKEY"); }, &sandbox::daemon, 0},
    add_case{"key parameter whose per-user files alone exist", request({{"VURNNSKEY", "k"}}),
             [] { existing("VURNNSKEY-daemon"); existing("VURNNSKEY-keystore"); }, nullptr, 0},
    // The override does not make "HWID" exist.
    add_case{"HWID with only its override present", request({{"HWID", "7d4.1"}}),
             [] { existing("HWID-fixed"); }, nullptr, 0},
    add_case{"HWID-fixed with only HWID present", request({{"HWID-fixed", "1.2"}}),
             [] { existing("HWID"); }, nullptr, 0}));
// clang-format on

} // namespace
