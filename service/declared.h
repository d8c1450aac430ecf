// SPDX-License-Identifier: LGPL-2.1-or-later
// What the declarations ask of a request: a record of a declared name must
// keep its type, a write-once name is stored once, a read-only one never,
// and a caller that only a writers= declaration lets write may write the
// names delegated to its groups and no others. Names no declaration covers
// are as they always were.
#pragma once

#include <cstddef>
#include <string_view>

#include "param_set.h"
#include "schema.h"
#include "shared/growing_array.h"
#include "shared/user_lookup.h"

namespace kestrovald {

// The groups of writers= declarations that a caller who is neither root
// nor of the writers' group belongs to.
class delegation {
public:
    // Finds them for user. 0, or a negative errno.
    int resolve(const service_schema &schema, const kestroval::user_entry &user) noexcept;
    bool empty() const noexcept { return groups_.size() == 0; }
    // Whether name is delegated to one of them.
    bool may_write(const service_schema &schema, std::string_view name) const noexcept;

private:
    kestroval::growing_array<std::string_view> groups_;
};

// What a request asks of one record, and who asks.
struct request_rules {
    const service_schema &schema;
    // Null for root and the writers' group, who may write any name.
    const delegation *delegated;
    // The writers' group, as a refusal names it.
    const char *writers_group;
};

// A record's change: stored (SetParameters, AddParameters) or removed.
enum class record_change { store, remove };

// Why the record breaks the declaration of name, given what state stores;
// null when it keeps it. The text is the rule's, or written into buffer
// (size bytes) with the declared type beside it.
const char *declared_refusal(const service_schema &schema, record_change change, const param_set &state,
                             const char *name, const char *value, char *buffer, std::size_t size) noexcept;

// Why value breaks the type of d: the rule, or written into buffer (size
// bytes) with the declared type beside it for a range or a list of values;
// null when it is of the type.
const char *type_refusal(const kestroval::declaration &d, const char *value, char *buffer, std::size_t size) noexcept;

// Whether a clear keeps name besides --keep: it is declared keep or
// write-once.
bool declared_kept(const service_schema &schema, std::string_view name) noexcept;

} // namespace kestrovald
