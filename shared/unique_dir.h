// SPDX-License-Identifier: LGPL-2.1-or-later
// Owner of a directory stream: closed on every path, without disturbing the
// error number the code around it has set.
#pragma once

#include <dirent.h>

#include <memory>

#include "shared/errno_saver.h"

namespace kestroval {

struct closedir_deleter {
    void operator()(DIR *dir) const noexcept
    {
        errno_saver keep;
        ::closedir(dir);
    }
};

using unique_dir = std::unique_ptr<DIR, closedir_deleter>;

} // namespace kestroval
