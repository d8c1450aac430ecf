// SPDX-License-Identifier: LGPL-2.1-or-later
// Each outside call of a request failing in turn (with the error that fits
// it: EIO, ENOSPC, EACCES, ENOMEM for an allocation), until a run reaches
// none. The caller hears of a failure, the store and the run-time directory
// keep the state before (or, when publishing failed after the commit, the
// store the state after, published again by the next request), no
// descriptor or heap block is left behind, and the next request succeeds
// with nothing of the failed one taken as written.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "robust_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace robustness;
using service_test::published;

class FailureTest : public RobustnessTest, public ::testing::WithParamInterface<scenario> {};

// Request 1 sets the state before, 2 is refused (the daemon's first error
// reply, which sd-bus answers with lasting allocations of its own), 3
// changes nothing, 4 is the one that fails, 5 and 6 change nothing again. The
// test build reports on each request as the next one starts: the figures
// after 2 and after 5 are taken alike, each with the same small request
// in hand.
constexpr long armed_request = 4;

int no_change(const scenario &s)
{
    return service_test::set({{"HWID", s.before.at("HWID")}});
}

constexpr char key_name[] = "VURNNSKEY-keystore";

state_map with_probe(state_map m)
{
    m["PROBE"] = "next";
    return m;
}

TEST_P(FailureTest, TheCallerHearsOfItNothingIsLeftBehindAndTheNextRequestSucceeds)
{
    const scenario &s = GetParam();
    long live_after_success = 0;
    // sd-bus's own allocations move by a few bytes from one request to the
    // next: the whole heap is shown, the daemon's own blocks are checked.
    long heap_drift = 0;
    long points = 0;
    std::map<std::string, std::map<int, int>> outcomes; // point -> result -> count
    for (long nth = 0;; nth += nth == 0 ? 1 : step()) {
        SCOPED_TRACE("failure at call " + std::to_string(nth) + " of the request");
        reset_device();
        faulty_daemon faulty(armed_request, "fail", nth);
        ASSERT_TRUE(service.start(service_args()));
        ASSERT_EQ(service_test::set(records_of(s.before)), 0);
        ASSERT_EQ(service_test::set({{"/", "refused"}}), EINVAL);
        ASSERT_EQ(no_change(s), 0);
        int result = send(s);
        service_test::directory right_after = published();
        state_map stored_after = stored_state();
        EXPECT_EQ(no_change(s), 0);
        EXPECT_EQ(no_change(s), 0);
        std::map<long, request_report> reports = read_reports();
        ASSERT_EQ(reports.count(armed_request + 1), 1u);
        const request_report &settled = reports[armed_request - 2];
        const request_report &failed = reports[armed_request];
        const request_report &probed = reports[armed_request + 1];

        if (failed.injected == "-") {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(stored_after, s.after);
            EXPECT_EQ(service.stop(), 0);
            if (nth == 0) {
                // The figure a request that succeeded leaves.
                live_after_success = probed.live;
                continue;
            }
            points = failed.reached;
            EXPECT_LT(points, nth);
            EXPECT_GE(points, nth - step());
            break;
        }
        outcomes[failed.injected][result]++;
        // A clear reads the defaults files: closing a descriptor it only
        // read from loses nothing, and the clear may go on.
        if (s.clear && failed.injected == "close" && result == 0) {
            EXPECT_EQ(stored_after, s.after);
            EXPECT_EQ(service.stop(), 0);
            continue;
        }
        // MediaError, an allocation's failure included: the test build
        // fails only the daemon's own calls, all made in its handlers.
        EXPECT_EQ(result, EIO) << failed.injected << " failed";
        EXPECT_TRUE(stored_after == s.before || stored_after == s.after);

        // What the next real change finds tells whether the daemon took the
        // failed commit as done: only when publishing failed after it.
        ASSERT_EQ(service_test::set({{"PROBE", "next"}}), 0);
        state_map stored_next = stored_state();
        EXPECT_EQ(published(), expected_files(stored_next));
        EXPECT_EQ(probed.fds, settled.fds) << "descriptors left by the failure at " << failed.injected;
        if (stored_next == with_probe(s.before)) {
            // The commit failed: nothing was published, nothing is left.
            EXPECT_EQ(right_after, expected_files(s.before)) << failed.injected;
            EXPECT_EQ(probed.live, settled.live) << "blocks left by the failure at " << failed.injected;
            heap_drift = std::max(heap_drift, std::labs(static_cast<long>(probed.heap - settled.heap)));
        } else {
            // Stored, not all published: each file whole, old or new.
            EXPECT_EQ(stored_next, with_probe(s.after)) << failed.injected;
            EXPECT_EQ(stored_after, s.after);
            service_test::directory before = expected_files(s.before), after = expected_files(s.after);
            for (const auto &[name, file] : right_after) {
                EXPECT_TRUE((before.count(name) && before[name] == file) ||
                            (after.count(name) && after[name] == file))
                    << name;
            }
            EXPECT_EQ(probed.live, live_after_success) << "blocks left by the failure at " << failed.injected;
        }
        EXPECT_EQ(staged_files(), std::vector<std::string>{});
        EXPECT_EQ(service.stop(), 0);
        if (HasFailure())
            break;
    }
    EXPECT_GT(points, 0);
    std::string table;
    for (const auto &[point, results] : outcomes)
        for (const auto &[result, count] : results)
            table += " " + point + "->" + (result ? std::strerror(result) : "success") + " x" + std::to_string(count);
    std::printf("%s: %ld failure points; whole heap moved by at most %ld bytes;%s\n", s.name, points,
                heap_drift, table.c_str());
}

// A key file's user whom the user database could not be asked about (no
// memory, a failing NSS source) is not a user who does not exist: the key
// must not be published as root's with a success, leaving its user unable
// to read it. The request is a publish that failed after the commit, and
// the next one publishes the key as its user's.
class FailedUserLookup : public RobustnessTest {};

TEST_F(FailedUserLookup, IsAFailureNotAMissingUser)
{
    const scenario &s = scenarios()[2];
    ASSERT_STREQ(s.name, "key_file");
    const service_test::published_file old_key = expected_files(s.before).at(key_name);
    const service_test::published_file new_key = expected_files(s.after).at(key_name);
    // The request's calls in turn, up to the lookup of the key's user.
    for (long nth = 1;; nth++) {
        SCOPED_TRACE("failure at call " + std::to_string(nth) + " of the request");
        ASSERT_LT(nth, 200) << "no lookup of the key's user failed";
        reset_device();
        faulty_daemon at(2, "fail", nth);
        ASSERT_TRUE(service.start(service_args()));
        ASSERT_EQ(service_test::set(records_of(s.before)), 0);
        int result = send(s);
        service_test::directory right_after = published();
        ASSERT_EQ(no_change(s), 0);
        std::string injected = read_reports()[2].injected;
        if (injected != "user_lookup") {
            EXPECT_EQ(service.stop(), 0);
            ASSERT_NE(injected, "-") << "the request succeeded without a lookup of the key's user";
            continue;
        }
        EXPECT_EQ(result, EIO) << "MediaError: stored, but not published";
        EXPECT_EQ(stored_state(), s.after);
        // The old file stays as it was; never the new value as root's.
        auto key = right_after.find(key_name);
        ASSERT_NE(key, right_after.end());
        EXPECT_EQ(key->second, old_key);
        // The request after it published everything again.
        EXPECT_EQ(published().at(key_name), new_key);
        EXPECT_EQ(service.stop(), 0);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FailureTest, ::testing::ValuesIn(scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
