// SPDX-License-Identifier: LGPL-2.1-or-later
// Replacing a file in a directory so that the change survives a power cut:
// a new file beside the target, written whole, its mode set, fsynced,
// renamed over the target, then the directory fsynced. Every result is
// checked; a failed fsync is a failed write, never retried.
#pragma once

#include <string_view>

#include <sys/types.h>

namespace kestrovald {

enum class replace_step {
    done,        // the target holds the bytes durably
    not_renamed, // failed before the rename: the target is as it was, the
                 // temporary file is removed (as far as unlink could)
    renamed,     // only the directory's fsync failed: the target names the
                 // new file, but that name may not survive a power cut
};

struct replace_result {
    int error; // 0 or a negative errno
    replace_step step;
};

// Writes bytes to the file temp in the directory dir (created with mode
// mode, owner and mode set before the fsync), then renames it to target.
// A leftover temp is replaced.
replace_result durable_replace(int dir, const char *temp, const char *target,
                               std::string_view bytes, mode_t mode) noexcept;

} // namespace kestrovald
