// SPDX-License-Identifier: LGPL-2.1-or-later
// A file that root owns and one other user may read: its POSIX access ACL,
// written by hand in the kernel's form of the extended attribute
// "system.posix_acl_access" (no library needed), and read back to tell
// whether a file still has it.
#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

namespace kestrovald {

inline constexpr char access_acl_name[] = "system.posix_acl_access";

// No reader: the file has no access ACL, its mode alone says who reads it.
inline constexpr uid_t no_reader = static_cast<uid_t>(-1);

// The ACL user::r--, user:READER:r--, group::---, mask::r--, other::---:
// the owner and the reader may read, no one else anything. It matches mode
// 0440 (the group's bits show the mask), so set it after the mode: a chmod
// after it would rewrite the mask.
class reader_acl {
public:
    explicit reader_acl(uid_t reader) noexcept;
    std::string_view bytes() const noexcept { return {bytes_, sizeof bytes_}; }

private:
    // The header (version 2) and five entries of 8 bytes.
    char bytes_[4 + 5 * 8];
};

// Whether the file name in dir (a symbolic link is not followed) has
// exactly reader's ACL, or, for no_reader, no access ACL at all (as on a
// file system that takes none): 1 when it has, 0 when it has another or
// none, or a negative errno when it cannot be read.
int has_reader_acl(int dir, const char *name, uid_t reader) noexcept;

} // namespace kestrovald
