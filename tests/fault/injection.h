// SPDX-License-Identifier: LGPL-2.1-or-later
// The driver of the fault-injection cases: a scenario's call runs with its
// 1st, 2nd, ... call to the outside failing, one run each, until a run
// reaches no more points.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "fault/engine.h"
#include "kestroval.h"
#include "support/sandbox.h"

namespace injection {

// "errno ENOMEM" and the like.
std::string error(int number);
// A text as an outcome ("\"value\""), or errno's name when it is null.
std::string outcome(const char *value);
// The same for a text the caller owns; it is freed.
std::string owned_outcome(char *value);
// A writing function's result, which must also be what errno holds.
std::string result_outcome(int result);

using allowed_outcomes = std::map<fault::point, std::set<std::string>>;
// The outcomes of `more` added to those of `base`.
allowed_outcomes with(allowed_outcomes base, const allowed_outcomes &more);

struct scenario {
    const char *name;
    std::function<void()> prepare; // runs before the faults, if set
    std::function<std::string()> run;
    std::string expected;
    // What each point may turn the outcome into when it fails; a point not
    // named here must leave the expected outcome.
    allowed_outcomes allowed;
    // Checks after the faulted run, with its outcome, if set.
    std::function<void(const std::string &outcome)> verify = {};
};

inline void PrintTo(const scenario &s, std::ostream *os)
{
    *os << s.name;
}

// A case name made of the scenario's name.
std::string case_name(const scenario &s);

// Runs the scenario as `who`, failing each point in turn, and checks every
// run: the outcome is the expected one or one the failed point allows; the
// same call then succeeds (or gives again what the cache kept); after
// kestroval_free no descriptor and no heap byte is left. Prints how many
// points of each kind were reached.
void expect_every_failure_allowed(const scenario &s, const sandbox::user *who);

} // namespace injection
