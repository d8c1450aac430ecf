// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs programs from a case as a user at the device's shell would: the
// tool itself, built for the target, or a host program such as /bin/sh.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/sandbox.h"

namespace tool_test {

struct run_result {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or -1 when the program did not exit
};

// Runs `argv` in a child with standard input from /dev/null and standard
// output to `stdout_path` when given, and returns what it wrote and its
// exit status. The child is root without any capability, so file
// permissions apply to it as to any other user, or it is `as` when given,
// with the groups a login gives it (&sandbox::root: root with its
// capabilities).
// A program still running after run_deadline seconds is killed (SIGALRM),
// so a case that hangs fails instead of stopping the suite.
inline constexpr unsigned run_deadline = 60;
run_result run(const std::vector<std::string> &argv, const char *stdout_path = nullptr,
               const sandbox::user *as = nullptr);

// Runs the kestroval tool of this build with `args`: under the emulator
// for a cross build, since a program under qemu-user cannot execute one of
// its own kind.
run_result run_tool(const std::vector<std::string> &args, const char *stdout_path = nullptr,
                    const sandbox::user *as = nullptr);

// The tool started in the background, for a case that acts while it
// runs (wait, watch): standard output to a memfd of its own, or to
// `stdout_fd` when given (a pipe, say), standard error to a memfd. Started
// as run() starts it, deadline included; killed when it is destroyed.
class running_tool {
public:
    explicit running_tool(const std::vector<std::string> &args, int stdout_fd = -1,
                          const sandbox::user *as = nullptr);
    ~running_tool();
    running_tool(const running_tool &) = delete;
    running_tool &operator=(const running_tool &) = delete;

    pid_t pid() const { return pid_; }
    // Whether it has not ended yet.
    bool running();
    // What it has written to its own standard output so far.
    std::string output() const;
    // Waits until its standard output holds `count` records ended by
    // `end`, or it ends, or run_deadline passes; returns them.
    std::vector<std::string> records(std::size_t count, char end = '\n');
    // The same until its last record is `last`.
    std::vector<std::string> records_until(const std::string &last, char end = '\n');
    // The same until `done` holds for the records (`what` names that for
    // a failure).
    std::vector<std::string> records_when(const std::function<bool(const std::vector<std::string> &)> &done, char end,
                                          const std::string &what);
    // Sends `signal` (none when 0), waits for the end and returns what it
    // wrote and its exit status.
    run_result finish(int signal = 0);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    int status_ = -1; // once ended, waitpid's status
    bool ended_ = false;
};

// Splits `text` into records ended by `end`; an unended rest is one more.
std::vector<std::string> split_records(const std::string &text, char end = '\n');

} // namespace tool_test
