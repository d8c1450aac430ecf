// SPDX-License-Identifier: LGPL-2.1-or-later
// An idle wait or watch costs nothing: traced with strace, it sits in one
// blocking system call and makes no other, so nothing wakes it. On the
// host only: under valgrind (the memcheck stage follows the tool) or an
// emulator, their own system calls would show in the trace.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/sandbox.h"
#include "tool_command.h"
#include "tools/dir_changes.h"
#include "tools/inotify_probe.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"

namespace {

using namespace tool_test;

// Why the trace would not be the tool's own, or null.
const char *untraceable()
{
    if (tool_command[1] != nullptr)
        return "the tool runs under an emulator, whose own threads make system calls";
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
        return "the tool runs under valgrind, whose own system calls would show";
    if (::access("/usr/bin/strace", X_OK) != 0)
        return "no strace (scripts/install-deps.sh build installs it)";
    return nullptr;
}

// Every line that strace writes of `pid` in `seconds`.
std::vector<std::string> trace(pid_t pid, unsigned seconds)
{
    std::string path = "/run/kestroval-trace-" + std::to_string(pid);
    std::string target = std::to_string(pid);
    pid_t tracer = ::fork();
    if (tracer == 0) {
        sandbox::end_with_parent();
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl("/usr/bin/strace", "strace", "-p", target.c_str(), "-o", path.c_str(), nullptr);
        std::_Exit(127);
    }
    ::sleep(seconds);
    // strace writes the call it leaves unfinished when it detaches.
    ::kill(tracer, SIGINT);
    int status = 0;
    while (::waitpid(tracer, &status, 0) < 0 && errno == EINTR) {
    }
    // It ends as the signal would have ended it.
    EXPECT_TRUE(WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGINT) << "strace failed";
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ::unlink(path.c_str());
    return lines;
}

struct idle_case {
    const char *name;
    std::vector<std::string> args;
    const char *blocked_in; // the one call, as a pattern of its line
    bool in_read;           // whether that call is the read of its inotify descriptor
};

void PrintTo(const idle_case &c, std::ostream *os)
{
    *os << c.name;
}

class Idle : public ToolTest, public ::testing::WithParamInterface<idle_case> {};

TEST_P(Idle, BlocksInOneCallWithoutWakingUp)
{
    if (const char *why = untraceable())
        GTEST_SKIP() << why;
    const idle_case &c = GetParam();
    start({file("MODEL", "K7")}, false);
    running_tool tool(c.args);
    // Done with its first look: waiting.
    if (c.in_read) {
        ASSERT_TRUE(await_idle(tool, sandbox::param_dir));
    } else {
        ASSERT_TRUE(await_watch(tool, sandbox::param_dir));
        ::usleep(200000);
    }
    std::vector<std::string> lines = trace(tool.pid(), 2);
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.blocked_in))) << lines[0];
    // Still working after it: the next change ends it.
    publish("MISSING", "here");
    run_result result = tool.finish(c.args[0] == "watch" ? SIGTERM : 0);
    EXPECT_EQ(result.status, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Idle,
    ::testing::Values(idle_case{"wait", {"wait", "MISSING"}, R"(read\([0-9]+, +<detached \.\.\.>)", true},
                      // One wait for the deadline, however far.
                      idle_case{"wait_with_timeout", {"wait", "--timeout", "50", "MISSING"},
                                R"(ppoll\(\[\{fd=[0-9]+, events=POLLIN\}\], 1, \{tv_sec=[0-9]+, tv_nsec=[0-9]+\}, NULL, [0-9]+ +<detached \.\.\.>)", false},
                      idle_case{"watch", {"watch"}, R"(read\([0-9]+, +<detached \.\.\.>)", true}),
    [](const ::testing::TestParamInfo<idle_case> &param) { return std::string(param.param.name); });

} // namespace
