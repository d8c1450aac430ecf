// SPDX-License-Identifier: LGPL-2.1-or-later
// Going through the entries of a directory the caller holds open: the
// service's folders, the tool's run-time directory.
#pragma once

#include <cerrno>
#include <cstring>

#include <dirent.h>

#include "shared/unique_dir.h"

namespace kestroval {

// Keeps the first error of a pass that goes on after it.
inline void keep_first(int &first, int r) noexcept
{
    if (r < 0 && first == 0)
        first = r;
}

// A stream over a directory descriptor that stays the caller's. 0, or a
// negative errno.
int open_stream(int dir_fd, unique_dir &out) noexcept;

// Calls fn(entry) for every entry of the directory but "." and "..", also
// after a failure. 0, or the first negative errno of fn or of the listing:
// a readdir that fails is an error, never the end of the directory.
template <typename Fn>
int for_each_entry(int dir_fd, Fn fn) noexcept
{
    unique_dir dir;
    int r = open_stream(dir_fd, dir);
    if (r < 0)
        return r;
    int first = 0;
    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(dir.get());
        if (entry == nullptr) {
            keep_first(first, -errno);
            return first;
        }
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            keep_first(first, fn(*entry));
    }
}

} // namespace kestroval
