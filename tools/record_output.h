// SPDX-License-Identifier: LGPL-2.1-or-later
// The records of watch on standard output: "changed NAME" or "removed
// NAME", one a line with the name escaped as messages escape it, or ended
// by a NUL byte with the name exact. They go to the descriptor with
// write(2), a batch as soon as it is complete: a reader sees each change at
// once, and nothing waits in a buffer when watch ends.
#pragma once

#include <csignal>
#include <cstddef>

namespace tool {

class record_output {
public:
    explicit record_output(bool null) noexcept : null_(null) {}
    record_output(const record_output &) = delete;
    record_output &operator=(const record_output &) = delete;

    // Adds the record `word NAME`. Writes what is buffered first when
    // there is no room for it.
    void add(const char *word, const char *name) noexcept;

    // Writes what is buffered. Returns 0, or the negative errno of the
    // first write that failed (-EPIPE when the reader has gone); after a
    // failure records are dropped. A write blocked on a slow reader and
    // interrupted by a signal that set *stop gives up with -EINTR.
    int flush(const volatile std::sig_atomic_t *stop = nullptr) noexcept;

private:
    bool null_;
    int error_ = 0;
    std::size_t used_ = 0;
    char buffer_[8192];
};

} // namespace tool
