// SPDX-License-Identifier: LGPL-2.1-or-later
// What a process watches with inotify, as /proc/PID/fdinfo shows it, and
// whether it is blocked reading it: a case knows that wait or watch is
// ready before it changes anything. Under an emulator or valgrind the
// process keeps its pid, and its descriptors and system calls are the
// kernel's own.
#pragma once

#include <sys/types.h>

#include "tools/tool_runner.h"

namespace tool_test {

// The inotify descriptor of process `pid` that watches the directory
// `path`, or -1.
int watching_fd(pid_t pid, const char *path);

// Waits until the tool has such a watch (true), or it has ended or
// run_deadline has passed (false, and the case fails).
bool await_watch(running_tool &tool, const char *path);

// The same, and then until the tool is blocked reading that descriptor
// (as /proc/PID/syscall shows): done with what it does first (wait's
// first look at its names, watch's first listing), it waits for events.
bool await_idle(running_tool &tool, const char *path);

} // namespace tool_test
