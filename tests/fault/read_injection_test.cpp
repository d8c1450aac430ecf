// SPDX-License-Identifier: LGPL-2.1-or-later
// Every call the reading functions make to the outside fails in turn: the
// first, the second, ... until a run reaches no more. Each run must end in
// the outcome the failed call allows, leave no descriptor and no byte behind
// once the cache is freed, and leave the library working.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fault/injection.h"
#include "kestroval.h"
#include "support/fixture.h"
#include "support/observe.h"

namespace {

using fault::point;
using namespace injection;

std::string table_outcome(const kestroval_param *table)
{
    if (table == nullptr)
        return error(errno);
    auto records = sandbox::table_records(table);
    std::sort(records.begin(), records.end());
    std::string text;
    for (auto &[name, value] : records)
        text += name + "=" + value + ";";
    return text;
}

const std::string enomem = error(ENOMEM);
const std::string eio = error(EIO);

// The failures every read of one file may meet.
allowed_outcomes file_read_failures()
{
    return {{point::malloc, {enomem}}, {point::open, {eio}}, {point::fstat, {eio}}, {point::read, {eio}}};
}

const std::string small_table = "HWID=7d4.1;P=p;Q=q;VURNNSKEY=daemon key;";

// The first name of the full directory that a listing leaves out.
std::string left_out()
{
    auto listed = sandbox::table_records(kestroval_get_all());
    for (int i = 0; i < 70; i++) {
        std::string name = "F" + std::to_string(i);
        if (std::none_of(listed.begin(), listed.end(), [&](auto &r) { return r.first == name; }))
            return name;
    }
    return {};
}

// Scenarios whose directory holds 70 more files, so the table fills up.
bool needs_full_table(const scenario &s)
{
    return std::string(s.name).find("full table") != std::string::npos;
}

// Scenarios in which the daemon's entry does not fit the first lookup
// buffer, so the lookup is retried with a larger one.
bool needs_long_user_entry(const scenario &s)
{
    return std::string(s.name).find("long user entry") != std::string::npos;
}

std::vector<scenario> scenarios()
{
    auto cache_failures = with(file_read_failures(), {{point::calloc, {enomem}}, {point::strdup, {enomem}}});
    auto listing_failures = with(cache_failures, {{point::opendir, {eio}},
                                                  {point::readdir, {eio}},
                                                  {point::user_lookup, {"HWID=7d4.1;P=p;Q=q;VURNNSKEY=shared key;"}}});
    // A failed read of the override only means the plain file answers.
    allowed_outcomes override_falls_back;
    for (point p : {point::malloc, point::open, point::fstat, point::read})
        override_falls_back[p] = {"\"7d4.1\""};
    allowed_outcomes hwid_falls_back;
    for (point p : {point::malloc, point::open, point::fstat, point::read})
        hwid_falls_back[p] = {"0x7d401"};

    static std::string kept;
    // clang-format off
    return {
        {"get_single of a name", nullptr,
         [] { return owned_outcome(kestroval_get_single("P")); }, "\"p\"", file_read_failures()},
        {"get_single of the key parameter", nullptr,
         [] { return owned_outcome(kestroval_get_single("VURNNSKEY")); }, "\"daemon key\"",
         with(file_read_failures(), {{point::user_lookup, {"\"shared key\""}}})},
        {"get_single of the key parameter with a long user entry", nullptr,
         [] { return owned_outcome(kestroval_get_single("VURNNSKEY")); }, "\"daemon key\"",
         with(file_read_failures(), {{point::user_lookup, {"\"shared key\""}}})},
        {"get_single of HWID", nullptr,
         [] { return owned_outcome(kestroval_get_single("HWID")); }, "\"1.2\"", override_falls_back},
        {"get_hwid", nullptr,
         [] {
             errno = 0;
             std::uint32_t hwid = kestroval_get_hwid();
             char text[16];
             std::snprintf(text, sizeof text, "0x%x", hwid);
             return hwid != 0 ? std::string(text) : error(errno);
         },
         "0x102", hwid_falls_back},
        {"get of HWID", nullptr, [] { return outcome(kestroval_get("HWID")); }, "\"1.2\"",
         file_read_failures()},
        {"get of a name", nullptr, [] { return outcome(kestroval_get("P")); }, "\"p\"",
         cache_failures},
        {"get of the key parameter", nullptr, [] { return outcome(kestroval_get("VURNNSKEY")); },
         "\"daemon key\"", with(cache_failures, {{point::user_lookup, {"\"shared key\""}}})},
        {"get_all", nullptr, [] { return table_outcome(kestroval_get_all()); }, small_table,
         listing_failures},
        {"get_all rebuilding a partial table", [] { kestroval_get("P"); },
         [] { return table_outcome(kestroval_get_all()); }, small_table, listing_failures},
        {"get of a name left out of a full table", [] { kept = left_out(); },
         [] { return outcome(kestroval_get(kept.c_str())); }, "\"left out\"",
         with(file_read_failures(), {{point::strdup, {enomem}}})},
        {"get_all of a full table", nullptr,
         [] {
             const kestroval_param *table = kestroval_get_all();
             return table == nullptr ? error(errno) : std::to_string(sandbox::table_records(table).size()) + " records";
         },
         "61 records", listing_failures},
    };
    // clang-format on
}

class Injection : public SandboxTest, public ::testing::WithParamInterface<scenario> {
protected:
    void populate() override
    {
        sandbox::write_param("HWID", "7d4.1");
        sandbox::write_param("HWID-fixed", "1.2");
        sandbox::write_param("VURNNSKEY", "shared key");
        sandbox::write_param("VURNNSKEY-daemon", "daemon key");
        if (needs_full_table(GetParam())) {
            for (int i = 0; i < 70; i++)
                sandbox::write_param("F" + std::to_string(i), "left out");
        } else {
            sandbox::write_param("P", "p");
            sandbox::write_param("Q", "q");
        }
        if (needs_long_user_entry(GetParam()))
            long_entry.emplace(sandbox::daemon, 3000);
    }

    std::optional<sandbox::long_user_entry> long_entry;
};

// As "daemon", so the key parameter is redirected and its lookup reached.
TEST_P(Injection, EveryFailureEndsAsAllowedAndLeavesNothingBehind)
{
    REQUIRE_USER_SWITCH();
    expect_every_failure_allowed(GetParam(), &sandbox::daemon);
}

INSTANTIATE_TEST_SUITE_P(Reading, Injection, ::testing::ValuesIn(scenarios()),
    [](const ::testing::TestParamInfo<scenario> &param) { return case_name(param.param); });

} // namespace
