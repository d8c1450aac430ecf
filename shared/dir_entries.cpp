// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/dir_entries.h"

#include <fcntl.h>

#include "shared/unique_fd.h"

namespace kestroval {

int open_stream(int dir_fd, unique_dir &out) noexcept
{
    unique_fd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return -errno;
    out.reset(::fdopendir(fd.get()));
    if (!out)
        return -errno;
    // The stream owns the descriptor now.
    fd.release();
    return 0;
}

} // namespace kestroval
