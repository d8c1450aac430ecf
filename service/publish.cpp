// SPDX-License-Identifier: LGPL-2.1-or-later
#include "publish.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "file_write.h"
#include "log.h"
#include "ownership.h"
#include "shared/device.h"
#include "shared/dir_entries.h"
#include "shared/param_name.h"
#include "shared/user_lookup.h"
#include "tree_removal.h"

namespace kestrovald {
namespace {

using kestroval::for_each_entry;
using kestroval::keep_first;
using kestroval::unique_fd;
using kestroval::user_entry;

// Empties a directory. 0, or the first negative errno.
int remove_all_in(int dir_fd) noexcept
{
    return for_each_entry(dir_fd, [&](const struct dirent &entry) { return remove_tree(dir_fd, entry.d_name); });
}

// Whether the open file holds exactly bytes.
bool holds(int fd, std::string_view bytes) noexcept
{
    char buffer[4096];
    std::size_t at = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return at == bytes.size();
        auto got = static_cast<std::size_t>(n);
        if (got > bytes.size() - at || std::memcmp(buffer, bytes.data() + at, got) != 0)
            return false;
        at += got;
    }
}

// Two folders of one file system can still be two mounts (a service manager
// gives each folder it makes writable a bind mount of its own), and rename
// fails between them as between file systems. 1 when a and b are on one
// mount, 0 when not, or a negative errno. Kernels that cannot name the mount
// are judged by the file system alone.
int same_mount(int a, int b) noexcept
{
    struct statx sa, sb;
    if (::statx(a, "", AT_EMPTY_PATH, STATX_MNT_ID, &sa) != 0 ||
        ::statx(b, "", AT_EMPTY_PATH, STATX_MNT_ID, &sb) != 0)
        return -errno;
    if (sa.stx_dev_major != sb.stx_dev_major || sa.stx_dev_minor != sb.stx_dev_minor)
        return 0;
    if ((sa.stx_mask & sb.stx_mask & STATX_MNT_ID) != 0 && sa.stx_mnt_id != sb.stx_mnt_id)
        return 0;
    return 1;
}

// Where a key file's ACL was refused: the file system by name, as far as
// it is one a run-time directory lives on.
void log_no_acls(int dir) noexcept
{
    struct fs_name {
        unsigned long magic;
        const char *name;
    };
    // linux/magic.h, and UBIFS's own header.
    // clang-format off
    constexpr fs_name names[] = {
        {0x01021994, "tmpfs"},
        {0x858458f6, "ramfs"},
        {0xef53, "ext2, ext3 or ext4"},
        {0x24051905, "ubifs"},
        {0x794c7630, "overlayfs"},
    };
    // clang-format on
    char unknown[48] = "a file system it cannot name";
    const char *name = unknown;
    struct statfs st;
    if (::fstatfs(dir, &st) == 0) {
        auto magic = static_cast<unsigned long>(st.f_type);
        std::snprintf(unknown, sizeof unknown, "a file system of type 0x%lx", magic);
        for (const fs_name &known : names)
            if (known.magic == magic)
                name = known.name;
    }
    log_line(SD_WARNING,
             "%s is on %s, which takes no ACLs: key files there stay their users' to change (each is its user's, "
             "mode 0400)",
             kestroval::run_dir, name);
}

} // namespace

int owner_of(const char *name, const service_schema &schema, bool acls, file_owner &out) noexcept
{
    if (!kestroval::is_key_file_name(name)) {
        gid_t gid;
        out = schema.reader_gid(name, &gid) ? file_owner{0, gid, 0640} : file_owner{0, 0, 0644};
        return 0;
    }
    // Resolved at every publish: a user created or renumbered later gets
    // the file then. Only a database that says there is no such user makes
    // it root's alone: one that cannot answer would leave the user unable
    // to read the key.
    user_entry user;
    int r = kestroval::user_by_login(kestroval::key_file_login(name).data(), user);
    if (r < 0)
        return r;
    if (r == 0)
        out = file_owner{0, 0, 0400};
    else if (acls)
        out = file_owner{0, 0, 0440, user.pw.pw_uid};
    else
        out = file_owner{user.pw.pw_uid, user.pw.pw_gid, 0400};
    return 0;
}

int run_dir_publisher::owner_for(const char *name, file_owner &out) const noexcept
{
    return owner_of(name, schema_, acls_, out);
}

int run_dir_publisher::lock(const char **failed) noexcept
{
    *failed = kestroval::run_dir;
    int r = open_dir_to_lock(AT_FDCWD, kestroval::run_dir, kestroval::run_dir, 0755, run_, &made_);
    if (r < 0)
        return r;
    // The folder's own descriptor carries the lock: a lock file would be
    // listed as a parameter.
    if (::flock(run_.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? -EBUSY : -errno;
    return 0;
}

int run_dir_publisher::take_over(const char **failed) noexcept
{
    *failed = kestroval::run_dir;
    int r = own_dir(run_.get(), kestroval::run_dir, 0755, made_);
    if (r < 0)
        return r;
    // A key file waits here, already with its owner, mode and ACL, for its
    // rename: only root may look in.
    *failed = staging_dir;
    r = open_owned_dir(run_.get(), staging_name, staging_dir, 0700, staging_);
    if (r < 0)
        return r;
    // A rename between two mounts fails: find that out now, not at the
    // first request.
    r = same_mount(run_.get(), staging_.get());
    if (r < 0)
        return r;
    if (r == 0)
        return -EXDEV;
    // What a crash left staged is no one's.
    return remove_all_in(staging_.get());
}

int run_dir_publisher::write_file(const param &p, const file_owner &owner) noexcept
{
    // Staged under its own name: no one else stages here.
    const char *name = p.name.c_str();
    auto stage = [&](const file_owner &as) {
        reader_acl acl(as.reader);
        file_attributes attributes{as.mode, as.uid, as.gid, as.reader != no_reader ? acl.bytes() : std::string_view()};
        return replace_file(staging_.get(), name, run_.get(), name, p.value.view(), attributes, durability::atomic)
            .error;
    };
    file_owner as = owner;
    int r = stage(as);
    if (r == -EOPNOTSUPP && as.reader != no_reader) {
        acls_ = false;
        log_no_acls(run_.get());
        r = owner_for(name, as);
        if (r == 0)
            r = stage(as);
    }
    if (r < 0)
        return r;
    r = note_changed(name);
    keep_first(r, record(name, as, p.value.size()));
    return r;
}

int run_dir_publisher::note_changed(const char *name) noexcept
{
    changes_.removed.erase(name);
    return changes_.changed.set(name, "");
}

int run_dir_publisher::note_removed(const char *name) noexcept
{
    // What is no parameter's name is no parameter's removal.
    if (!kestroval::param_name_is_valid(name))
        return 0;
    changes_.changed.erase(name);
    return changes_.removed.set(name, "");
}

published_names run_dir_publisher::take_changes() noexcept
{
    published_names taken;
    taken.changed.swap(changes_.changed);
    taken.removed.swap(changes_.removed);
    return taken;
}

bool run_dir_publisher::published_as(const param &p, const file_owner &owner, bool compare_bytes,
                                     struct stat &st) noexcept
{
    if (::fstatat(run_.get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != owner.uid || st.st_gid != owner.gid ||
        (st.st_mode & 07777) != owner.mode || static_cast<std::size_t>(st.st_size) != p.value.size() ||
        acl_as_meant(p.name.c_str(), owner.reader) != 1)
        return false;
    if (!compare_bytes)
        return true;
    // A key file of another user may be unreadable here, and a file leased
    // by another process is not waited for (the open fails with
    // EWOULDBLOCK): either is written anew.
    unique_fd fd(::openat(run_.get(), p.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return fd && holds(fd.get(), p.value.view());
}

int run_dir_publisher::remove_stale(const param_set &state) noexcept
{
    int dir_fd = run_.get();
    return for_each_entry(dir_fd, [&](const struct dirent &entry) {
        // A parameter's name held by something else than a file goes too:
        // its file is written in its place.
        if (std::strcmp(entry.d_name, staging_name) == 0)
            return 0;
        bool file = entry.d_type == DT_REG || entry.d_type == DT_UNKNOWN;
        bool stale = state.find(entry.d_name) == nullptr;
        if (file && !stale)
            return 0;
        int r = remove_tree(dir_fd, entry.d_name);
        records_.erase(entry.d_name);
        // A parameter's name held by something else is written again, and
        // so changed, not removed.
        return r < 0 || !stale ? r : note_removed(entry.d_name);
    });
}

int run_dir_publisher::sync(const param_set &state) noexcept
{
    int first = remove_stale(state);
    for (const param &p : state) {
        file_owner owner;
        int r = owner_for(p.name.c_str(), owner);
        struct stat st;
        // Found right, the file is taken as published: as it was before
        // its bytes were read, so that a change since does not match.
        if (r == 0 && published_as(p, owner, true, st))
            r = record(p.name.c_str(), st, owner.reader);
        else if (r == 0)
            r = write_file(p, owner);
        keep_first(first, r);
    }
    return first;
}

int run_dir_publisher::update(const param_set &before, const param_set &after) noexcept
{
    int first = 0;
    for (const param &p : after) {
        const param *old = before.find(p.name.view());
        file_owner owner;
        int r = owner_for(p.name.c_str(), owner);
        bool changed = old == nullptr || old->value.view() != p.value.view();
        // A key file's user may have come into being, or have another uid,
        // since it was written.
        struct stat st;
        if (r == 0 && (changed || (kestroval::is_key_file_name(p.name.view()) && !published_as(p, owner, false, st))))
            r = write_file(p, owner);
        keep_first(first, r);
    }
    for (const param &p : before) {
        if (after.find(p.name.view()) != nullptr)
            continue;
        records_.erase(p.name.view());
        if (::unlinkat(run_.get(), p.name.c_str(), 0) == 0)
            keep_first(first, note_removed(p.name.c_str()));
        else if (errno != ENOENT)
            keep_first(first, -errno);
    }
    return first;
}

} // namespace kestrovald
