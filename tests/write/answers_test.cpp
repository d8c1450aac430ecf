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
#include "support/bus_fixture.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using sandbox::service_answer;

enum class writer { set, add, clear };

const char *name_of(writer w)
{
    return w == writer::set ? "set" : w == writer::add ? "add" : "clear";
}

const std::string invalid = "com.vurn.KestrovalParameters1.InvalidParameterError";
const std::string too_many = "com.vurn.KestrovalParameters1.TooManyParametersError";
const std::string media = "com.vurn.KestrovalParameters1.MediaError";

struct answer_case {
    writer fn;
    service_answer answer;
    int expected;
};

void PrintTo(const answer_case &c, std::ostream *os)
{
    *os << name_of(c.fn) << " answered ";
    switch (c.answer.what) {
    case service_answer::kind::success: *os << "with success"; break;
    case service_answer::kind::error: *os << c.answer.error_name; break;
    case service_answer::kind::unexpected_reply: *os << "with an unexpected argument"; break;
    case service_answer::kind::none: *os << "never"; break;
    }
    *os << " gives " << c.expected;
}

class Answers : public BusTest, public ::testing::WithParamInterface<answer_case> {};

TEST_P(Answers, BecomeTheErrorNumber)
{
    const answer_case &c = GetParam();
    service->answer_with(c.answer);
    sandbox::isolated([&] {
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
    seen_call sent = c.fn == writer::clear ? clear_call() : set_call({{"A", "1"}, {"B", "2"}});
    EXPECT_EQ(seen_calls(*service), std::vector{sent});
}

std::vector<answer_case> cases()
{
    // Names the service does not define, or that merely resemble its own.
    const std::string others[] = {"com.vurn.KestrovalParameters1.OtherError",
                                  "com.vurn.KestrovalParameters1.MediaErrors",
                                  "com.vurn.KestrovalParameters1.InvalidParameter",
                                  "org.freedesktop.DBus.Error.AccessDenied"};
    std::vector<answer_case> all;
    for (writer fn : {writer::set, writer::add, writer::clear}) {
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

INSTANTIATE_TEST_SUITE_P(Table, Answers, ::testing::ValuesIn(cases()));

} // namespace
