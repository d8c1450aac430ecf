// SPDX-License-Identifier: LGPL-2.1-or-later
// The request of set and add: NAME=VALUE operands and the records of files
// (--file), in the order given, each record remembering where it came from.
#pragma once

#include <cstddef>

#include <kestroval.h>

#include "owned_blocks.h"
#include "shared/growing_array.h"
#include "shared/record_text.h"
#include "tool.h"

namespace tool {

// Where a record came from, for what is said about it.
struct record_origin {
    const char *file;   // null for an operand
    std::size_t number; // its line in the file, or its place with --null
    bool nul;
};

class request_builder {
public:
    request_builder() = default;
    request_builder(const request_builder &) = delete;
    request_builder &operator=(const request_builder &) = delete;

    // Adds the operand NAME=VALUE, split in place at its first "=": a VALUE
    // may hold "=", a NAME cannot. keep_going, or the exit status after
    // reporting an operand not of that form (exit_usage), named by its
    // place among the operands (from 1), or no memory.
    int add_operand(const command &cmd, char *operand, int place);

    // Adds the records of the file at path ("-": standard input), in the
    // given form. keep_going, or exit_failed after reporting a file that
    // cannot be read or a record refused (naming the file and the line).
    int add_file(const char *path, kestroval::record_form form);

    // The records, ended by a record whose name is null; valid until the
    // builder goes.
    const kestroval_param *records() const noexcept { return records_.size() > 0 ? records_.data() : &no_record; }
    std::size_t size() const noexcept { return records_.size(); }
    const record_origin &origin(std::size_t i) const noexcept { return origins_[i]; }

    // What a message about record i names: the operand's NAME, or "FILE,
    // line N" ("record N" with --null). Written to out.
    void describe(std::size_t i, char *out, std::size_t size) const noexcept;

private:
    // 0, or -ENOMEM.
    int push(const char *name, const char *value, record_origin origin) noexcept;

    static constexpr kestroval_param no_record{nullptr, nullptr};

    kestroval::growing_array<kestroval_param> records_;
    kestroval::growing_array<record_origin> origins_;
    // What the file records point into.
    owned_blocks buffers_;
};

} // namespace tool
