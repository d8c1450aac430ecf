// SPDX-License-Identifier: LGPL-2.1-or-later
// Clients at once, on names of their own and on one shared name: every call
// is answered with success, the state holds each client's last value and one
// client's last for the shared name, and the service served each request
// exactly once. The figures of a larger run are the load benchmark's.
#include <gtest/gtest.h>

#include "load_clients.h"
#include "robust_fixture.h"

namespace {

using namespace robustness;

TEST_F(ServiceTest, ClientsAtOnceLoseNothingAndApplyNothingTwice)
{
    constexpr int clients = 4;
    constexpr int requests_each = 100;
    load_run run = run_clients(clients, requests_each);
    std::string log = log_of_run();
    std::map<std::string, std::string> state = service_test::published_values();
    EXPECT_EQ(check_run(run, requests_each, state, log), "");
    EXPECT_EQ(stored_state(), state);
}

} // namespace
