// SPDX-License-Identifier: LGPL-2.1-or-later
// What keeps the run-time directory what the publisher made it, when others
// change it: the directory made again when it is gone, and each file put
// back that is not what was published.
#include "publish.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "log.h"
#include "shared/device.h"
#include "shared/dir_entries.h"
#include "tree_removal.h"

namespace kestrovald {
namespace {

// What a rename into place left at a name. The change time moves with every
// change of the inode, its owner's chmod and a new ACL included, and no one
// but the kernel sets it; the inode tells a file put in its place. The
// user its ACL lets read it is read back too, so that an ACL that names
// another user never matches.
struct file_record {
    ino_t ino;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    off_t size;
    time_t ctime_sec;
    long ctime_nsec;
    uid_t reader;
    bool operator==(const file_record &) const = default;
};

file_record record_of(const struct stat &st, uid_t reader) noexcept
{
    return {st.st_ino, st.st_uid, st.st_gid, st.st_mode, st.st_size, st.st_ctim.tv_sec, st.st_ctim.tv_nsec, reader};
}

// A name as the log shows it: any bytes may stand in the directory.
struct shown_name {
    explicit shown_name(const char *name) noexcept { log_escape(name, text, sizeof text); }
    char text[4 * 256 + 1];
};

} // namespace

int run_dir_publisher::record(const char *name, const file_owner &owner, std::size_t size) noexcept
{
    records_.erase(name);
    struct stat st;
    if (::fstatat(run_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    // What stands there is taken only when it is the file meant: one
    // changed between the rename and this is not recorded, and so is put
    // back at its event.
    if (!S_ISREG(st.st_mode) || st.st_uid != owner.uid || st.st_gid != owner.gid ||
        (st.st_mode & 07777) != owner.mode || static_cast<std::size_t>(st.st_size) != size)
        return 0;
    int acl = acl_as_meant(name, owner.reader);
    return acl == 1 ? record(name, st, owner.reader) : acl;
}

int run_dir_publisher::acl_as_meant(const char *name, uid_t reader) const noexcept
{
    // Only a key file is given an ACL. Another file's can be changed by
    // root alone, and the change time tells it: its ACL is not read, which
    // costs a lookup through /proc for each file.
    return kestroval::is_key_file_name(name) ? has_reader_acl(run_.get(), name, reader) : 1;
}

int run_dir_publisher::record(const char *name, const struct stat &st, uid_t reader) noexcept
{
    file_record r = record_of(st, reader);
    return records_.set(name, std::string_view(reinterpret_cast<const char *>(&r), sizeof r));
}

bool run_dir_publisher::as_recorded(const char *name, const struct stat &st) const noexcept
{
    const param *found = records_.find(name);
    if (found == nullptr || found->value.size() != sizeof(file_record))
        return false;
    file_record r;
    std::memcpy(&r, found->value.c_str(), sizeof r);
    return r == record_of(st, r.reader) && acl_as_meant(name, r.reader) == 1;
}

int run_dir_publisher::repair(const param_set &state, const char *name, bool written) noexcept
{
    // The staging folder is the publisher's own, and only root may look in.
    if (std::strcmp(name, staging_name) == 0)
        return 0;
    struct stat st {};
    bool there = ::fstatat(run_.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR)
        there = true; // cannot be compared: whatever stands there goes
    const param *p = state.find(name);
    if (p == nullptr) {
        records_.erase(name);
        if (!there)
            return 0;
        if (int r = remove_tree(run_.get(), name); r < 0) {
            if (!repair_log_.admit(name))
                return r;
            return log_errno(SD_ERR, r, "cannot remove \"%s\" from %s: %m", shown_name(name).text, kestroval::run_dir);
        }
        if (repair_log_.admit(name))
            log_line(SD_WARNING, "\"%s\" in %s is no parameter of the store: removed", shown_name(name).text,
                     kestroval::run_dir);
        return note_removed(name) < 0 ? -ENOMEM : 1;
    }
    if (there && !written && as_recorded(name, st))
        return 0;
    file_owner owner;
    int r = owner_for(name, owner);
    // A folder is not replaced by a rename: it goes first. A link or a file
    // is replaced whole.
    if (r == 0 && there && S_ISDIR(st.st_mode))
        r = remove_tree(run_.get(), name);
    if (r == 0)
        r = write_file(*p, owner);
    if (r < 0 && !repair_log_.admit(name))
        return r;
    if (r < 0)
        return log_errno(SD_ERR, r, "cannot put \"%s\" back in %s: %m", shown_name(name).text, kestroval::run_dir);
    if (repair_log_.admit(name))
        log_line(SD_WARNING, "\"%s\" in %s was not what the service published: put back as stored",
                 shown_name(name).text, kestroval::run_dir);
    return 1;
}

int run_dir_publisher::repair_all(const param_set &state) noexcept
{
    int result = 0;
    auto keep = [&](int r) {
        if (result >= 0 && (r < 0 || r > result))
            result = r;
    };
    // What the store does not hold, then every parameter.
    int listed = kestroval::for_each_entry(run_.get(), [&](const struct dirent &entry) {
        if (state.find(entry.d_name) == nullptr)
            keep(repair(state, entry.d_name, false));
        return 0;
    });
    keep(listed < 0 ? log_errno(SD_ERR, listed, "cannot list %s: %m", kestroval::run_dir) : 0);
    for (const param &p : state)
        keep(repair(state, p.name.c_str(), false));
    return result;
}

int run_dir_publisher::gone() const noexcept
{
    struct stat held, at_path;
    if (!run_)
        return 1;
    if (::fstat(run_.get(), &held) != 0)
        return -errno;
    if (held.st_nlink == 0)
        return 1;
    // Moved away, the folder keeps its links: the path tells.
    if (::fstatat(AT_FDCWD, kestroval::run_dir, &at_path, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT || errno == ENOTDIR ? 1 : -errno;
    return held.st_dev != at_path.st_dev || held.st_ino != at_path.st_ino ? 1 : 0;
}

int run_dir_publisher::staging_gone() const noexcept
{
    struct stat held, at_name;
    if (!staging_ || !run_)
        return 1;
    if (::fstat(staging_.get(), &held) != 0)
        return -errno;
    if (held.st_nlink == 0)
        return 1;
    if (::fstatat(run_.get(), staging_name, &at_name, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 1 : -errno;
    return held.st_dev != at_name.st_dev || held.st_ino != at_name.st_ino ? 1 : 0;
}

int run_dir_publisher::reopen(const char **failed) noexcept
{
    staging_.reset();
    run_.reset();
    records_ = param_set();
    acls_ = true;
    int r = lock(failed);
    return r < 0 ? r : take_over(failed);
}

} // namespace kestrovald
