// SPDX-License-Identifier: LGPL-2.1-or-later
// The durable store under --store DIR: the whole state of the parameters,
// one commit per request, two generations kept (the current one and the
// previous good one). After a crash or a power cut at any moment, open()
// finds either the state before the last commit or the state after it,
// whole.
//
// On disk: two slots, "state.0" and "state.1", the newer good one current;
// a commit writes the other. The files, their format and what a start does
// with damage are described in store_format.h and in the manual page
// kestrovald(8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "param_set.h"
#include "shared/unique_fd.h"

namespace kestrovald {

// Whether a store is opened as the service opens it, held by the process
// for its life, or looked at beside the one that holds it (a check, a test).
enum class store_lock {
    exclusive,
    none,
};

// Whether a missing store is made, as a start makes it, or is an error, as
// for --forget, where it is a mistyped name.
enum class store_missing {
    made,
    refused,
};

class param_store {
public:
    param_store() noexcept = default;
    param_store(param_store &&) noexcept = default;
    param_store &operator=(param_store &&) noexcept = default;

    // Opens the store in dir (made when missing), locks it for the life of
    // the process (unless lock says otherwise), takes it over (the folder
    // root's 0700, its slots and the files set aside root's 0600) and loads
    // the newest good generation into state. A damaged generation is set
    // aside under a name of its own, never overwritten, and logged; an
    // empty directory is an empty store. Returns 0, or a negative errno:
    // -EBADMSG when files are there but no generation is good (nothing but
    // owners and modes is changed on disk then), -EBUSY when another
    // process holds the lock, or the error of the directory's own calls.
    // Logs what it did and, where it gives up, why: its caller has nothing
    // to add. The same as lock, then load.
    // With store_missing::refused, a dir that is not there is -ENOENT,
    // logged, and nothing is made.
    int open(const char *dir, param_set &state, store_lock lock = store_lock::exclusive,
             store_missing missing = store_missing::made) noexcept;

    // The first half of open: opens dir (made when missing) and locks it,
    // changing nothing else, so that a second instance stops here. dir
    // must outlive load. 0, or a negative errno (-EBUSY, -ENOTDIR), logged.
    int lock(const char *dir, store_lock lock = store_lock::exclusive,
             store_missing missing = store_missing::made) noexcept;
    // The second half: everything else open does, on the folder lock
    // opened. -EBADF without a successful lock first.
    int load(param_set &state) noexcept;

    // Makes state the new current generation: the spare slot (the one
    // not current) is written over in place, cut to the new size, and
    // fdatasynced; only a slot made anew also needs the folder's fsync.
    // The current slot is not touched, and stays as the previous
    // generation. Returns 0, or a negative errno with nothing reported as
    // written: the spare is then made unreadable before the return, so the
    // store holds the generation it held before, and the next commit writes
    // its whole state anew (a failed fdatasync is never retried). When the
    // spare cannot be made unreadable either, unsettled() is true: the
    // failed generation may be found at the next start, and no commit
    // writes until one has made the spare unreadable first.
    // -EOVERFLOW when the next generation would be the largest number,
    // which no commit writes. Logs nothing: a commit is part of a request,
    // whose one line tells it.
    int commit(const param_set &state) noexcept;

    // Whether a failed commit's generation may still be found at the next
    // start, its slot not yet made unreadable.
    bool unsettled() const noexcept { return unsettled_; }

    // The generation number of the current state (0: none committed yet).
    std::uint64_t generation() const noexcept { return current_ < 0 ? 0 : current_generation_; }

private:
    kestroval::unique_fd dir_;
    // Between lock and load: the folder locked, its name and whether lock
    // made it.
    kestroval::unique_fd locked_;
    const char *dir_name_ = "";
    bool made_ = false;
    // The slot holding the current state, or -1 while there is none.
    int current_ = -1;
    std::uint64_t current_generation_ = 0;
    // The highest generation number that may be on disk: the next commit
    // uses one more, so it wins over whatever a failed commit left.
    std::uint64_t highest_generation_ = 0;
    // Each slot's size on disk (0: absent), so that a commit cuts the file
    // only when it shrinks.
    std::size_t sizes_[2] = {};
    bool unsettled_ = false;
};

} // namespace kestrovald
