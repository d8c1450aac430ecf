// SPDX-License-Identifier: LGPL-2.1-or-later
// Writing a file whole under a temporary name and renaming it into place, so
// that a reader of the target sees the old file or the new one, never a
// part of either. Durable, the change also survives a power cut: the file
// is fsynced before the rename and the directory after it, every result
// checked, and a failed fsync is a failed write, never retried.
#pragma once

#include <string_view>

#include <sys/types.h>

#include "shared/unique_fd.h"

namespace kestrovald {

// Creates name in dir for writing, exclusively (O_EXCL, no symbolic link
// followed), with mode; a file left at that name by an earlier write whose
// clean-up failed is removed first, since only its writer uses the name.
// 0 with out open, or a negative errno.
int create_exclusive(int dir, const char *name, mode_t mode, kestroval::unique_fd &out) noexcept;

// Writes every byte, going on after a short write. 0, or a negative errno.
int write_all(int fd, std::string_view bytes) noexcept;

enum class durability {
    atomic,  // readers see the old file or the new one
    durable, // and so does the next boot after a power cut
};

// What the file is given before it is renamed into place: its mode, its
// owner unless uid is -1 (the writer's own; nor is it changed when the new
// file has it already), and an access ACL when one is given (the bytes of
// the extended attribute, access_acl.h). The mode is set first, while the
// writer still owns the file, so a new owner or group needs CAP_CHOWN
// alone; the ACL last, which its owner may set, as a chmod after it would
// rewrite its mask. A file system that takes no ACLs fails it with
// -EOPNOTSUPP.
struct file_attributes {
    mode_t mode;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::string_view access_acl{};
};

enum class replace_step {
    done,        // the target holds the bytes (durably, when asked)
    not_renamed, // failed before the rename: the target is as it was, and
                 // the temporary file is removed (as far as unlink could)
    renamed,     // only the directory's fsync failed: the target names the
                 // new file, but that name may not survive a power cut
};

struct replace_result {
    int error; // 0 or a negative errno
    replace_step step;
};

// Writes bytes to temp in temp_dir (created exclusively, mode 0600 until
// its attributes are set), sets its attributes, fsyncs it when durable,
// closes it (checked: the last word on the data) and renames it to target
// in target_dir, whose fsync follows when durable.
replace_result replace_file(int temp_dir, const char *temp, int target_dir, const char *target,
                            std::string_view bytes, const file_attributes &attributes, durability how) noexcept;

} // namespace kestrovald
