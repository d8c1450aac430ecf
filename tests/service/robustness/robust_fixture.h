// SPDX-License-Identifier: LGPL-2.1-or-later
// What the daemon-level cases of crashes, power cuts and failures share:
// the requests they interrupt, the daemon's test build swapped in for the
// shipped one, and the checks of what the store and the run-time directory
// hold afterwards.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "service/service_fixture.h"

namespace robustness {

using state_map = std::map<std::string, std::string>;

struct scenario {
    const char *name;
    state_map before;                // set by a first request
    service_test::records request;   // SetParameters; ClearDevice when clear
    bool clear;
    state_map after;
};

const std::vector<scenario> &scenarios();
void PrintTo(const scenario &s, std::ostream *os);
std::string case_name(const scenario &s);

service_test::records records_of(const state_map &m);

// Sends the scenario's request through the library; its result.
int send(const scenario &s);

// How the daemon publishes state: every file whole, each with its owner.
service_test::directory expected_files(const state_map &state);

// The state the store directory holds, read by the store's own code from a
// copy (a start may set damaged files aside; the original stays as it is).
// Fails the case when the store does not open.
state_map stored_state();

// Empties the store, the run-time directory and the publisher's staging
// directory: a device before its first start.
void reset_device();

// Files in the publisher's staging directory.
std::vector<std::string> staged_files();

// The fixture's daemon runs the test build while this lives, with the plan
// (see fault_plan.h) in its environment.
class faulty_daemon {
public:
    faulty_daemon(long request, const char *action, long nth);
    ~faulty_daemon();
    faulty_daemon(const faulty_daemon &) = delete;
    faulty_daemon &operator=(const faulty_daemon &) = delete;
};

// One line of the test build's report: the state of the process after a
// request.
struct request_report {
    long request = 0;
    std::size_t heap = 0;
    int fds = 0;
    long reached = 0;
    std::string injected;
    long live = 0;
};
std::map<long, request_report> read_reports();
std::string report_path();

// Under valgrind or an emulator each start of the daemon takes seconds: the
// loops over every call then take every step()th one (and the last), and
// the flood is smaller. Whether the run is so slowed.
bool slowed();
long step();

// The process that owns the service's name on the bus, or -1.
pid_t service_pid();
// VmRSS of a process in KiB, and its open descriptors.
long resident_kib(pid_t pid);
int open_descriptors(pid_t pid);

} // namespace robustness

// The service's cases with the service not started for them: each starts
// and stops it (or lets it crash) as it needs.
class RobustnessTest : public ServiceTest {
protected:
    bool start_service() const override { return false; }
};
