// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/read_to_end.h"

#include <cerrno>

#include <unistd.h>

namespace kestroval {

int read_to_end(int fd, std::size_t expected, std::size_t bound, growing_array<unsigned char> &out) noexcept
{
    out.clear();
    if (int r = out.reserve(expected < bound ? expected : bound); r < 0)
        return r;
    for (;;) {
        // Grown before each read, so the read that finds the end leaves
        // room after the bytes.
        if (out.room() == 0) {
            if (int r = out.reserve(out.size() + 1); r < 0)
                return r;
        }
        // One byte past the bound tells a longer file from one of exactly
        // that size.
        std::size_t want = out.room();
        std::size_t allowed = bound - out.size();
        if (allowed < want)
            want = allowed + 1;
        ssize_t got = ::read(fd, out.end(), want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (got == 0)
            return 0;
        out.fill(static_cast<std::size_t>(got));
        if (out.size() > bound)
            return -EFBIG;
    }
}

} // namespace kestroval
