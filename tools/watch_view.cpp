// SPDX-License-Identifier: LGPL-2.1-or-later
#include "watch_view.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "name_operands.h"
#include "shared/device.h"
#include "shared/dir_entries.h"
#include "shared/unique_fd.h"

namespace tool {
namespace {

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

watch_view::version version_of(const struct stat &st)
{
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

enum class found : char { file, nothing, other };

// Looks at a parameter file as a reader opens it (following a symbolic
// link): a regular file, with `out` set; nothing there; or something else.
// 0, or the negative errno of a look that failed.
int look_at(int dir_fd, const char *name, found &what, watch_view::version &out)
{
    struct stat st;
    if (::fstatat(dir_fd, name, &st, 0) != 0) {
        what = found::nothing;
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : -errno;
    }
    what = S_ISREG(st.st_mode) ? found::file : found::other;
    if (what == found::file)
        out = version_of(st);
    return 0;
}

constexpr const char changed_word[] = "changed";
constexpr const char removed_word[] = "removed";

} // namespace

bool watch_view::version::operator==(const version &other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size &&
           same_time(modified, other.modified) && same_time(changed, other.changed);
}

watch_view::entry *watch_view::entry_list::find(const char *name) const noexcept
{
    for (entry *e = begin(); e != end(); e++)
        if (std::strcmp(e->name, name) == 0)
            return e;
    return nullptr;
}

watch_view::entry *watch_view::entry_list::add(const char *name) noexcept
{
    if (items_.reserve(items_.size() + 1) < 0)
        return nullptr;
    entry *e = items_.end();
    items_.fill(1);
    *e = {};
    std::snprintf(e->name, sizeof e->name, "%s", name);
    return e;
}

int watch_view::read_directory(entry_list &out) const noexcept
{
    kestroval::unique_fd dir(::open(kestroval::run_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // No directory: no files.
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR ? 0 : -errno;
    // After a failure the pass goes on, but what it read is not used.
    return kestroval::for_each_entry(dir.get(), [&](const struct dirent &d) {
        if (!kestroval::param_name_is_valid(d.d_name) || !is_selected(d.d_name, selection_.count, selection_.names))
            return 0;
        version seen;
        found what;
        if (int r = look_at(dir.get(), d.d_name, what, seen); r < 0)
            return r;
        if (what != found::file)
            return 0;
        entry *e = out.add(d.d_name);
        if (e == nullptr)
            return -ENOMEM;
        e->seen = seen;
        return 0;
    });
}

int watch_view::load() noexcept
{
    return read_directory(entries_);
}

int watch_view::put_in_place(const char *name, record_output &out) noexcept
{
    if (!is_selected(name, selection_.count, selection_.names))
        return 0;
    char path[sizeof kestroval::run_dir + 1 + kestroval::max_name_length];
    std::snprintf(path, sizeof path, "%s/%s", kestroval::run_dir, name);
    version now{};
    found what;
    bool looked = look_at(AT_FDCWD, path, what, now) == 0;
    // Something that is no parameter file took the name: a file there
    // before is gone.
    if (looked && what == found::other) {
        remove(name, out);
        return 0;
    }
    entry *e = entries_.find(name);
    bool known_now = looked && what == found::file;
    if (e != nullptr && e->from_rescan && !e->unknown && known_now && e->seen == now) {
        // The rescan reported this very version.
        e->from_rescan = false;
        return 0;
    }
    if (e == nullptr && (e = entries_.add(name)) == nullptr)
        return -ENOMEM;
    // Gone again already (its removal is on its way), or not to be looked
    // at: put in place all the same, and reported.
    e->unknown = !known_now;
    e->seen = now;
    e->from_rescan = false;
    out.add(changed_word, name);
    return 0;
}

void watch_view::remove(const char *name, record_output &out) noexcept
{
    entry *e = entries_.find(name);
    if (e == nullptr)
        return;
    entries_.erase(e);
    out.add(removed_word, name);
}

int watch_view::rescan(record_output &out) noexcept
{
    entry_list now;
    if (int r = read_directory(now); r < 0)
        return r;
    for (const entry *old = entries_.begin(); old != entries_.end(); old++)
        if (now.find(old->name) == nullptr)
            out.add(removed_word, old->name);
    for (entry *e = now.begin(); e != now.end(); e++) {
        const entry *old = entries_.find(e->name);
        if (old != nullptr && !old->unknown && old->seen == e->seen) {
            e->from_rescan = old->from_rescan;
            continue;
        }
        e->from_rescan = true;
        out.add(changed_word, e->name);
    }
    entries_.swap(now);
    return 0;
}

} // namespace tool
