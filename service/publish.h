// SPDX-License-Identifier: LGPL-2.1-or-later
// Publishing the state as the files the library reads: one file per
// parameter in /run/libkestroval, its whole content the value. Each file is
// written whole in a staging folder on the same file system, given its
// owner and mode, and renamed into place, so a reader never sees a torn
// value and a listing never shows a temporary file. The run-time directory
// lives in memory (tmpfs): nothing here is fsynced, a reboot empties it and
// the next start publishes everything again.
#pragma once

#include <cstddef>

#include <sys/stat.h>
#include <sys/types.h>

#include "access_acl.h"
#include "param_set.h"
#include "repair_log_limit.h"
#include "schema.h"
#include "shared/device.h"
#include "shared/unique_fd.h"

namespace kestrovald {

// The staging folder, inside the run-time directory so that a rename from
// it never crosses a mount: a listing shows regular files only, and no
// parameter name begins with ".".
inline constexpr char staging_name[] = ".staging";
inline constexpr char staging_dir[] = KESTROVAL_RUN_DIR "/.staging";

// Who owns a published file, its mode, and who else may read it: root with
// 0644, except a name declared readers=GROUP, root:GROUP with 0640, and a
// per-user key file "VURNNSKEY-LOGIN", root's with 0440 and an access ACL
// that lets that user read it: she reads it and can never change it (nor
// lease it, which would hold up every open of it). While the user does not
// exist, it is root's with 0400 and no ACL. On a file system that takes no
// ACLs, a key file is its user's with 0400 instead, hers to change. The
// shared "VURNNSKEY" is for everyone.
struct file_owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    uid_t reader = no_reader; // the user its access ACL lets read it
};
// Sets out for the file of parameter name, with an ACL for a key file
// when acls (the file system takes them). 0, or a negative errno when the
// user database cannot tell whether the key file's user exists: then the
// file is not published.
int owner_of(const char *name, const service_schema &schema, bool acls, file_owner &out) noexcept;

// The names a publish put in place and those it removed, as watchers of
// the run-time directory see them change.
struct published_names {
    param_set changed; // values unused
    param_set removed;
    bool empty() const noexcept { return changed.empty() && removed.empty(); }
};

class run_dir_publisher {
public:
    // The declarations that say who may read what it publishes; they
    // outlive the publisher.
    explicit run_dir_publisher(const service_schema &schema) noexcept : schema_(schema) {}

    // Opens the run-time directory, creating it when missing, and locks it
    // for the life of the process, changing nothing else: a second
    // instance stops here. 0, or a negative errno with *failed naming the
    // folder: -EBUSY when another process holds the lock, -ENOTDIR when
    // anything but a folder stands at its name.
    int lock(const char **failed) noexcept;

    // Once locked: takes both folders over (root's, the run-time directory
    // 0755, the staging folder 0700, made when missing) and empties the
    // staging folder. 0, or a negative errno with *failed naming the
    // folder: -ENOTDIR as lock, -EXDEV when the two are on two mounts.
    int take_over(const char **failed) noexcept;

    // Makes the run-time directory match state exactly: whatever is not a
    // parameter of state goes, and every file that is missing or differs in
    // its bytes, owner or mode is written. 0, or the first negative errno
    // (the others are still tried).
    int sync(const param_set &state) noexcept;

    // Publishes the change from before to after: changed values written,
    // removed names unlinked, and every key file's owner resolved again.
    // 0, or the first negative errno (the others are still tried).
    int update(const param_set &before, const param_set &after) noexcept;

    // Whether the run-time directory held open is no longer the one at its
    // path: removed, or moved away (and perhaps made again by someone). 1
    // when it is gone, 0 when not, or a negative errno.
    int gone() const noexcept;
    // Whether the staging folder held open is no longer the one in the
    // directory (an rm -rf that stopped at a file put back meanwhile leaves
    // the directory without it): 1, 0, or a negative errno. take_over
    // makes it again.
    int staging_gone() const noexcept;
    // Lets the directory that is gone go, with its lock, and opens the one
    // at its path as the start does (lock, then take_over), making it when
    // missing; sync then publishes into it. 0, or a negative errno as they
    // give it.
    int reopen(const char **failed) noexcept;
    // The run-time directory held open, for watching it.
    int dir_fd() const noexcept { return run_.get(); }

    // What sync and update changed since the last call, for announcing it;
    // a name written again is changed, not removed.
    published_names take_changes() noexcept;

    // After a change by someone else at name in the run-time directory: a
    // file that is not what was published there (its inode, owner, mode,
    // size, change time, which no user can set back, and a key file's ACL
    // user), or cannot be compared, or was written to (written, the change
    // time can come back within one tick: foreign) is written again from
    // state; a file state does not hold is removed, and one missing is
    // published. Each file put back is logged, its name escaped, as far as
    // repair_log() admits it. 1 when something was put back, 0 when it was
    // as published, or a negative errno, logged.
    int repair(const param_set &state, const char *name, bool written) noexcept;
    // The same for every name of state and every entry of the directory.
    // 1, 0, or the first negative errno (the others are still tried).
    int repair_all(const param_set &state) noexcept;
    // What bounds the lines of repair: its interval is ended by the event
    // loop's timer.
    repair_log_limit &repair_log() noexcept { return repair_log_; }

private:
    // Notes a name put in place, or removed. 0, or -ENOMEM.
    int note_changed(const char *name) noexcept;
    int note_removed(const char *name) noexcept;

    // owner_of, on this directory's file system.
    int owner_for(const char *name, file_owner &out) const noexcept;
    // Writes p's file as owner says; where the file system refuses the ACL,
    // as its user's with 0400 from then on, said once in the log.
    int write_file(const param &p, const file_owner &owner) noexcept;
    int remove_stale(const param_set &state) noexcept;
    bool published_as(const param &p, const file_owner &owner, bool compare_bytes, struct stat &st) noexcept;
    // Records what stands at name now as published, when it is the file
    // meant (a regular file with owner's owner, mode and ACL, size bytes);
    // else it has no record, and cannot be compared. 0, or a negative
    // errno (then it has no record either).
    int record(const char *name, const file_owner &owner, std::size_t size) noexcept;
    int record(const char *name, const struct stat &st, uid_t reader) noexcept;
    // Whether st, and the ACL at name, are what was recorded at name.
    bool as_recorded(const char *name, const struct stat &st) const noexcept;
    // has_reader_acl for a key file at name; 1 for any other.
    int acl_as_meant(const char *name, uid_t reader) const noexcept;

    const service_schema &schema_;
    kestroval::unique_fd run_;
    bool made_ = false; // the run-time directory was made by lock()
    kestroval::unique_fd staging_;
    published_names changes_;
    // By name, what each rename into place left there (the bytes of a
    // file_record): a change by anyone else no longer matches it.
    param_set records_;
    // False once the directory's file system refused an ACL: key files are
    // then their users'. Found again for a directory made anew.
    bool acls_ = true;
    repair_log_limit repair_log_;
};

} // namespace kestrovald
