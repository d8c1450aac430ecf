// SPDX-License-Identifier: LGPL-2.1-or-later
// How much the repairs of the run-time directory may log: whoever changes a
// file again and again, or a repair that keeps failing, must not fill the
// log. At most repair_lines_per_name lines about one name in each interval
// of repair_log_interval_s seconds; an interval that ends with lines
// dropped ends with one line per name that says how many.
#pragma once

#include <array>
#include <cstddef>

#include "shared/param_name.h"

namespace kestrovald {

inline constexpr unsigned repair_lines_per_name = 5;
inline constexpr unsigned repair_log_interval_s = 10;

class repair_log_limit {
public:
    // Whether a line about name may be logged now; it is counted either
    // way. The first call after an end opens an interval.
    bool admit(const char *name) noexcept;
    // Whether an interval is open: a line was admitted or dropped since the
    // last end.
    bool open() const noexcept { return open_; }
    // Ends the interval: logs one line for each name whose lines were
    // dropped, and forgets every name.
    void end_interval() noexcept;

private:
    // A table of its own size, which no failure can leave half-filled: far
    // more names than a repair meets in one interval unless root puts them
    // there. Past it, and for a name no parameter can have (too long),
    // lines share one count, "other names".
    static constexpr std::size_t most_names = 128;
    struct counted {
        char name[kestroval::max_name_length + 1];
        unsigned long lines;
    };
    std::array<counted, most_names> names_{};
    std::size_t used_ = 0;
    unsigned long others_ = 0;
    bool open_ = false;
};

} // namespace kestrovald
