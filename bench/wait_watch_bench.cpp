// SPDX-License-Identifier: LGPL-2.1-or-later
// What waiting and watching cost, against the real service on a system bus
// configured as a device's, in the tests' sandbox (so it needs root):
//
// 1. The time from the service's reply to `kestroval wait`'s exit: wait is
//    started for a name of its own and is blocked in its read; then
//    kestroval_set of that name returns (the reply) and the exit is seen
//    by waitid in a thread of its own. Negative when wait ended before the
//    caller had its answer (the file is in place before the reply).
// 2. The CPU time of an idle `kestroval watch` over SECONDS (10), from
//    /proc/PID/schedstat, and its context switches (its wake-ups).
//
//   build/host/bench/kestroval_wait_watch_bench [ROUNDS [SECONDS]]
//
// (ROUNDS 200, SECONDS 10, below 55.)
//
// Figures to read; nothing is asserted.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kestroval.h"
#include "service/daemon.h"
#include "service/service_fixture.h"
#include "service_sandbox.h"
#include "support/sandbox.h"
#include "tools/inotify_probe.h"
#include "tools/tool_runner.h"

namespace {

std::int64_t now_ns()
{
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// The time from the reply to wait's exit, in microseconds, or false.
bool one_round(int round, double &us)
{
    // The service holds 60 parameters at most: each round starts from an
    // empty device, and waits for a name never seen before.
    if (int error = kestroval_clear(); error != 0) {
        std::fprintf(stderr, "round %d: kestroval_clear %d\n", round, error);
        return false;
    }
    std::string name = "WAITED_" + std::to_string(round);
    tool_test::running_tool wait({"wait", name});
    if (!tool_test::await_idle(wait, sandbox::param_dir))
        return false;
    std::int64_t exited = 0;
    std::thread reaper([&] {
        siginfo_t info;
        // WNOWAIT: the tool's own finish() reaps it.
        while (::waitid(P_PID, static_cast<id_t>(wait.pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        exited = now_ns();
    });
    const kestroval_param record[] = {{name.c_str(), "here"}, {nullptr, nullptr}};
    int error = kestroval_set(record);
    std::int64_t replied = now_ns();
    reaper.join();
    tool_test::run_result result = wait.finish();
    if (error != 0 || result.status != 0) {
        std::fprintf(stderr, "round %d: kestroval_set %d, wait exit %d: %s\n", round, error, result.status,
                     result.err.c_str());
        return false;
    }
    us = static_cast<double>(exited - replied) / 1000.0;
    return true;
}

// CPU time in nanoseconds, and context switches, of a process so far.
struct usage {
    long long cpu_ns = 0;
    long long switches = 0;
};

usage usage_of(pid_t pid)
{
    usage u;
    std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream schedstat(proc + "/schedstat");
    schedstat >> u.cpu_ns;
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.find("ctxt_switches:") != std::string::npos)
            u.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
    return u;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // The tool is started as the tests start it, and ends at their deadline.
    if (rounds <= 0 || seconds <= 0 || seconds >= static_cast<int>(tool_test::run_deadline) - 5) {
        std::fprintf(stderr, "usage: kestroval_wait_watch_bench [ROUNDS [SECONDS]]\n");
        return 2;
    }
    if (!bench::enter_service_sandbox("kestroval_wait_watch_bench"))
        return 1;
    bench::device_service device;
    if (!device.start())
        return 1;

    std::vector<double> delays;
    for (int round = 0; round < rounds; round++) {
        double us;
        if (!one_round(round, us))
            return 1;
        delays.push_back(us);
    }
    std::printf("reply of the service to the exit of kestroval wait, %d rounds: median %.1f us, p10 %.1f us, "
                "p90 %.1f us, min %.1f us, max %.1f us (negative: wait ended before the reply)\n",
                rounds, percentile(delays, 0.5), percentile(delays, 0.1), percentile(delays, 0.9),
                *std::min_element(delays.begin(), delays.end()), *std::max_element(delays.begin(), delays.end()));

    tool_test::running_tool watch({"watch"});
    if (!tool_test::await_idle(watch, sandbox::param_dir))
        return 1;
    usage before = usage_of(watch.pid());
    ::sleep(static_cast<unsigned>(seconds));
    usage after = usage_of(watch.pid());
    tool_test::run_result ended = watch.finish(SIGTERM);
    std::printf("idle kestroval watch over %d s: %lld ns of CPU time, %lld context switches "
                "(since its start, set-up included: %lld ns); exit %d\n",
                seconds, after.cpu_ns - before.cpu_ns, after.switches - before.switches, after.cpu_ns,
                ended.status);
    return device.service.stop() == 0 && ended.status == 0 ? 0 : 1;
}
