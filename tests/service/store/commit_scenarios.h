// The commits the fault, crash and power-loss cases run: each from a store
// holding two generations to a new state.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store_dir.h"

namespace store_test {

struct commit_scenario {
    const char *name;
    state_map previous; // the generation before the current one
    state_map before;   // the current state
    state_map after;    // what the commit makes of it
};

const std::vector<commit_scenario> &commit_scenarios();

inline void PrintTo(const commit_scenario &s, std::ostream *os)
{
    *os << s.name;
}

// Commits previous, then before, to the empty directory.
void prepare(const store_dir &dir, const commit_scenario &s);

// Opens a store on dir as it is: it must open, hold the state before or
// after the commit (only the one after, once the commit has reported
// success), have no temporary file left, and commit and reopen once more.
// Returns the state it held.
state_map expect_whole_state(const store_dir &dir, const commit_scenario &s, bool committed);

// A case name made of a scenario's name.
std::string case_name(const commit_scenario &s);

} // namespace store_test
