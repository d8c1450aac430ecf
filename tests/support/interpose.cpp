// SPDX-License-Identifier: LGPL-2.1-or-later
// Built without _FILE_OFFSET_BITS=64 so that open and open64 are declared as
// the two symbols they are, and both can be defined here.
#include "support/interpose.h"

#include <cstdarg>
#include <utility>

#include <cerrno>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace interpose {
namespace {

// Stands in front of the C library's open, fstat, readdir and poll families and lets a test watch
// or disturb the calls. Each wrapper runs its hook, if one is set, and forwards to the next
// definition of the same symbol. The open and poll hooks run before the real call, the fstat and
// readdir hooks after it. The hooks are plain globals without a lock, so set and clear them while
// no other thread makes these calls.
std::function<void(const char *, int)> open_hook;
std::function<int(const char *)> readdir_hook;
std::function<void(int)> fstat_hook;
std::function<void()> poll_hook;

// The C library's own definition, which the one here stands in front of.
template <typename Fn>
Fn next_definition(const char *symbol)
{
    // RTLD_NEXT looks past the object that holds this code; a plain lookup could find the wrapper
    // again and recurse without end.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, symbol));
}

using open_fn = int (*)(const char *, int, ...);

int forward_open(const char *symbol, const char *path, int flags, mode_t mode)
{
    if (open_hook)
        open_hook(path, flags);
    // The mode is handed on in every case; it is 0 when the flags ask for none, and open then
    // ignores it.
    return next_definition<open_fn>(symbol)(path, flags, mode);
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Entry>
Entry *forward_readdir(const char *symbol, DIR *dir)
{
    Entry *entry = next_definition<Entry *(*)(DIR *)>(symbol)(dir);
    if (!readdir_hook)
        return entry;
    // readdir returns null both at the end and on an error, and errno alone tells them apart, so
    // an errno left by the hook would turn a normal end into a failure.
    int saved = errno;
    // The real call has already moved the directory on, so an entry replaced by an error is not
    // returned by the next call.
    if (int error = readdir_hook(entry != nullptr ? entry->d_name : nullptr)) {
        errno = error;
        return nullptr;
    }
    errno = saved;
    return entry;
}

template <typename Stat>
int forward_fstat(const char *symbol, int fd, Stat *st)
{
    int result = next_definition<int (*)(int, Stat *)>(symbol)(fd, st);
    // The result is filled in before the hook runs, so a change the hook makes to the file does
    // not show in st.
    if (result == 0 && fstat_hook) {
        int saved = errno;
        fstat_hook(fd);
        errno = saved;
    }
    return result;
}

void before_poll()
{
    if (poll_hook)
        poll_hook();
}

} // namespace

void on_fstat(std::function<void(int)> hook)
{
    fstat_hook = std::move(hook);
}

void on_readdir(std::function<int(const char *)> hook)
{
    readdir_hook = std::move(hook);
}

void on_open(std::function<void(const char *, int)> hook)
{
    open_hook = std::move(hook);
}

void on_poll(std::function<void()> hook)
{
    poll_hook = std::move(hook);
}

} // namespace interpose

extern "C" int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    // Taken out here because a variadic tail cannot be passed on as it is to another function.
    mode_t mode = interpose::mode_argument(flags, args);
    va_end(args);
    return interpose::forward_open("open", path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = interpose::mode_argument(flags, args);
    va_end(args);
    return interpose::forward_open("open64", path, flags, mode);
}

extern "C" int fstat(int fd, struct stat *st)
{
    return interpose::forward_fstat("fstat", fd, st);
}

extern "C" int fstat64(int fd, struct stat64 *st)
{
    return interpose::forward_fstat("fstat64", fd, st);
}

extern "C" struct dirent *readdir(DIR *dir)
{
    return interpose::forward_readdir<struct dirent>("readdir", dir);
}

extern "C" struct dirent64 *readdir64(DIR *dir)
{
    return interpose::forward_readdir<struct dirent64>("readdir64", dir);
}

extern "C" int poll(struct pollfd *fds, nfds_t nfds, int timeout)
{
    interpose::before_poll();
    using poll_fn = int (*)(struct pollfd *, nfds_t, int);
    // The timeout starts after the hook, so time spent in the hook does not shorten the wait.
    return interpose::next_definition<poll_fn>("poll")(fds, nfds, timeout);
}

extern "C" int ppoll(struct pollfd *fds, nfds_t nfds, const struct timespec *timeout,
                     const sigset_t *sigmask)
{
    interpose::before_poll();
    using ppoll_fn = int (*)(struct pollfd *, nfds_t, const struct timespec *, const sigset_t *);
    return interpose::next_definition<ppoll_fn>("ppoll")(fds, nfds, timeout, sigmask);
}
