// SPDX-License-Identifier: LGPL-2.1-or-later
#include "repair_log_limit.h"

#include <cstring>

#include "log.h"
#include "shared/device.h"

namespace kestrovald {

// Counts lines per name in a fixed table, with one shared count for names that do not fit it.
// admit counts even what it drops, and end_interval reports the excess and resets the counts for
// the next interval.
bool repair_log_limit::admit(const char *name) noexcept
{
    open_ = true;
    std::size_t length = std::strlen(name);
    if (length <= kestroval::max_name_length) {
        for (std::size_t i = 0; i < used_; i++)
            if (std::strcmp(names_[i].name, name) == 0)
                return ++names_[i].lines <= repair_lines_per_name;
        // The length check above leaves room for the terminator that length + 1 copies.
        if (used_ < names_.size()) {
            counted &slot = names_[used_++];
            std::memcpy(slot.name, name, length + 1);
            slot.lines = 1;
            return true;
        }
    }
    return ++others_ <= repair_lines_per_name;
}

void repair_log_limit::end_interval() noexcept
{
    for (std::size_t i = 0; i < used_; i++) {
        // Seven calls for one name leave lines at 7: five were admitted, two are reported.
        if (names_[i].lines <= repair_lines_per_name)
            continue;
        char shown[4 * sizeof names_[i].name + 1];
        log_escape(names_[i].name, shown, sizeof shown);
        log_line(SD_WARNING, "%lu repairs of \"%s\" in %s not logged: at most %u lines a name every %u s",
                 names_[i].lines - repair_lines_per_name, shown, kestroval::run_dir, repair_lines_per_name,
                 repair_log_interval_s);
    }
    if (others_ > repair_lines_per_name)
        log_line(SD_WARNING, "%lu repairs of other names in %s not logged: at most %u lines for them every %u s",
                 others_ - repair_lines_per_name, kestroval::run_dir, repair_lines_per_name, repair_log_interval_s);
    // Old slots need no wiping, since admit fills a slot before reading it.
    used_ = 0;
    others_ = 0;
    open_ = false;
}

} // namespace kestrovald
