// Every call the reading functions make to the outside fails in turn: the
// first, the second, ... until a run reaches no more. Each run must end in
// the outcome the failed call allows, leave no descriptor and no byte behind
// once the cache is freed, and leave the library working.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault/fault_points.h"
#include "kestroval.h"
#include "support/fixture.h"
#include "support/observe.h"

namespace {

using fault::point;

std::string error(int number)
{
    const char *name = ::strerrorname_np(number);
    return std::string("errno ") + (name != nullptr ? name : std::to_string(number).c_str());
}

// A value as an outcome, or the error number of its absence.
std::string outcome(const char *value)
{
    return value != nullptr ? std::string("\"") + value + "\"" : error(errno);
}

std::string owned_outcome(char *value)
{
    std::string text = outcome(value);
    std::free(value);
    return text;
}

std::string table_outcome(const kestroval_param *table)
{
    if (table == nullptr)
        return error(errno);
    auto records = sandbox::records(table);
    std::sort(records.begin(), records.end());
    std::string text;
    for (auto &[name, value] : records)
        text += name + "=" + value + ";";
    return text;
}

struct scenario {
    const char *name;
    bool full_table; // 70 more files, so the table fills up
    std::function<void()> prepare; // runs before the faults, if set
    std::function<std::string()> run;
    std::string expected;
    // What each point may turn the outcome into when it fails; a point not
    // named here must leave the expected outcome.
    std::map<point, std::set<std::string>> allowed;
};

void PrintTo(const scenario &s, std::ostream *os)
{
    *os << s.name;
}

const std::string enomem = error(ENOMEM);
const std::string eio = error(EIO);

// The failures every read of one file may meet.
std::map<point, std::set<std::string>> file_read_failures()
{
    return {{point::malloc, {enomem}}, {point::open, {eio}}, {point::fstat, {eio}}, {point::read, {eio}}};
}

std::map<point, std::set<std::string>> with(std::map<point, std::set<std::string>> base,
                                            std::map<point, std::set<std::string>> more)
{
    for (auto &[p, outcomes] : more)
        base[p].insert(outcomes.begin(), outcomes.end());
    return base;
}

const std::string small_table = "HWID=7d4.1;P=p;Q=q;VURNNSKEY=daemon key;";

// The first name of the full directory that a listing leaves out.
std::string left_out()
{
    auto listed = sandbox::records(kestroval_get_all());
    for (int i = 0; i < 70; i++) {
        std::string name = "F" + std::to_string(i);
        if (std::none_of(listed.begin(), listed.end(), [&](auto &r) { return r.first == name; }))
            return name;
    }
    return {};
}

std::vector<scenario> scenarios()
{
    auto cache_failures = with(file_read_failures(), {{point::calloc, {enomem}}, {point::strdup, {enomem}}});
    auto listing_failures = with(cache_failures, {{point::opendir, {eio}},
                                                  {point::readdir, {eio}},
                                                  {point::user_lookup, {"HWID=7d4.1;P=p;Q=q;VURNNSKEY=shared key;"}}});
    // A failed read of the override only means the plain file answers.
    std::map<point, std::set<std::string>> override_falls_back;
    for (point p : {point::malloc, point::open, point::fstat, point::read})
        override_falls_back[p] = {"\"7d4.1\""};
    std::map<point, std::set<std::string>> hwid_falls_back;
    for (point p : {point::malloc, point::open, point::fstat, point::read})
        hwid_falls_back[p] = {"0x7d401"};

    static std::string kept;
    return {
        {"get_single of a name", false, nullptr,
         [] { return owned_outcome(kestroval_get_single("P")); }, "\"p\"", file_read_failures()},
        {"get_single of the key parameter", false, nullptr,
         [] { return owned_outcome(kestroval_get_single("VURNNSKEY")); }, "\"daemon key\"",
         with(file_read_failures(), {{point::user_lookup, {"\"shared key\""}}})},
        {"get_single of HWID", false, nullptr,
         [] { return owned_outcome(kestroval_get_single("HWID")); }, "\"1.2\"", override_falls_back},
        {"get_hwid", false, nullptr,
         [] {
             errno = 0;
             std::uint32_t hwid = kestroval_get_hwid();
             char text[16];
             std::snprintf(text, sizeof text, "0x%x", hwid);
             return hwid != 0 ? std::string(text) : error(errno);
         },
         "0x102", hwid_falls_back},
        {"get of HWID", false, nullptr, [] { return outcome(kestroval_get("HWID")); }, "\"1.2\"",
         file_read_failures()},
        {"get of a name", false, nullptr, [] { return outcome(kestroval_get("P")); }, "\"p\"",
         cache_failures},
        {"get of the key parameter", false, nullptr, [] { return outcome(kestroval_get("VURNNSKEY")); },
         "\"daemon key\"", with(cache_failures, {{point::user_lookup, {"\"shared key\""}}})},
        {"get_all", false, nullptr, [] { return table_outcome(kestroval_get_all()); }, small_table,
         listing_failures},
        {"get_all rebuilding a partial table", false, [] { kestroval_get("P"); },
         [] { return table_outcome(kestroval_get_all()); }, small_table, listing_failures},
        {"get of a name left out of a full table", true, [] { kept = left_out(); },
         [] { return outcome(kestroval_get(kept.c_str())); }, "\"left out\"",
         with(file_read_failures(), {{point::strdup, {enomem}}})},
        {"get_all of a full table", true, nullptr,
         [] {
             const kestroval_param *table = kestroval_get_all();
             return table == nullptr ? error(errno) : std::to_string(sandbox::records(table).size()) + " records";
         },
         "61 records", listing_failures},
    };
}

class Injection : public SandboxTest, public ::testing::WithParamInterface<scenario> {
protected:
    void populate() override
    {
        sandbox::write_param("HWID", "7d4.1");
        sandbox::write_param("HWID-fixed", "1.2");
        sandbox::write_param("VURNNSKEY", "shared key");
        sandbox::write_param("VURNNSKEY-daemon", "daemon key");
        sandbox::write_param("P", "p");
        sandbox::write_param("Q", "q");
        if (GetParam().full_table) {
            ::unlink(sandbox::param_path("P").c_str());
            ::unlink(sandbox::param_path("Q").c_str());
            for (int i = 0; i < 70; i++)
                sandbox::write_param("F" + std::to_string(i), "left out");
        }
    }
};

// The C library's own caches of first use are not the library's bytes.
void warm_up()
{
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[1024];
    ::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found);
    ::closedir(::opendir(sandbox::param_dir));
}

constexpr int no_more_points = 99;
constexpr int injected_base = 100; // + the point that failed

TEST_P(Injection, EveryFailureEndsAsAllowedAndLeavesNothingBehind)
{
    REQUIRE_USER_SWITCH();
    const scenario &s = GetParam();
    bool exact_heap = sandbox::heap_figures_unavailable() == nullptr;
    std::map<std::string, int> failed_points;
    long n = 1;
    for (;; n++) {
        int status = sandbox::forked(&sandbox::daemon, [&] {
            warm_up();
            std::vector<int> fds = sandbox::open_fds();
            std::size_t heap = sandbox::heap_in_use();
            if (s.prepare)
                s.prepare();

            // The test's own strings live in this scope only, so that the
            // heap can be compared once they are gone.
            char what[96] = "no point failed";
            int result = no_more_points;
            {
                fault::arm(n);
                std::string got = s.run();
                long reached = fault::reached();
                point which;
                bool failed = fault::injected(&which);
                fault::arm(0);
                if (failed) {
                    std::snprintf(what, sizeof what, "point #%ld (%s) failed", n, fault::name(which));
                    result = injected_base + static_cast<int>(which);
                    auto allowed = s.allowed.find(which);
                    if (allowed == s.allowed.end() || allowed->second.count(got) == 0) {
                        EXPECT_EQ(got, s.expected) << what;
                    }
                } else {
                    EXPECT_LT(reached, n);
                    EXPECT_EQ(got, s.expected) << what;
                }
                // Still usable once the fault is gone: the same call succeeds,
                // or gives again what the cache kept from the faulted call.
                std::string again = s.run();
                if (again != got) {
                    EXPECT_EQ(again, s.expected) << "once the fault is gone; " << what;
                }
            }
            kestroval_free();
            EXPECT_EQ(s.run(), s.expected) << "after kestroval_free; " << what;
            kestroval_free();
            EXPECT_EQ(sandbox::open_fds(), fds) << what;
            if (exact_heap) {
                EXPECT_EQ(sandbox::heap_in_use(), heap) << what;
            }
            return result;
        });
        if (status == no_more_points)
            break;
        if (status < injected_base) {
            ADD_FAILURE() << "run #" << n << " failed";
            break;
        }
        failed_points[fault::name(static_cast<point>(status - injected_base))]++;
    }
    std::string summary;
    for (auto &[name, times] : failed_points)
        summary += " " + name + "=" + std::to_string(times);
    std::printf("%s: %ld points reached and failed in turn:%s\n", s.name, n - 1, summary.c_str());
    EXPECT_GT(n, 1) << "the scenario reached no point at all";
}

INSTANTIATE_TEST_SUITE_P(Reading, Injection, ::testing::ValuesIn(scenarios()),
    [](const ::testing::TestParamInfo<scenario> &param) {
        std::string name = param.param.name;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

} // namespace
