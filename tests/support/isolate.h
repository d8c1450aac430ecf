// SPDX-License-Identifier: LGPL-2.1-or-later
// Every case runs its library calls in a forked child: the library's state
// is process-wide, so a child gives each case fresh state, a user of its own
// and an end to whatever the case leaves behind.
#pragma once

#include <functional>
#include <vector>

#include "support/required.h"
#include "support/sandbox.h"

namespace sandbox {

// Runs fn in a forked child and fails the current test when fn failed there
// or the child did not exit normally.
void isolated(const std::function<void()> &fn);

// The same with the child running as `who` (its uid, gid and no
// supplementary groups). Needs can_switch_users().
void as_user(const user &who, const std::function<void()> &fn);

// Runs fn in a forked child (as `who` when not null) and returns the child's
// exit status: what fn returned, or 1 when a check failed there, or -1 when
// the child died of a signal.
int forked(const user *who, const std::function<int()> &fn);

// The same in two steps, for a test that acts while the child runs: the
// child's pid (or -1, and the test fails), then its exit status. Fork from
// the test's main thread: a child forked from another thread inherits
// memory that no thread of its own holds.
pid_t start_child(const user *who, const std::function<int()> &fn);
int wait_child(pid_t pid);

// The descriptors open in this process, in ascending order.
std::vector<int> open_fds();

} // namespace sandbox

// Ends a case that must run as another user when the tests cannot switch
// (support/required.h).
#define REQUIRE_USER_SWITCH()                                                        \
    do {                                                                             \
        if (!::sandbox::can_switch_users())                                          \
            SKIP_OR_FAIL_WITHOUT("user-switch", "needs root to run as another user"); \
    } while (0)
