// SPDX-License-Identifier: LGPL-2.1-or-later
// The wrapped calls. The library's objects are linked with --wrap=SYMBOL,
// so their calls of SYMBOL arrive at __wrap_SYMBOL here and the real one is
// __real_SYMBOL; nothing else in the process is affected. This file must
// not allocate: its own calls would be wrapped too.
#include "fault/fault_points.h"

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <systemd/sd-bus.h>

namespace fault {
namespace {

long armed = 0;
long count = 0;
bool failed = false;
point failed_point = point::malloc;

constexpr const char *names[] = {"malloc", "calloc", "strdup", "open", "fstat", "read",
                                 "close", "opendir", "readdir", "closedir", "user lookup",
                                 "bus library load", "bus library symbol", "bus open", "bus new call", "bus open container", "bus append",
                                 "bus close container", "bus call"};
static_assert(sizeof names / sizeof names[0] == static_cast<int>(point::count_));

// True when this use of p is the one to fail.
bool hit(point p)
{
    if (++count != armed)
        return false;
    failed = true;
    failed_point = p;
    return true;
}

} // namespace

const char *name(point p)
{
    return names[static_cast<int>(p)];
}

bool lasts(point p)
{
    return p == point::bus_load || p == point::bus_resolve;
}

void arm(long nth)
{
    armed = nth;
    count = 0;
    failed = false;
}

long reached()
{
    return count;
}

bool injected(point *which)
{
    if (failed)
        *which = failed_point;
    return failed;
}

} // namespace fault

using fault::hit;
using fault::point;

extern "C" {

void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
char *__real_strdup(const char *text);
int __real_open64(const char *path, int flags, ...);
int __real_fstat64(int fd, struct stat64 *st);
ssize_t __real_read(int fd, void *buffer, size_t size);
int __real_close(int fd);
DIR *__real_opendir(const char *path);
struct dirent64 *__real_readdir64(DIR *dir);
int __real_closedir(DIR *dir);
int __real_getpwuid_r(uid_t uid, struct passwd *entry, char *buffer, size_t size,
                      struct passwd **found);

void *__wrap_malloc(size_t size)
{
    if (hit(point::malloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size)
{
    if (hit(point::calloc)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_calloc(count, size);
}

char *__wrap_strdup(const char *text)
{
    if (hit(point::strdup)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __real_strdup(text);
}

// The library opens read-only, so there is no mode argument to pass on.
int __wrap_open64(const char *path, int flags, ...)
{
    // A failure other than ENOENT or EACCES, which the library passes on.
    if (hit(point::open)) {
        errno = EMFILE;
        return -1;
    }
    return __real_open64(path, flags);
}

int __wrap_fstat64(int fd, struct stat64 *st)
{
    if (hit(point::fstat)) {
        errno = EOVERFLOW;
        return -1;
    }
    return __real_fstat64(fd, st);
}

ssize_t __wrap_read(int fd, void *buffer, size_t size)
{
    if (hit(point::read)) {
        errno = EINTR;
        return -1;
    }
    return __real_read(fd, buffer, size);
}

// Linux releases the descriptor even when close fails.
int __wrap_close(int fd)
{
    int result = __real_close(fd);
    if (hit(point::close)) {
        errno = EIO;
        return -1;
    }
    return result;
}

DIR *__wrap_opendir(const char *path)
{
    if (hit(point::opendir)) {
        errno = EMFILE;
        return nullptr;
    }
    return __real_opendir(path);
}

struct dirent64 *__wrap_readdir64(DIR *dir)
{
    if (hit(point::readdir)) {
        errno = EIO;
        return nullptr;
    }
    return __real_readdir64(dir);
}

int __wrap_closedir(DIR *dir)
{
    int result = __real_closedir(dir);
    if (hit(point::closedir)) {
        errno = EIO;
        return -1;
    }
    return result;
}

int __wrap_getpwuid_r(uid_t uid, struct passwd *entry, char *buffer, size_t size,
                      struct passwd **found)
{
    if (hit(point::user_lookup)) {
        *found = nullptr;
        return EIO;
    }
    return __real_getpwuid_r(uid, entry, buffer, size, found);
}

// sd-bus reports failures as negative error numbers; any of them must give
// ECOMM, whichever it is.
int __real_sd_bus_open_system(sd_bus **bus);
int __real_sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **message,
                                          const char *destination, const char *path,
                                          const char *interface, const char *member);
int __real_sd_bus_message_open_container(sd_bus_message *message, char type, const char *contents);
int __real_sd_bus_message_close_container(sd_bus_message *message);
int __real_sd_bus_call(sd_bus *bus, sd_bus_message *message, uint64_t usec, sd_bus_error *error,
                       sd_bus_message **reply);

int __wrap_sd_bus_open_system(sd_bus **bus)
{
    return hit(point::bus_open) ? -ENOMEM : __real_sd_bus_open_system(bus);
}

int __wrap_sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **message,
                                          const char *destination, const char *path,
                                          const char *interface, const char *member)
{
    if (hit(point::bus_new_call))
        return -ENOMEM;
    return __real_sd_bus_message_new_method_call(bus, message, destination, path, interface, member);
}

int __wrap_sd_bus_message_open_container(sd_bus_message *message, char type, const char *contents)
{
    if (hit(point::bus_open_container))
        return -ENOMEM;
    return __real_sd_bus_message_open_container(message, type, contents);
}

int __wrap_sd_bus_message_append(sd_bus_message *message, const char *types, ...)
{
    if (hit(point::bus_append))
        return -ENOMEM;
    va_list args;
    va_start(args, types);
    int result = sd_bus_message_appendv(message, types, args);
    va_end(args);
    return result;
}

int __wrap_sd_bus_message_close_container(sd_bus_message *message)
{
    if (hit(point::bus_close_container))
        return -ENOMEM;
    return __real_sd_bus_message_close_container(message);
}

// A call that fails on the library's side fills no error record.
int __wrap_sd_bus_call(sd_bus *bus, sd_bus_message *message, uint64_t usec, sd_bus_error *error,
                       sd_bus_message **reply)
{
    if (hit(point::bus_call))
        return -ETIMEDOUT;
    return __real_sd_bus_call(bus, message, usec, error, reply);
}

// The library loads libsystemd and resolves its functions: either can fail,
// and the functions that can fail are handed out as the wrappers above.
void *__real_dlopen(const char *file, int flags);
void *__real_dlsym(void *library, const char *symbol);

void *__wrap_dlopen(const char *file, int flags)
{
    return hit(point::bus_load) ? nullptr : __real_dlopen(file, flags);
}

void *__wrap_dlsym(void *library, const char *symbol)
{
    if (hit(point::bus_resolve))
        return nullptr;
    struct wrapper {
        const char *symbol;
        void *function;
    };
    const wrapper wrappers[] = {
        {"sd_bus_open_system", reinterpret_cast<void *>(__wrap_sd_bus_open_system)},
        {"sd_bus_message_new_method_call", reinterpret_cast<void *>(__wrap_sd_bus_message_new_method_call)},
        {"sd_bus_message_open_container", reinterpret_cast<void *>(__wrap_sd_bus_message_open_container)},
        {"sd_bus_message_append", reinterpret_cast<void *>(__wrap_sd_bus_message_append)},
        {"sd_bus_message_close_container", reinterpret_cast<void *>(__wrap_sd_bus_message_close_container)},
        {"sd_bus_call", reinterpret_cast<void *>(__wrap_sd_bus_call)},
    };
    // Still resolved for real, so that a missing symbol fails as it would.
    void *real = __real_dlsym(library, symbol);
    if (real != nullptr)
        for (const wrapper &w : wrappers)
            if (std::strcmp(w.symbol, symbol) == 0)
                return w.function;
    return real;
}

} // extern "C"
