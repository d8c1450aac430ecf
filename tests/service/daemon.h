// SPDX-License-Identifier: LGPL-2.1-or-later
// The real parameter service in the sandbox: the built kestrovald, run as
// the service manager runs it (root with CAP_CHOWN alone, no new
// privileges, told to report readiness with sd_notify), on a store of its
// own in the sandbox's /run.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

namespace service_test {

inline constexpr char store_dir[] = "/run/kestroval-test-store";
// Every line the service wrote to standard error, over all its starts.
inline constexpr char log_path[] = "/run/kestroval-test-service.log";

class daemon {
public:
    daemon() = default;
    // Stops the service, whatever the test's outcome.
    ~daemon();
    daemon(const daemon &) = delete;
    daemon &operator=(const daemon &) = delete;

    // Starts kestrovald --store store_dir with args and returns once it
    // reports READY=1. On failure (it exited, or never got ready) the
    // current test fails and false is returned.
    bool start(const std::vector<std::string> &args);
    // The same for a start that may fail: true once ready; false with
    // *exited the exit status (128 + the signal) when it ended first, or -1
    // when it could not be started or never got ready (the test fails).
    bool start_or_exit(const std::vector<std::string> &args, int *exited);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Sends the signal and returns the exit status, or -1 when the service
    // did not exit by itself (then it is killed).
    int stop(int signal = SIGTERM);

private:
    pid_t pid_ = -1;
};

struct exit_result {
    int status = -1; // the exit status, or -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs kestrovald with args (nothing added) until it exits, for what ends
// it at once: a usage error, --help, a store it cannot read.
// A service still running after run_to_exit_deadline seconds is ended
// (status -1).
// With bus_address, the service connects to that bus as its system bus;
// in_child, when given, runs in the child (as root, with every capability)
// just before the service is run.
inline constexpr unsigned run_to_exit_deadline = 60;
exit_result run_to_exit(const std::vector<std::string> &args, const char *bus_address = nullptr,
                        void (*in_child)() = nullptr);

// What the service has logged so far.
std::string service_log();

// What the service has logged, once it holds text (or after 5 s): a
// request's line is written after its reply, so a test that reads it right
// after the reply waits for it.
std::string service_log_with(const std::string &text);

} // namespace service_test
