// SPDX-License-Identifier: LGPL-2.1-or-later
// The bus failing around a call: the daemon gone in the middle of one, a
// service that never answers, values too large for the bus. Each is ECOMM
// (or succeeds, for what the bus can carry), leaves nothing behind, and the
// next call works.
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/bus_fixture.h"
#include "support/observe.h"
#include "write/write_support.h"

namespace {

using namespace write_test;
using sandbox::service_answer;
using BusFaults = BusTest;

// Runs one kestroval_set of `params` and checks its result, that no
// descriptor stays open and, where the heap can be measured, that no byte
// does; a first call warms up what the C library keeps of its own.
void expect_set_leaves_nothing(const std::vector<kestroval_param> &params, int expected)
{
    auto warm = request({{"WARM", "up"}});
    kestroval_set(warm.data());
    std::vector<int> fds = sandbox::open_fds();
    std::size_t heap = sandbox::heap_in_use();
    errno = 0;
    EXPECT_EQ(kestroval_set(params.data()), expected);
    EXPECT_EQ(errno, expected);
    EXPECT_EQ(sandbox::open_fds(), fds);
    if (sandbox::heap_checkable()) {
        EXPECT_EQ(sandbox::heap_in_use(), heap);
    }
}

TEST_F(BusFaults, DaemonKilledDuringACallIsECOMM)
{
    service->answer_with(service_answer::none());
    pid_t caller = sandbox::start_child(nullptr, [] {
        std::vector<int> fds = sandbox::open_fds();
        auto params = request({{"A", "1"}});
        int got = kestroval_set(params.data());
        EXPECT_EQ(errno, got);
        EXPECT_EQ(sandbox::open_fds(), fds);
        return got;
    });
    // Once the service holds the call, the bus goes away under it.
    for (int i = 0; i < 2000 && service->calls().empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(service->calls().size(), 1u);
    service->stop();
    bus->stop();
    EXPECT_EQ(sandbox::wait_child(caller), ECOMM);

    // A bus and a service again: the next call works.
    bus.reset();
    service.reset();
    bus.emplace();
    ASSERT_TRUE(bus->started());
    service.emplace(*bus);
    ASSERT_TRUE(service->started());
    sandbox::isolated([] { expect_set_leaves_nothing(request({{"B", "2"}}), 0); });
}

// The one slow case: the bus library's default time-out for a method call
// is 25 s.
TEST_F(BusFaults, ServiceThatNeverAnswersIsECOMMAfterTheTimeOut)
{
    service->answer_with(service_answer::none());
    sandbox::isolated([] {
        std::vector<int> fds = sandbox::open_fds();
        EXPECT_EQ(kestroval_clear(), ECOMM);
        EXPECT_EQ(errno, ECOMM);
        EXPECT_EQ(sandbox::open_fds(), fds);
    });
    service->answer_with(service_answer::success());
    sandbox::isolated([] { EXPECT_EQ(kestroval_clear(), 0); });
    EXPECT_EQ(seen_calls(*service), (std::vector{clear_call(), clear_call()}));
}

TEST_F(BusFaults, ValueOfSeveralMegabytesArrivesWhole)
{
    std::string big(8 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i++)
        big[i] = static_cast<char>('a' + i % 26);
    sandbox::isolated([&] { expect_set_leaves_nothing(request({{"BIG", big.c_str()}}), 0); });
    std::vector<sandbox::service_call> calls = service->calls();
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].params.size(), 1u);
    EXPECT_EQ(calls[1].params[0].first, "BIG");
    EXPECT_TRUE(calls[1].params[0].second == big) << "the value arrived changed";
}

// The system bus takes no message over 32 MiB; the daemon drops the
// connection that sends one.
TEST_F(BusFaults, ValueOverTheBusLimitIsECOMM)
{
    std::string huge(33 << 20, 'x');
    sandbox::isolated([&] {
        expect_set_leaves_nothing(request({{"HUGE", huge.c_str()}}), ECOMM);
        auto params = request({{"AFTER", "1"}});
        EXPECT_EQ(kestroval_set(params.data()), 0);
    });
    std::vector<seen_call> seen = seen_calls(*service);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], set_call({{"AFTER", "1"}}));
}

} // namespace
