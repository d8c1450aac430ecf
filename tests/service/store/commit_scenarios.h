// SPDX-License-Identifier: LGPL-2.1-or-later
// The commits the fault, crash and power-loss cases run: each from a store
// holding two generations to a new state.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fault/engine.h"
#include "store.h"
#include "store_dir.h"

namespace store_test {

struct commit_scenario {
    const char *name;
    state_map previous; // the generation before the current one
    state_map before;   // the current state
    state_map after;    // what the commit makes of it
    std::size_t write_limit = 0; // bytes per write at most (0: any)
};

const std::vector<commit_scenario> &commit_scenarios();

inline void PrintTo(const commit_scenario &s, std::ostream *os)
{
    *os << s.name;
}

// Commits previous, then before, to the empty directory, and opens st on
// it as a start would.
void prepare(const store_dir &dir, const commit_scenario &s, kestrovald::param_store &st);

// Which states a start may find.
enum class expected_state {
    before_or_after, // the commit was under way
    after,           // it reported success
    before,          // it reported failure
};

// Opens a store on dir as it is: it must open, hold an expected state, have
// no temporary file left, and commit and reopen once more. Returns the
// state it held.
state_map expect_whole_state(const store_dir &dir, const commit_scenario &s, expected_state e);

// Arms the nth point of the store's calls with the scenario's limit of
// bytes per write.
void arm(const commit_scenario &s, long nth, fault::action what = fault::action::fail);

// A case name made of a scenario's name.
std::string case_name(const commit_scenario &s);

} // namespace store_test
