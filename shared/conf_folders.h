// SPDX-License-Identifier: LGPL-2.1-or-later
// A pair of configuration folders (defaults.d, say), read by one rule for
// the service, its --check-defaults and the tool alike:
//
//   /usr/lib/kestroval/FOLDER/*.conf   the image's and its packages'
//   /etc/kestroval/FOLDER/*.conf       the administrator's: replaces the
//                                      file of the same name in /usr/lib
//                                      (a link to /dev/null masks it)
//
// read in the byte order of their names, below a root ("" for the
// device's own, "/").
//
// Each file is opened relative to the folder that was judged, never again
// by path, and one rule holds for every file, every folder on the way from
// the root to a folder of the pair, every link's target and the folders on
// a target's way: root's (where owners are checked), and writable by no
// one else. A link whose text is exactly /dev/null is a mask, judged by
// that text and never followed; any other link is followed inside the
// root.
//
// It tells nothing itself: each refusal goes to its caller, who words it.
#pragma once

#include <cstddef>

#include <sys/types.h>

namespace kestroval {

inline constexpr char vendor_conf_dir[] = "/usr/lib/kestroval";
inline constexpr char admin_conf_dir[] = "/etc/kestroval";
// The most files a pair may hold together.
inline constexpr std::size_t most_conf_files = 128;

struct conf_folders {
    // "" for the device's own, or an image's tree.
    const char *root;
    // The folder in each of the two, "defaults.d".
    const char *folder;
    // Whether the files must be root's: the device's are, an image's build
    // tree belongs to the build user.
    bool owners_checked;
    // The most bytes one file may hold.
    std::size_t bound;
    // The most files the pair may hold together.
    std::size_t most_files;
};

enum class conf_problem {
    // The root cannot be opened: path, error.
    root_unopened,
    // A file or folder breaks the rule: path, why; below for a folder that
    // takes every file below it along, link_of for the target of a link.
    refused,
    // A call failed on the way to path: error.
    unreadable,
    // The pair holds more files than most_files: count of limit; path and
    // other are the two folders, below the root.
    too_many,
    // A name in the folder path longer than limit bytes.
    long_name,
    // The folder path cannot be listed: error.
    unlisted,
    // The link path leads to other, which does not exist.
    dangling,
    // path was removed while it was read.
    removed,
    // path is not a regular file: mode; link_of as for refused.
    not_regular,
    // path holds more than limit bytes.
    too_big,
    // path cannot be read: error.
    read_failed,
    // path was replaced while it was read.
    replaced,
};

// One refusal. Its texts are the caller's to escape, and live as long as
// the call that tells it.
struct conf_refusal {
    conf_problem problem;
    // The root's text, then the path below it ("/" for an empty one).
    const char *path = "";
    const char *other = "";
    // The file whose link led to path, or null.
    const char *link_of = nullptr;
    // The rule's text for a refusal.
    const char *why = "";
    bool below = false;
    int error = 0;
    mode_t mode = 0;
    std::size_t count = 0;
    std::size_t limit = 0;
};

// A file read: its name, the path it is known by (root, folder, name, as
// for a refusal) and its bytes, with room for one byte after them.
struct conf_file {
    const char *name;
    const char *path;
    char *bytes;
    std::size_t size;
    // Its permission bits and its group: who besides root may read it.
    mode_t mode;
    gid_t group;
};

// The rule of a file that holds one group's secret (a readers= default),
// beyond the rule of every file: others may not read it, and its group only
// when that group is root's or readers, the secret's own (0600, 0400, or
// 0640 and 0440 of root:root or root:readers). Where owners are not checked
// the group is not judged either, only the mode: an image's build tree is
// the build user's until the image is made.
enum class conf_secret {
    kept,
    // Others may read it.
    others_read,
    // Its group may read it, and is neither root's nor readers.
    group_read,
};
conf_secret conf_secret_kept(const conf_file &file, gid_t readers, bool owners_checked) noexcept;

using conf_refusal_fn = void (*)(void *context, const conf_refusal &refusal) noexcept;
// 0, or a negative errno once the caller has told why it refuses the file.
using conf_file_fn = int (*)(void *context, const conf_file &file) noexcept;

// Reads the pair: tells each refusal, not only the first, then hands every
// file that keeps the rule to take, in the order of their names (unless a
// refusal came before). 0; the negative errno of a root that cannot be
// opened; or -EINVAL once anything was refused or failed.
int read_conf_folders(const conf_folders &pair, conf_refusal_fn tell, conf_file_fn take, void *context) noexcept;

} // namespace kestroval
