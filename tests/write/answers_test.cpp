// SPDX-License-Identifier: LGPL-2.1-or-later
// The service's answers as error numbers, for each writing function; the
// result is also left in errno, 0 included, whatever errno held before.
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "shared/bus_contract.h"
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using sandbox::service_answer;

// Chooses both the function a row calls and the calls the service must then have seen.
enum class writer { set, add, clear };

const char *name_of(writer w)
{
    return w == writer::set ? "set" : w == writer::add ? "add" : "clear";
}

// The library has to match these names whole: cases() also answers with "MediaErrors" and
// "InvalidParameter", which differ only at the end and must give ECOMM.
const std::string invalid = "com.vurn.KestrovalParameters1.InvalidParameterError";
const std::string too_many = "com.vurn.KestrovalParameters1.TooManyParametersError";
const std::string media = "com.vurn.KestrovalParameters1.MediaError";
// For AddParameters this name alone does not settle the result; the message that comes with it
// can, as the last two rows of the AddAnswers table show.
const std::string access_denied = "org.freedesktop.DBus.Error.AccessDenied";

struct answer_case {
    writer fn;
    service_answer answer;
    int expected;
};

void PrintTo(const answer_case &c, std::ostream *os)
{
    *os << name_of(c.fn) << " answered ";
    // There is no default, so that a compiler can warn when a kind is added and not printed here.
    switch (c.answer.what) {
    // clang-format off
    case service_answer::kind::success: *os << "with success"; break;
    case service_answer::kind::error: *os << c.answer.error_name; break;
    case service_answer::kind::unexpected_reply: *os << "with an unexpected argument"; break;
    // No row of cases() uses this kind; such a call would end only at the bus library's time-out.
    case service_answer::kind::none: *os << "never"; break;
    }
    // clang-format on
    *os << " gives " << c.expected;
}

class Answers : public BusTest, public ::testing::WithParamInterface<answer_case> {};

// Each row sets the service's answer, makes one call, then checks the result, errno and what the
// service saw. The calls are compared after failures too, so an error that led to an unexpected
// retry would show.
TEST_P(Answers, BecomeTheErrorNumber)
{
    const answer_case &c = GetParam();
    service->answer_with(c.answer);
    sandbox::isolated([&] {
        // Has to outlive the call below, which gets a bare pointer into it. kestroval_clear takes
        // no records and leaves it unused.
        auto params = request({{"A", "1"}, {"B", "2"}});
        // Something no writing function returns, so a result it fails to
        // store shows.
        errno = EHOSTDOWN;
        int result = c.fn == writer::set   ? kestroval_set(params.data())
                     : c.fn == writer::add ? kestroval_add(params.data())
                                           : kestroval_clear();
        EXPECT_EQ(result, c.expected) << std::strerror(result);
        EXPECT_EQ(errno, c.expected) << std::strerror(errno);
    });
    // The same records as in the request above; change the two together.
    const sandbox::records sent{{"A", "1"}, {"B", "2"}};
    // Set and clear make exactly one call whatever the answer is. Add has a list of its own, since
    // it may take more than one call.
    std::vector<seen_call> expected = c.fn == writer::clear ? std::vector{clear_call()}
                                      : c.fn == writer::add ? add_calls_without_add(sent)
                                                            : std::vector{set_call(sent)};
    EXPECT_EQ(seen_calls(*service), expected);
}

// A service with AddParameters answers it; only a service without it (or a
// bus policy that does not name it) gets SetParameters after it.
struct add_answer_case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    service_answer add_answer;
    // The final result. Where falls_back is true it comes from the answer to SetParameters, so
    // "unknown_method" expects 0 although AddParameters itself failed.
    int expected;
    bool falls_back;
};

void PrintTo(const add_answer_case &c, std::ostream *os)
{
    *os << c.name;
}

class AddAnswers : public BusTest, public ::testing::WithParamInterface<add_answer_case> {};

// One record is enough here, because what varies is the answer to AddParameters and whether a
// second call follows it.
TEST_P(AddAnswers, DecideWhetherSetParametersFollows)
{
    const add_answer_case &c = GetParam();
    // Sets the answer to AddParameters alone; SetParameters keeps the answer the fixture's service
    // gives by default, which the rows that fall back rely on for their 0.
    service->answer_add_with(c.add_answer);
    sandbox::isolated([&] {
        auto params = request({{"A", "1"}});
        EXPECT_EQ(kestroval_add(params.data()), c.expected);
        EXPECT_EQ(errno, c.expected);
    });
    // AddParameters is expected first in every row, even where the service turns it down.
    std::vector<seen_call> expected{add_call({{"A", "1"}})};
    // The second call must carry the same record as the first, and come after it, since the lists
    // are compared in order.
    if (c.falls_back)
        expected.push_back(set_call({{"A", "1"}}));
    EXPECT_EQ(seen_calls(*service), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, AddAnswers,
    ::testing::Values(
        add_answer_case{"success", service_answer::success(), 0, false},
        add_answer_case{"exists", service_answer::error("com.vurn.KestrovalParameters1.ParameterExistsError"),
                        EEXIST, false},
        add_answer_case{"invalid", service_answer::error(invalid), EINVAL, false},
        add_answer_case{"media", service_answer::error(media), EIO, false},
        add_answer_case{"no_answer_of_another_name", service_answer::error("org.freedesktop.DBus.Error.Failed"),
                        ECOMM, false},
        add_answer_case{"unknown_method", service_answer::error("org.freedesktop.DBus.Error.UnknownMethod"), 0,
                        true},
        add_answer_case{"access_denied_by_an_older_policy", service_answer::error(access_denied), 0, true},
        add_answer_case{"access_denied_by_the_service_to_a_writer",
                        service_answer::error(access_denied, std::string(kestroval::bus::refused_writer) + "kestroval may write"),
                        0, true},
        // SetParameters would be refused alike: asking it would only cost a
        // second call and a second refusal in the service's log.
        add_answer_case{"access_denied_for_a_record_outside_a_delegated_writers_names",
                        service_answer::error(access_denied, std::string(kestroval::bus::refused_delegated) +
                                                                 "record 1 (\"A\"): not delegated"),
                        ECOMM, false}),
    [](const auto &row) { return std::string(row.param.name); });
// clang-format on

std::vector<answer_case> cases()
{
    // Names the service does not define, or that merely resemble its own.
    const std::string others[] = {"com.vurn.KestrovalParameters1.OtherError",
                                  "com.vurn.KestrovalParameters1.MediaErrors",
                                  "com.vurn.KestrovalParameters1.InvalidParameter",
                                  "org.freedesktop.DBus.Error.AccessDenied"};
    // Nine rows for each writer, 27 in all: success, an unexpected reply, three errors of the
    // service and four other names.
    std::vector<answer_case> all;
    for (writer fn : {writer::set, writer::add, writer::clear}) {
        // Clearing sends no records, so an answer about a bad record or too many of them makes no
        // sense for it and counts as a failure to communicate. MediaError can concern any writer
        // and stays EIO.
        bool clearing = fn == writer::clear;
        all.push_back({fn, service_answer::success(), 0});
        // The reply's content is not looked at.
        all.push_back({fn, service_answer::unexpected_reply(), 0});
        all.push_back({fn, service_answer::error(invalid), clearing ? ECOMM : EINVAL});
        all.push_back({fn, service_answer::error(too_many), clearing ? ECOMM : ENOSPC});
        all.push_back({fn, service_answer::error(media), EIO});
        for (const std::string &other : others)
            all.push_back({fn, service_answer::error(other), ECOMM});
    }
    return all;
}

// Without a name function the tests are numbered in the order cases() adds them: 0 to 8 are set, 9
// to 17 add, 18 to 26 clear. Number 20 is therefore clear answered with InvalidParameterError,
// which gives ECOMM. A row put in the middle shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(cases()));

} // namespace
