// SPDX-License-Identifier: LGPL-2.1-or-later
// A crash (the process ended at once, as kill -9 would) at each outside call
// of a request, in turn, until a run reaches none. Restarted, the shipped
// daemon finds the state before or after the request, publishes exactly it,
// and serves the next request.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "robust_fixture.h"

namespace {

using namespace robustness;
using service_test::published;

// The state letter of a process ('T': stopped), from /proc.
char process_state(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() ? text[end + 2] : '?';
}

// Runs request while the test build may stop itself at its crash point;
// kills it there with SIGKILL, as kill -9 or a power cut would end it.
// Whether it crashed.
bool crash_during(pid_t pid, const std::function<void()> &request)
{
    std::atomic<bool> done{false};
    std::thread caller([&] {
        request();
        done = true;
    });
    bool crashed = false;
    while (!done) {
        if (process_state(pid) == 'T') {
            ::kill(pid, SIGKILL);
            crashed = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    caller.join();
    return crashed;
}

class CrashTest : public RobustnessTest, public ::testing::WithParamInterface<scenario> {};

// The request is the second of the test build's run: the first sets the
// state before.
constexpr long armed_request = 2;

TEST_P(CrashTest, ARestartFindsTheStateBeforeOrAfterAndServes)
{
    const scenario &s = GetParam();
    long points = 0;
    int crashes = 0;
    int found_after = 0;
    for (long nth = 1;; nth += step()) {
        SCOPED_TRACE("crash at call " + std::to_string(nth) + " of the request");
        reset_device();
        bool replied_success;
        {
            faulty_daemon faulty(armed_request, "crash", nth);
            ASSERT_TRUE(service.start(service_args()));
            ASSERT_EQ(service_test::set(records_of(s.before)), 0);
            pid_t pid = service_pid();
            ASSERT_GT(pid, 0);
            int r = 0;
            bool crashed = crash_during(pid, [&] { r = send(s); });
            if (!crashed) {
                // No call left to end it at: the request was served whole.
                // One more request has the test build report on it.
                EXPECT_EQ(r, 0);
                EXPECT_EQ(service_test::set({{"HWID", s.before.at("HWID")}}), 0);
                EXPECT_EQ(service.stop(), 0);
                points = read_reports()[armed_request].reached;
                EXPECT_LT(points, nth);
                EXPECT_GE(points, nth - step());
                break;
            }
            replied_success = r == 0;
            EXPECT_EQ(service.stop(), -1) << "killed";
        }
        crashes++;

        state_map stored = stored_state();
        EXPECT_TRUE(stored == s.before || stored == s.after) << ::testing::PrintToString(stored);
        // A success is only reported once the state is stored.
        if (replied_success) {
            EXPECT_EQ(stored, s.after);
        }
        found_after += stored == s.after;

        ASSERT_TRUE(service.start(service_args()));
        EXPECT_EQ(published(), expected_files(stored));
        EXPECT_EQ(staged_files(), std::vector<std::string>{});
        ASSERT_EQ(service_test::set({{"PROBE", std::to_string(nth)}}), 0);
        stored["PROBE"] = std::to_string(nth);
        EXPECT_EQ(published(), expected_files(stored));
        EXPECT_EQ(service.stop(), 0);
        if (HasFailure())
            break;
    }
    EXPECT_GT(points, 0);
    std::printf("%s: %ld crash points, %d crashes run; the state after the request at %d of them\n", s.name,
                points, crashes, found_after);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashTest, ::testing::ValuesIn(scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
