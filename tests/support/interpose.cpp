// Built without _FILE_OFFSET_BITS=64 so that open and open64 are declared as
// the two symbols they are, and both can be defined here.
#include "support/interpose.h"

#include <cstdarg>
#include <utility>

#include <cerrno>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

namespace interpose {
namespace {

std::function<void(const char *, int)> open_hook;
std::function<int(const char *)> readdir_hook;

using open_fn = int (*)(const char *, int, ...);

int forward_open(const char *symbol, const char *path, int flags, mode_t mode)
{
    if (open_hook)
        open_hook(path, flags);
    auto real = reinterpret_cast<open_fn>(::dlsym(RTLD_NEXT, symbol));
    return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Entry>
Entry *forward_readdir(const char *symbol, DIR *dir)
{
    auto real = reinterpret_cast<Entry *(*)(DIR *)>(::dlsym(RTLD_NEXT, symbol));
    Entry *entry = real(dir);
    if (!readdir_hook)
        return entry;
    int saved = errno;
    if (int error = readdir_hook(entry != nullptr ? entry->d_name : nullptr)) {
        errno = error;
        return nullptr;
    }
    errno = saved;
    return entry;
}

} // namespace

void on_readdir(std::function<int(const char *)> hook)
{
    readdir_hook = std::move(hook);
}

void on_open(std::function<void(const char *, int)> hook)
{
    open_hook = std::move(hook);
}

} // namespace interpose

extern "C" int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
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

extern "C" struct dirent *readdir(DIR *dir)
{
    return interpose::forward_readdir<struct dirent>("readdir", dir);
}

extern "C" struct dirent64 *readdir64(DIR *dir)
{
    return interpose::forward_readdir<struct dirent64>("readdir64", dir);
}
