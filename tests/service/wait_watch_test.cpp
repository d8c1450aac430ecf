// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval wait and watch against the real service: what the service
// publishes wakes them, each publish of a name is one record, and a start
// that publishes the directory anew is followed too.
#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"
#include "tools/inotify_probe.h"
#include "tools/tool_runner.h"

namespace {

using tool_test::run_result;
using tool_test::run_tool;
using tool_test::running_tool;

class WaitWatch : public ServiceTest {};

struct waiter {
    const char *name;
    const sandbox::user *as;
    std::string waited; // what it waits for
    std::string set;    // what root then sets, NAME=VALUE
};

TEST_F(WaitWatch, WaitEndsWhenTheServicePublishes)
{
    const waiter waiters[] = {
        {"root", nullptr, "SERIAL", "SERIAL=K8-1"},
        {"an ordinary user", &sandbox::nobody, "REGION", "REGION=eu-north"},
        // The service publishes daemon's key file for daemon alone to read.
        {"daemon, for its own key", &sandbox::daemon, "VURNNSKEY", "VURNNSKEY-daemon=secret"},
    };
    for (const waiter &w : waiters) {
        SCOPED_TRACE(w.name);
        running_tool wait({"wait", w.waited}, -1, w.as);
        ASSERT_TRUE(tool_test::await_idle(wait, sandbox::param_dir));
        EXPECT_TRUE(wait.running());
        run_result set = run_tool({"set", w.set});
        EXPECT_EQ(set.status, 0) << set.err;
        run_result result = wait.finish();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // What it waited for is there to read.
        run_result got = run_tool({"get", w.waited}, nullptr, w.as);
        EXPECT_EQ(got.out, w.set.substr(w.set.find('=') + 1) + "\n");
    }
}

struct step {
    std::vector<std::string> command; // a tool command, or {"restart"}
    std::vector<std::string> records; // what watch reports for it, in any order
};

void PrintTo(const step &s, std::ostream *os)
{
    for (const std::string &word : s.command)
        *os << word << " ";
}

TEST_F(WaitWatch, WatchReportsEachPublishOnce)
{
    running_tool watch({"watch"});
    ASSERT_TRUE(tool_test::await_idle(watch, sandbox::param_dir));
    const std::vector<step> steps = {
        {{"set", "HWID=7d4.1", "A=1", "B=2"}, {"changed A", "changed B", "changed HWID"}},
        {{"set", "A=3"}, {"changed A"}},
        // The same value again is no publish: the next step's record is
        // the next one.
        {{"set", "A=3"}, {}},
        {{"add", "C=4"}, {"changed C"}},
        {{"unset", "B"}, {"removed B"}},
        // Removing what is not there changes nothing either.
        {{"unset", "B"}, {}},
        {{"set", "B=5"}, {"changed B"}},
        {{"set", "VURNNSKEY-daemon=secret"}, {"changed VURNNSKEY-daemon"}},
        {{"clear", "--yes"}, {"removed A", "removed B", "removed C", "removed VURNNSKEY-daemon"}},
        // A reboot empties /run; the service's next start publishes again.
        {{"restart"}, {"removed HWID", "changed HWID"}},
        {{"set", "END=1"}, {"changed END"}},
    };
    std::size_t seen = 0;
    for (const step &s : steps) {
        SCOPED_TRACE(::testing::PrintToString(s));
        if (s.command[0] == "restart") {
            EXPECT_EQ(service.stop(), 0);
            sandbox::remove_param_dir();
            ASSERT_TRUE(service.start(service_args()));
        } else {
            run_result r = run_tool(s.command);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        std::vector<std::string> all = watch.records(seen + s.records.size());
        std::vector<std::string> got(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
        seen = all.size();
        std::vector<std::string> expected = s.records;
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        if (s.command[0] == "restart") {
            // The removal comes first, the new file after it.
            ASSERT_GE(seen, 2u);
            EXPECT_EQ(all[seen - 2], "removed HWID");
        }
        EXPECT_EQ(got, expected);
    }
    run_result result = watch.finish(SIGTERM);
    // Nothing more came after the last step's record: every publish once.
    EXPECT_EQ(tool_test::split_records(result.out).size(), seen) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

} // namespace
