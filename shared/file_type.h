// SPDX-License-Identifier: LGPL-2.1-or-later
// The kind of a file as a message names it: where a regular file was
// expected, saying what stands there instead.
#pragma once

#include <sys/stat.h>

namespace kestroval {

// "a regular file", "a folder", "a symbolic link", "a FIFO"... from a
// status's st_mode.
constexpr const char *file_type_text(mode_t mode) noexcept
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFLNK:
        return "a symbolic link";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    default:
        return "a file of an unknown type";
    }
}

} // namespace kestroval
