// SPDX-License-Identifier: LGPL-2.1-or-later
// What watch knows of the run-time directory: each parameter file it
// follows, by name, with what tells one version of the file from another
// (device, inode, size, modification and change times). Events update it
// one name at a time; a rescan compares the directory as it is with it, so
// that what the kernel dropped is still reported.
#pragma once

#include <ctime>

#include <sys/types.h>

#include "record_output.h"
#include "shared/growing_array.h"
#include "shared/param_name.h"

namespace tool {

// The files of interest: the `count` names, or every name when there are
// none.
struct name_selection {
    int count;
    char *const *names;
};

class watch_view {
public:
    explicit watch_view(name_selection selection) noexcept : selection_(selection) {}
    watch_view(const watch_view &) = delete;
    watch_view &operator=(const watch_view &) = delete;

    // Reads the directory as it is, reporting nothing: what watch starts
    // from. 0, or a negative errno.
    int load() noexcept;

    // A file was put in place: "changed NAME". 0, or -ENOMEM when it
    // cannot be followed.
    int put_in_place(const char *name, record_output &out) noexcept;
    // An entry went: "removed NAME" when it was a file watch knew.
    void remove(const char *name, record_output &out) noexcept;
    // Reads the directory again and reports every name that went
    // ("removed"), came or looks different ("changed"). 0, or a negative
    // errno.
    int rescan(record_output &out) noexcept;

    struct version {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        bool operator==(const version &other) const noexcept;
    };

    struct entry {
        char name[kestroval::max_name_length + 1];
        version seen;
        // seen holds nothing: the file was gone before it could be looked at.
        bool unknown;
        // Reported by a rescan: an event still queued from before it may
        // be for the same version, which is not reported twice.
        bool from_rescan;
    };

    // The entries, in the order they came but for erasures.
    class entry_list {
    public:
        entry *find(const char *name) const noexcept;
        // The new entry, or null when there is no memory for it.
        entry *add(const char *name) noexcept;
        void erase(entry *e) noexcept { items_.erase_unordered(e); }
        entry *begin() const noexcept { return items_.begin(); }
        entry *end() const noexcept { return items_.end(); }
        void swap(entry_list &other) noexcept { items_.swap(other.items_); }

    private:
        kestroval::growing_array<entry> items_;
    };

private:
    // The parameter files of the directory now, into `out`. 0, or a
    // negative errno.
    int read_directory(entry_list &out) const noexcept;

    name_selection selection_;
    entry_list entries_;
};

} // namespace tool
