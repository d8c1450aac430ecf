// SPDX-License-Identifier: LGPL-2.1-or-later
#include "read/param_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "read/key_file.h"
#include "shared/device.h"
#include "shared/malloc_ptr.h"
#include "shared/unique_fd.h"

namespace kestroval {
namespace {

// The directory and "/" take 18 bytes, the terminating zero one: a file
// name of up to 76 bytes fits, which holds every name the name rule lets
// through (62 bytes at most) and each key file the library reads.
constexpr std::size_t path_buffer_size = 95;

// Null, with errno set, when the key parameter's file cannot be chosen.
const char *file_name_for(const char *name) noexcept
{
    return std::strcmp(name, key_param) == 0 ? key_file_for_caller() : name;
}

} // namespace

char *param_file_read(const char *name) noexcept
{
    const char *file_name = file_name_for(name);
    if (file_name == nullptr)
        return nullptr;
    return param_file_read_as_is(file_name);
}

char *param_file_read_as_is(const char *file_name) noexcept
{
    char path[path_buffer_size];
    int len = std::snprintf(path, sizeof path, "%s/%s", run_dir, file_name);
    // Only names from a directory listing can be this long; a truncated path
    // could name another file, so refuse it.
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof path) {
        errno = EINVAL;
        return nullptr;
    }

    // Close-on-exec: another thread of the caller may fork and exec meanwhile.
    // Non-blocking: opening a FIFO would otherwise wait for a writer that
    // may never come.
    unique_fd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno != ENOENT && errno != EACCES)
            errno = EIO;
        return nullptr;
    }

    // Only a regular file holds a value: a FIFO, a device or a directory
    // is not read at all, so no read can wait on it.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EIO;
        return nullptr;
    }
    // size + 1 must fit size_t: on a 32-bit device a 4 GiB file would
    // otherwise wrap to a zero-byte buffer that the read overruns.
    if (static_cast<std::uintmax_t>(st.st_size) >= SIZE_MAX) {
        errno = ENOMEM;
        return nullptr;
    }
    auto size = static_cast<std::size_t>(st.st_size);

    malloc_ptr<char> value(static_cast<char *>(std::malloc(size + 1)));
    if (!value) {
        errno = ENOMEM;
        return nullptr;
    }
    // One read, of one byte more than the size into the buffer that has
    // room for it: a file that shrank gives fewer bytes, one that grew since
    // the size query gives that extra byte, and neither is taken for the
    // value.
    ssize_t got = ::read(fd.get(), value.get(), size + 1);
    if (got < 0 || static_cast<std::size_t>(got) != size) {
        errno = EIO;
        return nullptr;
    }
    value.get()[size] = '\0';
    return value.release();
}

} // namespace kestroval
