// SPDX-License-Identifier: LGPL-2.1-or-later
// Adds of one name at once: exactly one succeeds, every other hears EEXIST,
// and the value stored is the winner's. The library's own test of the file
// cannot decide this; the service's AddParameters does.
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/isolate.h"

namespace {

using namespace service_test;

TEST_F(ServiceTest, AddsOfOneNameAtOnceHaveOneWinner)
{
    constexpr int writers = 20;
    std::vector<int> results(writers, -1);
    sandbox::isolated([&] {
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; i++)
            threads.emplace_back([&, i] { results[i] = add({{"RACE", std::to_string(i)}}); });
        for (std::thread &t : threads)
            t.join();
        int winners = 0;
        int winner = -1;
        for (int i = 0; i < writers; i++) {
            if (results[i] == 0) {
                winners++;
                winner = i;
            } else {
                EXPECT_EQ(results[i], EEXIST) << "writer " << i;
            }
        }
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(published_values()["RACE"], std::to_string(winner));
    });
}

} // namespace
