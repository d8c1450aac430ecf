// SPDX-License-Identifier: LGPL-2.1-or-later
// The rule of read-only names: a read-only name holds its default's value,
// or is absent when no defaults file sets it, whatever stored or keeps it.
// The start puts each one right, so that an image's update reaches the
// devices in the field, and so does every clear.
#pragma once

#include <string_view>

#include "param_set.h"
#include "schema.h"

namespace kestrovald {

// Told each name read_only_apply puts right: set to its default, or
// removed.
using read_only_note = void (*)(std::string_view name, bool removed) noexcept;

// Makes next state with every read-only name of schema as defaults has it;
// note, when given, is told of each name that changed. 0, or -ENOMEM.
int read_only_apply(const param_set &state, const service_schema &schema, const param_set &defaults,
                    param_set &next, read_only_note note = nullptr) noexcept;

} // namespace kestrovald
