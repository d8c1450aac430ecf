// Calls of the library to the C library, observed from the test program.
// The program's own definitions come first in symbol lookup, so the shipped
// object's calls reach them without any change to it.
#pragma once

#include <functional>

namespace interpose {

// Called with the path and flags of every open() in this process until
// cleared with nullptr.
void on_open(std::function<void(const char *path, int flags)> hook);

// Called before every poll() and ppoll() in this process, that is before
// every wait for a descriptor, until cleared with nullptr.
void on_poll(std::function<void()> hook);

} // namespace interpose
