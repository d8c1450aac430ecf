// A crash (the process ended at once, as kill -9 would) at each outside call
// of a request, in turn, until a run reaches none. Restarted, the shipped
// daemon finds the state before or after the request, publishes exactly it,
// and serves the next request.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "robust_fixture.h"
#include "store_faults.h"

namespace {

using namespace robustness;
using service_test::published;

class CrashTest : public RobustnessTest, public ::testing::WithParamInterface<scenario> {};

// The request is the second of the test build's run: the first sets the
// state before.
constexpr long armed_request = 2;

TEST_P(CrashTest, ARestartFindsTheStateBeforeOrAfterAndServes)
{
    const scenario &s = GetParam();
    long points = 0;
    int found_after = 0;
    for (long nth = 1;; ++nth) {
        SCOPED_TRACE("crash at call " + std::to_string(nth) + " of the request");
        reset_device();
        int status;
        bool replied_success;
        {
            faulty_daemon faulty(armed_request, "crash", nth);
            ASSERT_TRUE(service.start(service_args()));
            ASSERT_EQ(service_test::set(records_of(s.before)), 0);
            int r = send(s);
            status = service.stop();
            if (status != store_faults::crash_status) {
                // No call left to end it at: the request was served whole.
                EXPECT_EQ(status, 0);
                EXPECT_EQ(r, 0);
                if (std::getenv("KESTROVALD_FAULT_TRACE") != nullptr)
                    std::printf("%s", service_test::service_log().c_str());
                break;
            }
            replied_success = r == 0;
        }
        points = nth;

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
    std::printf("%s: %ld crash points; the state after the request at %d of them\n", s.name, points,
                found_after);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashTest, ::testing::ValuesIn(scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
