// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/isolate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Runs part of a test in a forked child and turns the child's end into a verdict in the parent.
// start_child forks, changes user if asked and runs the function; wait_child collects the status,
// and isolated, as_user and forked are built on that pair. Failures that gtest records in the
// child stay in the child's memory, so the exit status has to carry them back. open_fds stands
// apart and lists the descriptors of the calling process.
#define KESTROVAL_TEST_LEAK_CHECK 1
#endif
#endif

namespace sandbox {
namespace {

// The status a case reports when one of its checks failed.
constexpr int failed_status = 1;

} // namespace

pid_t start_child(const user *who, const std::function<int()> &fn)
{
    // Text still buffered at the fork would be written by both processes.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // The groups go first and the uid last: once setuid has given up root, the process may no
        // longer change its groups.
        if (who != nullptr &&
            (::setgroups(0, nullptr) != 0 || ::setgid(who->gid) != 0 || ::setuid(who->uid) != 0)) {
            std::fprintf(stderr, "cannot become %s: %s\n", who->login, std::strerror(errno));
            std::_Exit(failed_status);
        }
        int status = fn();
#ifdef KESTROVAL_TEST_LEAK_CHECK
        // The child ends without exit handlers, so LeakSanitizer would never
        // look at what the case left behind.
        if (__lsan_do_recoverable_leak_check() != 0)
            ADD_FAILURE() << "LeakSanitizer found leaks in the isolated case";
#endif
        // _Exit does not flush stdio, so the messages of failed checks could be lost without this.
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? failed_status : status);
    }
    return pid;
}

int wait_child(pid_t pid)
{
    // start_child has already recorded the failure, and waitpid(-1) would wait for any child at
    // all.
    if (pid < 0)
        return failed_status;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the isolated case died of signal " << WTERMSIG(status);
        return -1;
    }
    // Only the low 8 bits of the status arrive: a function that returns 256 reads as 0, and one
    // that returns -1 reads as 255.
    return WEXITSTATUS(status);
}

namespace {

int run_in_child(const user *who, const std::function<int()> &fn)
{
    return wait_child(start_child(who, fn));
}

void expect_success(const user *who, const std::function<void()> &fn)
{
    int status = run_in_child(who, [&] {
        fn();
        return 0;
    });
    EXPECT_EQ(status, 0) << "the isolated case failed (its messages are above)";
}

} // namespace

void isolated(const std::function<void()> &fn)
{
    expect_success(nullptr, fn);
}

void as_user(const user &who, const std::function<void()> &fn)
{
    // A failed ASSERT returns from here, so fn does not run as the wrong user.
    ASSERT_TRUE(can_switch_users()) << "use REQUIRE_USER_SWITCH() first";
    expect_success(&who, fn);
}

int forked(const user *who, const std::function<int()> &fn)
{
    return run_in_child(who, fn);
}

std::vector<int> open_fds()
{
    std::vector<int> fds;
    DIR *dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        ADD_FAILURE() << "opendir /proc/self/fd: " << std::strerror(errno);
        return fds;
    }
    while (struct dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = std::atoi(entry->d_name);
        // The listing's own descriptor is left out, since it is closed before the caller sees the
        // result.
        if (fd != ::dirfd(dir))
            fds.push_back(fd);
    }
    ::closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

} // namespace sandbox
