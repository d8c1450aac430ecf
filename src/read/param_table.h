// SPDX-License-Identifier: LGPL-2.1-or-later
// The parameter table: the process-wide cache behind kestroval_get and
// kestroval_get_all. Not guarded by a lock; callers serialise.
#pragma once

#include <cstddef>

#include "kestroval.h"
#include "shared/device.h"
#include "shared/malloc_ptr.h"

namespace kestroval {

// 62 records, of which at most 61 are filled: the last one always ends the
// array, so callers walk it up to the first null name.
inline constexpr std::size_t table_capacity = listing_capacity;
inline constexpr std::size_t table_records = table_capacity + 1;

// Null until first needed. The names and values of the filled records are
// the table's, freed with it.
extern kestroval_param *param_table;
// On while the table holds every parameter the directory had when listed.
extern bool table_complete;

// Makes a new, zero-filled table the current one (there must be none).
// False with ENOMEM when there is no memory.
bool param_table_create() noexcept;

// The first empty record among the 61, or null when the table is full.
kestroval_param *param_table_free_record() noexcept;

// Fills `record`, an empty one of the table's 61, with a copy of `name`
// and takes `value`. Returns the value, or null with ENOMEM (the value is
// then released).
const char *param_table_fill(kestroval_param *record, const char *name,
                             malloc_ptr<char> value) noexcept;

// The value cached under exactly `name`, in the table or among the values
// kept beside a full table; null when there is none.
const char *param_table_find(const char *name) noexcept;

// Adds a value read while the table was full beside it, so it is neither
// read again nor lost. Returns the value, or null with ENOMEM (the value is
// released).
const char *param_overflow_add(const char *name, malloc_ptr<char> value) noexcept;

// Releases the table and all it owns and sets table_complete off. The
// values kept beside a full table stay.
void param_table_release() noexcept;

// Releases the values kept beside a full table.
void param_overflow_release() noexcept;

} // namespace kestroval
