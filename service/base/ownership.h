// SPDX-License-Identifier: LGPL-2.1-or-later
// Making a folder or a file the service's own at its start: root's, with
// the mode it must have, whatever a stale or restored copy left there. All
// of it on descriptors, never following a symbolic link. Root with
// CAP_CHOWN alone cannot open another user's 0700 folder or 0600 file, so
// each is opened as a path (O_PATH) first, given to root, its mode set
// through that descriptor, and only then opened for use.
#pragma once

#include <sys/types.h>

#include "shared/unique_fd.h"

namespace kestrovald {

// Opens the folder name in parent (AT_FDCWD for an absolute name) for
// reading, after making it root's with mode; creates it with mode when
// missing. shown names it in the log, which says what was changed. 0 with
// out open, or a negative errno: -ENOTDIR when anything but a folder stands
// there, a symbolic link included (it is not followed).
int open_owned_dir(int parent, const char *name, const char *shown, mode_t mode, kestroval::unique_fd &out) noexcept;

// The two halves of open_owned_dir around a lock, for a folder that one
// instance alone may change: open it, lock it, and only then take it over.
//
// Opens the folder name in parent for reading, creating it with mode when
// missing and make says so (*made tells), and changes nothing else: a
// folder missing and not made is -ENOENT. A folder whose modes
// shut root out cannot be opened by a root that lacks CAP_DAC_OVERRIDE:
// that one is taken over first, as open_owned_dir does, since no running
// instance leaves its folder so. 0 with out open, or a negative errno:
// -ENOTDIR as open_owned_dir.
int open_dir_to_lock(int parent, const char *name, const char *shown, mode_t mode, kestroval::unique_fd &out,
                     bool *made, bool make = true) noexcept;
// Makes the open folder fd root's with mode, logging what it changed
// unless the folder was just made. 0, or a negative errno.
int own_dir(int fd, const char *shown, mode_t mode, bool made) noexcept;

// Makes the regular file name in dir root's with mode, when it is a regular
// file; anything else at the name is left alone. shown names the folder in
// the log. 1 when something was changed, 0 when nothing was, or a negative
// errno.
int own_file(int dir, const char *name, const char *shown, mode_t mode) noexcept;

} // namespace kestrovald
