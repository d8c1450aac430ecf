// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs programs from a case as a user at the device's shell would: the
// tool itself, built for the target, or a host program such as /bin/sh.
#pragma once

#include <string>
#include <vector>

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
// permissions apply to it as to any other user, or it is `as` when given
// (&sandbox::root: root with its capabilities).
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

} // namespace tool_test
