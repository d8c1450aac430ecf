// SPDX-License-Identifier: LGPL-2.1-or-later
// Adds of one name at once: exactly one succeeds, every other hears EEXIST,
// and the value stored is the winner's. The library's own test of the file
// cannot decide this; the service's AddParameters does.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/isolate.h"

namespace {

using namespace service_test;

TEST_F(ServiceTest, AddsOfOneNameAtOnceHaveOneWinner)
{
    sandbox::isolated([&] {
        int winner = one_winner_of(20, [](int i) { return add({{"RACE", std::to_string(i)}}); }, EEXIST);
        EXPECT_EQ(published_values()["RACE"], std::to_string(winner));
    });
}

} // namespace
