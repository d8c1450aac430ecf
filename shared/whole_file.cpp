// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/whole_file.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/read_to_end.h"
#include "shared/unique_fd.h"

namespace kestroval {

int read_whole_file(int dir, const char *name, std::size_t bound, file_kind *kind, growing_array<unsigned char> &out,
                    links how, struct stat *status) noexcept
{
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (how == links::refused ? O_NOFOLLOW : 0);
    unique_fd fd(::openat(dir, name, flags));
    if (!fd) {
        if (errno == ENOENT) {
            *kind = file_kind::absent;
            return 0;
        }
        // A symbolic link, or a socket, at the name.
        if (errno == ELOOP || errno == ENXIO) {
            *kind = file_kind::other;
            return 0;
        }
        return -errno;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) < 0)
        return -errno;
    if (status != nullptr)
        *status = st;
    if (!S_ISREG(st.st_mode)) {
        *kind = file_kind::other;
        return 0;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= SIZE_MAX ||
        static_cast<unsigned long long>(st.st_size) > bound)
        return -EFBIG;
    // Room for one byte more than fstat saw, so a file that grew is noticed
    // and read on.
    if (int r = read_to_end(fd.get(), static_cast<std::size_t>(st.st_size) + 1, bound, out); r < 0)
        return r;
    *kind = file_kind::regular;
    return 0;
}

} // namespace kestroval
