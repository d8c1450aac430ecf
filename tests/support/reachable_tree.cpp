// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/reachable_tree.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/unique_dir.h"
#include "shared/unique_fd.h"

namespace sandbox {
namespace {

std::string failed(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// Puts a tmpfs that others may search in place of dir, holding a bind of
// every entry dir held (a copy of each symbolic link), so that every path
// below dir leads where it led before.
std::string open_folder(const std::string &dir)
{
    kestroval::unique_fd original(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!original || ::fstat(original.get(), &st) != 0)
        return failed(dir);
    // The listing is read before the tmpfs hides it; the descriptor keeps
    // reaching the folder below.
    kestroval::unique_dir entries(::fdopendir(::dup(original.get())));
    if (!entries)
        return failed(dir);
    char options[64];
    std::snprintf(options, sizeof options, "mode=%o,uid=%u,gid=%u",
                  static_cast<unsigned>((st.st_mode & 07777) | S_IXGRP | S_IXOTH),
                  static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid));
    if (::mount("kestroval-reachable", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) != 0)
        return failed("a tmpfs over " + dir);
    std::string below = "/proc/self/fd/" + std::to_string(original.get()) + "/";
    errno = 0;
    while (dirent *entry = ::readdir(entries.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string target = dir + "/" + name;
        struct stat item;
        if (::fstatat(original.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
            return failed(target);
        if (S_ISLNK(item.st_mode)) {
            char link[PATH_MAX];
            ssize_t size = ::readlinkat(original.get(), name.c_str(), link, sizeof link - 1);
            if (size < 0)
                return failed(target);
            link[size] = '\0';
            if (::symlink(link, target.c_str()) != 0)
                return failed(target);
            errno = 0;
            continue;
        }
        // A bind needs a mount point of the same kind.
        bool made = S_ISDIR(item.st_mode)
                        ? ::mkdir(target.c_str(), 0700) == 0
                        : kestroval::unique_fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))
                              .get() >= 0;
        if (!made || ::mount((below + name).c_str(), target.c_str(), "none", MS_BIND | MS_REC, nullptr) != 0)
            return failed("a bind over " + target);
        errno = 0;
    }
    return errno == 0 ? std::string() : failed(dir);
}

} // namespace

std::string open_to_other_users(const char *path)
{
    char real[PATH_MAX];
    if (::realpath(path, real) == nullptr)
        return failed(path);
    std::string prefix;
    for (const char *part = real; *part != '\0';) {
        const char *end = std::strchr(part + 1, '/');
        std::size_t size = end != nullptr ? end - real : std::strlen(real);
        prefix.assign(real, size);
        part = real + size;
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0)
            return failed(prefix);
        if (S_ISDIR(st.st_mode) && (st.st_mode & S_IXOTH) == 0) {
            std::string error = open_folder(prefix);
            if (!error.empty())
                return error;
        }
    }
    return {};
}

} // namespace sandbox
