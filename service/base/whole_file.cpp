// SPDX-License-Identifier: LGPL-2.1-or-later
#include "whole_file.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/unique_fd.h"

namespace kestrovald {

int read_whole_file(int dir, const char *name, file_kind *kind, byte_buffer &out, links how,
                    struct stat *status) noexcept
{
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (how == links::refused ? O_NOFOLLOW : 0);
    kestroval::unique_fd fd(::openat(dir, name, flags));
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
    // Room for one byte more than fstat saw, so a file that grew is noticed
    // and read on.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= SIZE_MAX)
        return -EFBIG;
    std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
    kestroval::malloc_ptr<unsigned char> data(static_cast<unsigned char *>(std::malloc(capacity)));
    if (!data)
        return -ENOMEM;
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            if (capacity > SIZE_MAX / 2)
                return -EFBIG;
            void *grown = std::realloc(data.get(), capacity * 2);
            if (!grown)
                return -ENOMEM;
            data.release();
            data.reset(static_cast<unsigned char *>(grown));
            capacity *= 2;
        }
        ssize_t got = ::read(fd.get(), data.get() + size, capacity - size);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    *kind = file_kind::regular;
    out.data = std::move(data);
    out.size = size;
    return 0;
}

} // namespace kestrovald
