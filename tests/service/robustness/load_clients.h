// SPDX-License-Identifier: LGPL-2.1-or-later
// Clients at once, each through kestroval_set from a thread of its own,
// each keeping a log of what it sent: for the load benchmark and for the
// case that checks the same on a smaller scale. Each request of client C
// sets C's own name "LOAD-C" to its counter and the shared name
// "LOAD-SHARED" to "C:counter".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace robustness {

struct client_log {
    std::vector<int> results;        // kestroval_set's, in order
    std::vector<double> latencies_s; // each call's, in order
};

struct load_run {
    std::vector<client_log> clients;
    double seconds = 0; // from the first call to the last answer
};

load_run run_clients(int clients, int requests_each);

std::string own_name(int client);
inline constexpr char shared_name[] = "LOAD-SHARED";

// What the logs say the state and the service's log must show; empty when
// they do, else what is wrong. state: the names and values published after
// the run; service_log: the service's log of the run (one line a request).
std::string check_run(const load_run &run, int requests_each, const std::map<std::string, std::string> &state,
                      const std::string &service_log);

// The service's log once every request of the run has its line there: a
// request's line is written after its reply, so one change more is made
// (of end_name) and the log read once it shows that one's line.
inline constexpr char end_name[] = "LOAD-END";
std::string log_of_run();

// Latencies over every call, as a fraction (0.5: the median) of them.
double percentile(const load_run &run, double fraction);

} // namespace robustness
