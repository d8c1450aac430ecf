// SPDX-License-Identifier: LGPL-2.1-or-later
// Standard output: values and nothing else. Writes are buffered; finish()
// tells whether everything reached its destination.
#pragma once

#include <cstddef>

namespace tool {

void put(const char *bytes, std::size_t size);
void put(const char *text);
void put(char byte);

// Flushes standard output. Returns `status`, or exit_failed after reporting
// a failed write (a full disk, a closed descriptor).
int finish(int status);

} // namespace tool
