// SPDX-License-Identifier: LGPL-2.1-or-later
// The declarations in force for the service (shared/declaration_files.h):
// read at the start and at each clear, with the groups of readers=
// resolved once, so that a file published for one group is never
// published for all. A group that cannot be resolved fails the load.
#pragma once

#include <cstddef>
#include <string_view>

#include <sys/types.h>

#include "conf_report.h"
#include "shared/declaration_files.h"
#include "shared/growing_array.h"

namespace kestrovald {

// Where the groups of the declarations are looked up: the device's own
// database, an image's etc/group, or nowhere (an image without one).
enum class group_source { device, image, unchecked };

class service_schema {
public:
    kestroval::declarations decls;

    // The declaration that covers name, or null.
    const kestroval::declaration_table::entry *find(std::string_view name) const noexcept
    {
        return decls.table.find(name);
    }
    // Whether name is published for one group alone: true with *gid its
    // group.
    bool reader_gid(std::string_view name, gid_t *gid) const noexcept;
    bool empty() const noexcept { return decls.table.size() == 0; }

    void swap(service_schema &other) noexcept;

    struct resolved {
        std::string_view group; // in the table's texts
        gid_t gid;
    };
    kestroval::growing_array<resolved> readers;
};

// Reads the declarations below root ("" for the device's own) into out,
// groups looked up in sources (an image's: root's etc/group). 0, or a
// negative errno (-EINVAL for a rule broken) after logging each file and
// line that breaks a rule; out is then as it was. first_refusal as for
// defaults_load.
int schema_load(const char *root, owner_check owners, group_source groups, service_schema &out,
                char *first_refusal = nullptr, std::size_t size = 0) noexcept;

} // namespace kestrovald
