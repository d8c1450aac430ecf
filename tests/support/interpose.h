// SPDX-License-Identifier: LGPL-2.1-or-later
// Calls of the library to the C library, observed from the test program.
// The program's own definitions come first in symbol lookup, so the shipped
// object's calls reach them without any change to it.
#pragma once

#include <functional>

namespace interpose {

// Called with the path and flags of every open() in this process until
// cleared with nullptr.
void on_open(std::function<void(const char *path, int flags)> hook);

// Called after every successful fstat() in this process with its
// descriptor, until cleared with nullptr: a file may change under its
// reader there.
void on_fstat(std::function<void(int fd)> hook);

// Called after every readdir() in this process with the entry's name (null
// at the end of the directory) until cleared with nullptr. Returning 0 hands
// the entry on; an error number makes readdir fail with it instead.
void on_readdir(std::function<int(const char *name)> hook);

// Called before every poll() and ppoll() in this process, that is before
// every wait for a descriptor, until cleared with nullptr.
void on_poll(std::function<void()> hook);

} // namespace interpose
