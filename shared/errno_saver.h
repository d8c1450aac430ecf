// SPDX-License-Identifier: LGPL-2.1-or-later
// Keeps the thread's error number across calls that may change it as a side
// effect (close, closedir, a conversion's ERANGE), so the number a caller sees
// is the one the library chose.
#pragma once

#include <cerrno>

namespace kestroval {

class errno_saver {
public:
    errno_saver() noexcept : saved_(errno) {}
    ~errno_saver() { errno = saved_; }
    errno_saver(const errno_saver &) = delete;
    errno_saver &operator=(const errno_saver &) = delete;

private:
    int saved_;
};

} // namespace kestroval
