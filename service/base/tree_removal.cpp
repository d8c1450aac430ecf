// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tree_removal.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/dir_entries.h"
#include "shared/growing_array.h"
#include "shared/unique_fd.h"

namespace kestrovald {
namespace {

using kestroval::unique_fd;

struct folder_id {
    dev_t dev;
    ino_t ino;
    bool operator==(const folder_id &) const = default;
};

int id_of(int fd, folder_id &out) noexcept
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -errno;
    out = {st.st_dev, st.st_ino};
    return 0;
}

unique_fd open_folder(int dir, const char *name) noexcept
{
    return unique_fd(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// One pass over the folder: every file and link unlinked, every empty folder
// removed, and the first folder that is not empty opened into next (the
// others wait for a later pass). 0, or the first negative errno.
int empty_what_can_be(int folder, unique_fd &next) noexcept
{
    return kestroval::for_each_entry(folder, [&](const struct dirent &entry) {
        const char *name = entry.d_name;
        if (entry.d_type != DT_DIR) {
            if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
                return 0;
            if (errno != EISDIR)
                return -errno;
        }
        if (::unlinkat(folder, name, AT_REMOVEDIR) == 0 || errno == ENOENT)
            return 0;
        if (errno != ENOTEMPTY && errno != EEXIST)
            return -errno;
        if (next)
            return 0;
        next = open_folder(folder, name);
        return next ? 0 : -errno;
    });
}

} // namespace

int remove_tree(int dir, const char *name) noexcept
{
    if (::unlinkat(dir, name, 0) == 0 || errno == ENOENT)
        return 0;
    if (errno != EISDIR)
        return -errno;
    unique_fd current = open_folder(dir, name);
    if (!current)
        return errno == ENOENT ? 0 : -errno;
    // The folders above the current one, from the tree's top down: what
    // ".." must lead back to.
    kestroval::growing_array<folder_id> above;
    for (;;) {
        unique_fd next;
        if (int r = empty_what_can_be(current.get(), next); r < 0)
            return r;
        if (next) {
            folder_id id{};
            int r = id_of(current.get(), id);
            if (r == 0)
                r = above.push(id);
            if (r < 0)
                return r;
            current = std::move(next);
            continue;
        }
        // Empty now: the folder above removes it in its next pass.
        if (above.size() == 0)
            break;
        unique_fd up = open_folder(current.get(), "..");
        folder_id id{};
        if (!up)
            return -errno;
        if (int r = id_of(up.get(), id); r < 0)
            return r;
        if (!(id == *(above.end() - 1)))
            return -ESTALE;
        above.erase_unordered(above.end() - 1);
        current = std::move(up);
    }
    return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : -errno;
}

} // namespace kestrovald
