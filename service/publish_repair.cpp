// SPDX-License-Identifier: LGPL-2.1-or-later
// What keeps the run-time directory what the publisher made it, when others
// change it: the directory made again when it is gone.
#include "publish.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "shared/device.h"

namespace kestrovald {

int run_dir_publisher::gone() const noexcept
{
    struct stat held, at_path;
    if (!run_)
        return 1;
    if (::fstat(run_.get(), &held) != 0)
        return -errno;
    if (held.st_nlink == 0)
        return 1;
    // Moved away, the folder keeps its links: the path tells.
    if (::fstatat(AT_FDCWD, kestroval::run_dir, &at_path, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 1 : -errno;
    return held.st_dev != at_path.st_dev || held.st_ino != at_path.st_ino ? 1 : 0;
}

int run_dir_publisher::reopen(const char **failed) noexcept
{
    staging_.reset();
    run_.reset();
    int r = lock(failed);
    return r < 0 ? r : take_over(failed);
}

} // namespace kestrovald
