// SPDX-License-Identifier: LGPL-2.1-or-later
// The declarations in force, from every line of the files, and which one
// covers a name:
//
// - an exact name wins over any prefix, and the longest prefix over a
//   shorter one;
// - a later line for the same pattern replaces the earlier one;
// - writers= reaches the key parameter, a key file or a name that holds
//   "-fixed" only when the declaration names it exactly, never through a
//   prefix;
// - readers= never applies to the key parameter, a key file or a name that
//   holds "-fixed".
//
// On the standard allocator alone, and bounded.
#pragma once

#include <cstddef>
#include <string_view>

#include "shared/declaration.h"
#include "shared/growing_array.h"

namespace kestroval {

// The most declarations a table holds: every lookup goes through them.
inline constexpr std::size_t max_declarations = 1024;

class declaration_table {
public:
    struct entry {
        // Its texts are the table's own.
        declaration decl;
        // The caller's tag for where it was declared (a file and a line).
        std::size_t origin;
        char *texts;
    };

    declaration_table() noexcept = default;
    declaration_table(const declaration_table &) = delete;
    declaration_table &operator=(const declaration_table &) = delete;
    ~declaration_table();

    // Adds a copy of d, in the place of an earlier declaration of the same
    // pattern if there is one. 0, or -ENOMEM, or -E2BIG when the table holds
    // max_declarations already; the table is then as it was.
    int add(const declaration &d, std::size_t origin) noexcept;

    // The declaration that covers name, or null when none does.
    const entry *find(std::string_view name) const noexcept;
    // The groups besides root's and the service's own that may write name
    // ("a,b", for next_group), empty when there are none.
    std::string_view writers_for(std::string_view name) const noexcept;
    // The group that alone may read name, empty when everyone may.
    std::string_view readers_for(std::string_view name) const noexcept;

    // In the order they were first declared.
    const entry *begin() const noexcept { return entries_.begin(); }
    const entry *end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }

    void swap(declaration_table &other) noexcept { entries_.swap(other.entries_); }

private:
    growing_array<entry> entries_;
};

} // namespace kestroval
