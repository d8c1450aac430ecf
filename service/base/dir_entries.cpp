// SPDX-License-Identifier: LGPL-2.1-or-later
#include "dir_entries.h"

#include <fcntl.h>

#include "shared/unique_fd.h"

namespace kestrovald {

int open_stream(int dir_fd, kestroval::unique_dir &out) noexcept
{
    kestroval::unique_fd fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return -errno;
    out.reset(::fdopendir(fd.get()));
    if (!out)
        return -errno;
    // The stream owns the descriptor now.
    fd.release();
    return 0;
}

} // namespace kestrovald
