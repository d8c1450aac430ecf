// SPDX-License-Identifier: LGPL-2.1-or-later
// Helper processes of a test (the bus daemon, the stand-in service): they
// end with the test, whatever becomes of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sandbox {

// The words of `command` (ended by a null), then `args`: a program's
// command line, an emulator in front of it in a cross build.
std::vector<std::string> command_line(const char *const *command, const std::vector<std::string> &args);

// Called first in a forked helper: it is killed when the test process ends,
// even by a crash or a signal.
void end_with_parent();

// Kills the helper and waits for it.
void end_child(pid_t pid);

// Waits until the process is stopped: SIGSTOP takes effect when it next
// runs. False after a minute.
bool await_stop(pid_t pid);

// Everything in the file open at fd, read from its start (a helper's
// output in a memfd, say). The descriptor stays open.
std::string read_from_start(int fd);

} // namespace sandbox

namespace sandbox {

// What a program run by run_captured did.
struct captured {
    int status = -1; // the exit status, or -1 when it did not exit normally
    int signal = 0;  // the signal that ended it, if one did
    std::string out;
    std::string err;
    std::string failure; // why it could not be run, or empty
};

// Forks a child that calls exec(out_fd, err_fd), which ends it (by exec or
// _Exit), waits for it and returns what it wrote to the two descriptors.
captured run_captured(const std::function<void(int out_fd, int err_fd)> &exec);

} // namespace sandbox
