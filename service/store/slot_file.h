// SPDX-License-Identifier: LGPL-2.1-or-later
// One slot file of the store, written in place: the bytes over what it
// held, its size cut to theirs, then one fdatasync. Only the spare slot is
// ever written so, while the current one stays whole beside it, which is
// what makes a torn write harmless: its checksum fails, and the newest
// good generation is the current one.
#pragma once

#include <cstddef>
#include <string_view>

#include "shared/unique_fd.h"

namespace kestrovald {

// A size of a slot not known (after a failed write, say): the next write
// cuts the file to its own size whatever it held.
inline constexpr std::size_t unknown_slot_size = static_cast<std::size_t>(-1);

// Opens the slot name in dir for writing in place, never through a
// symbolic link. When it is not there it is made (mode 0600) and *created
// set: its name then needs the folder's fsync to last. 0, or a negative
// errno.
int open_slot(int dir, const char *name, kestroval::unique_fd &out, bool *created) noexcept;

// Writes bytes over the slot, just opened, from its start, cuts it to their size when it
// held more (old_size, or unknown_slot_size), and fdatasyncs it. 0, or a
// negative errno: the slot may then hold any mixture of what it held and
// the new bytes, even a whole new generation whose checksum holds.
int write_slot(int fd, std::string_view bytes, std::size_t old_size) noexcept;

// Makes the slot unreadable as a generation after a failed write: its
// magic overwritten and synced, or, when that fails too, the file removed
// and the folder synced. A slot not there is unreadable once the folder is
// synced. 0, or the negative errno of the last step that failed.
int void_slot(int dir, const char *name) noexcept;

} // namespace kestrovald
