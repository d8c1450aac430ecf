// SPDX-License-Identifier: LGPL-2.1-or-later
// Every call the writing functions make to the outside fails in turn: the
// load of the bus library and of each of its functions, the bus library's
// calls and, for kestroval_add, the reads of its existence test. A failed
// call is ECOMM (or what the read gave), sends nothing, and leaves no
// descriptor and no byte behind; a failed load makes every later write of
// the process ECOMM as well.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault/injection.h"
#include "kestroval.h"
#include "support/bus_fixture.h"

namespace {

using fault::point;
using namespace injection;

// The service of the running case, for the checks in its children.
sandbox::param_service *current_service = nullptr;
std::size_t calls_before = 0;

void count_calls()
{
    calls_before = current_service->calls().size();
}

// A call reached the service exactly when the outcome is success.
void expect_sent_only_on_success(const std::string &got)
{
    std::size_t sent = current_service->calls().size() - calls_before;
    EXPECT_EQ(sent, got == "0" ? 1u : 0u) << "outcome " << got;
}

// kestroval_add asks AddParameters first, which the stand-in answers as a
// service without it (storing nothing), then SetParameters: the request
// that stores reached the service exactly when the outcome is success.
void expect_stored_only_on_success(const std::string &got)
{
    std::vector<sandbox::service_call> calls = current_service->calls();
    std::size_t stored = 0;
    for (std::size_t i = calls_before; i < calls.size(); i++)
        stored += calls[i].member == "SetParameters" ? 1 : 0;
    EXPECT_EQ(stored, got == "0" ? 1u : 0u) << "outcome " << got;
}

const std::string ecomm = error(ECOMM);

allowed_outcomes bus_failures()
{
    allowed_outcomes all;
    for (point p : {point::bus_load, point::bus_resolve, point::bus_open, point::bus_new_call,
                    point::bus_open_container, point::bus_append, point::bus_close_container, point::bus_call})
        all[p] = {ecomm};
    return all;
}

const kestroval_param three[] = {{"A", "1"}, {"B", "2"}, {"C", nullptr}, {nullptr, nullptr}};
const kestroval_param none[] = {{nullptr, nullptr}};
// None of them exists for "daemon": it has no key file of its own, and an
// override does not make "HWID" exist.
const kestroval_param new_ones[] = {{"N1", "1"}, {"VURNNSKEY", "k"}, {"HWID", "h"}, {nullptr, nullptr}};

std::vector<scenario> scenarios()
{
    return {
        {"set of three records", count_calls, [] { return result_outcome(kestroval_set(three)); }, "0",
         bus_failures(), expect_sent_only_on_success},
        {"set of an empty request", count_calls, [] { return result_outcome(kestroval_set(none)); }, "0",
         bus_failures(), expect_sent_only_on_success},
        {"add of three new records", count_calls, [] { return result_outcome(kestroval_add(new_ones)); }, "0",
         with(bus_failures(), {{point::open, {error(EIO)}},
                               {point::malloc, {error(ENOMEM)}},
                               // Without the user, the shared key file is the one tested.
                               {point::user_lookup, {error(EEXIST)}}}),
         expect_stored_only_on_success},
        {"clear", count_calls, [] { return result_outcome(kestroval_clear()); }, "0", bus_failures(),
         expect_sent_only_on_success},
    };
}

class WriteInjection : public BusTest, public ::testing::WithParamInterface<scenario> {
protected:
    void populate() override
    {
        BusTest::populate();
        current_service = &*service;
        sandbox::write_param("VURNNSKEY", "shared key");
        sandbox::write_param("HWID-fixed", "1.2");
    }
};

TEST_P(WriteInjection, EveryFailureEndsAsAllowedAndLeavesNothingBehind)
{
    REQUIRE_USER_SWITCH();
    expect_every_failure_allowed(GetParam(), &sandbox::daemon);
}

INSTANTIATE_TEST_SUITE_P(Writing, WriteInjection, ::testing::ValuesIn(scenarios()),
    [](const ::testing::TestParamInfo<scenario> &param) { return case_name(param.param); });

} // namespace
