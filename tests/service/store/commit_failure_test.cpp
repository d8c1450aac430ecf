// SPDX-License-Identifier: LGPL-2.1-or-later
// Each outside call of a commit failing in turn: the commit reports the
// error, the store on disk still holds the state before it, no descriptor
// or allocation is left, and the next commit writes the whole state anew
// and succeeds.
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "commit_scenarios.h"
#include "fault/engine.h"
#include "store.h"

namespace {

using namespace store_test;
using fault::point;

class CommitFailureTest : public ::testing::TestWithParam<commit_scenario> {};

TEST_P(CommitFailureTest, LeavesTheStateBeforeAndTheNextCommitSucceeds)
{
    const commit_scenario &s = GetParam();
    std::map<point, int> failed;
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("failing point " + std::to_string(n));
        store_dir dir;
        kestrovald::param_store st;
        prepare(dir, s, st);
        kestrovald::param_set next = make_set(s.after);
        auto files = dir.contents();
        int descriptors = open_descriptors();
        long allocations = fault::live_allocations();

        arm(s, n);
        int result = st.commit(next);
        point which;
        bool injected = fault::injected(&which);
        fault::arm(0);
        if (!injected) {
            EXPECT_EQ(result, 0);
            break;
        }
        ++failed[which];
        SCOPED_TRACE(std::string("failing ") + fault::name(which));
        EXPECT_EQ(result, -fault::error_of(which));
        EXPECT_EQ(open_descriptors(), descriptors);
        EXPECT_EQ(fault::live_allocations(), allocations);
        // The current generation's file is untouched; whatever else is
        // there, a fresh start finds the state before the commit.
        auto now = dir.contents();
        const char *current = st.generation() % 2 ? "state.0" : "state.1";
        EXPECT_EQ(now[current], files[current]);
        {
            kestrovald::param_store fresh;
            kestrovald::param_set reread;
            EXPECT_EQ(fresh.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
            EXPECT_EQ(to_map(reread), s.before);
        }

        // The same store object goes on: the whole file is written again.
        arm(s, 0);
        EXPECT_EQ(st.commit(next), 0);
        EXPECT_EQ(fault::bytes_written(), encoded(s.after, 1).size());
        kestrovald::param_store fresh;
        kestrovald::param_set reread;
        EXPECT_EQ(fresh.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
        EXPECT_EQ(to_map(reread), s.after);
    }
    std::printf("%s: %ld points failed in turn:", s.name, n - 1);
    for (const auto &[p, count] : failed)
        std::printf(" %s %d", fault::name(p), count);
    std::printf("\n");
}

// The medium failing from each point on: when the failed commit's slot
// could not be made unreadable either, the store says so (the request may
// come back), and takes no further write until it has made it unreadable.
TEST_P(CommitFailureTest, AFailureThatCannotBeUndoneHoldsBackEveryWriteTillItIs)
{
    const commit_scenario &s = GetParam();
    int unsettled = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("failing from point " + std::to_string(n));
        store_dir dir;
        kestrovald::param_store st;
        prepare(dir, s, st);
        kestrovald::param_set next = make_set(s.after);
        arm(s, n, fault::action::fail_onward);
        int result = st.commit(next);
        point which;
        if (!fault::injected(&which)) {
            fault::arm(0);
            EXPECT_EQ(result, 0);
            break;
        }
        SCOPED_TRACE(std::string("failing from ") + fault::name(which));
        EXPECT_EQ(result, -fault::error_of(which));
        if (!st.unsettled()) {
            fault::arm(0);
            continue;
        }
        ++unsettled;
        // Still failing: the next request writes nothing and fails too.
        fault::arm(0);
        auto files = dir.contents();
        kestrovald::param_set other = make_set({{"other", "request"}});
        arm(s, 1, fault::action::fail_onward);
        EXPECT_LT(st.commit(other), 0);
        EXPECT_TRUE(st.unsettled());
        fault::arm(0);
        EXPECT_EQ(dir.contents(), files);
        // Mended: the slot is made unreadable, then written.
        EXPECT_EQ(st.commit(other), 0);
        EXPECT_FALSE(st.unsettled());
        kestrovald::param_store fresh;
        kestrovald::param_set reread;
        EXPECT_EQ(fresh.open(dir.path().c_str(), reread, kestrovald::store_lock::none), 0);
        EXPECT_EQ(to_map(reread), (state_map{{"other", "request"}}));
    }
    EXPECT_GT(unsettled, 0) << "no failure was left unsettled";
    std::printf("%s: %d points from which the failure could not be undone\n", s.name, unsettled);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CommitFailureTest, ::testing::ValuesIn(commit_scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
