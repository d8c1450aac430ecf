// SPDX-License-Identifier: LGPL-2.1-or-later
// The process ending at each outside call of a commit in turn, as a kill -9
// would: what the kernel already had survives. A fresh start then finds
// exactly the state before or after the commit, and goes on.
#include <cstdio>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "commit_scenarios.h"
#include "fault/engine.h"
#include "store.h"

namespace {

using namespace store_test;

class CommitCrashTest : public ::testing::TestWithParam<commit_scenario> {};

TEST_P(CommitCrashTest, AFreshStartFindsTheStateBeforeOrAfter)
{
    const commit_scenario &s = GetParam();
    int before = 0, after = 0;
    long n = 1;
    for (;; ++n) {
        SCOPED_TRACE("crash at point " + std::to_string(n));
        store_dir dir;
        kestrovald::param_store st;
        prepare(dir, s, st);
        kestrovald::param_set next = make_set(s.after);
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            arm(s, n, fault::action::crash);
            int result = st.commit(next);
            ::_exit(result == 0 ? 0 : 1);
        }
        int status = fault::wait_for(child);
        if (!fault::crashed(status)) {
            ASSERT_TRUE(WIFEXITED(status));
            // The commit ran to its end before reaching point n.
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        state_map found = expect_whole_state(dir, s, expected_state::before_or_after);
        ++(found == s.after ? after : before);
    }
    std::printf("%s: %ld crash points; a fresh start found the state before %d times, after %d "
                "times\n",
                s.name, n - 1, before, after);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CommitCrashTest, ::testing::ValuesIn(commit_scenarios()),
                         [](const auto &row) { return case_name(row.param); });

} // namespace
