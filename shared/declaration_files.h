// SPDX-License-Identifier: LGPL-2.1-or-later
// The declarations files, read into the table in force by one rule for the
// service, its --check-defaults and the tool's describe:
//
//   /usr/lib/kestroval/schema.d/*.conf   the image's and its packages'
//   /etc/kestroval/schema.d/*.conf       the administrator's
//
// The folders follow shared/conf_folders.h; each line is a declaration
// (shared/declaration.h). A file that begins with a UTF-8 byte-order mark,
// and a line that ends in a carriage return, are refused, as in a defaults
// file. Every refused line is told, not only the first; none of the files
// counts then.
#pragma once

#include <cstddef>
#include <string_view>

#include "shared/conf_folders.h"
#include "shared/declaration_table.h"
#include "shared/growing_array.h"

namespace kestroval {

inline constexpr char schema_folder[] = "schema.d";
// The most bytes a declarations file may hold: a full table of the longest
// lines fits several times over.
inline constexpr std::size_t schema_file_bound = std::size_t{1} << 20;

// A refused line: its file's path (as conf_folders names it), its number
// from 1, and why (with the field it concerns, when one does).
struct declaration_refusal {
    const char *path;
    std::size_t line;
    const char *reason;
    std::string_view field;
};
using declaration_refusal_fn = void (*)(void *context, const declaration_refusal &refusal) noexcept;

// The table in force, and where each of its declarations was written.
class declarations {
public:
    declarations() noexcept = default;
    declarations(const declarations &) = delete;
    declarations &operator=(const declarations &) = delete;
    ~declarations();

    declaration_table table;

    // The file (its path) and line an entry of the table comes from.
    const char *path_of(const declaration_table::entry &e) const noexcept;
    std::size_t line_of(const declaration_table::entry &e) const noexcept;

    void swap(declarations &other) noexcept;

    // Used by the reader: the path of each file read, and the origin that
    // names a line of the last one.
    int add_file(const char *path) noexcept;
    std::size_t origin(std::size_t line) const noexcept;

private:
    growing_array<char *> paths_;
};

// Reads both folders below root ("" for the device's own) into out: each
// problem of the folders goes to tell, each refused line to refuse. 0; the
// negative errno of a root that cannot be opened; -EINVAL once anything was
// refused (out is then as it was); -ENOMEM, or -E2BIG past
// max_declarations.
int read_declarations(const char *root, bool owners_checked, conf_refusal_fn tell, declaration_refusal_fn refuse,
                      void *context, declarations &out) noexcept;

} // namespace kestroval
