// SPDX-License-Identifier: LGPL-2.1-or-later
#include "robust_fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "daemon_command.h"
#include "fault_plan.h"
#include "store.h"
#include "store_dir.h"
#include "support/sandbox.h"

namespace robustness {
namespace {

namespace fs = std::filesystem;

using service_test::staging_dir;
constexpr char store_copy[] = "/run/kestroval-test-store-copy";
// The one name expected_files() treats as a key file; a plain VURNNSKEY, as in the clear_device
// scenario, is expected as a public file.
constexpr char key_name[] = "VURNNSKEY-keystore";

// Removes what is in the directory but not the directory itself, which keeps its owner and mode. A
// path that does not exist stays absent.
void empty_dir(const char *path)
{
    std::error_code ignored;
    if (!fs::exists(path, ignored))
        return;
    for (const auto &entry : fs::directory_iterator(path))
        fs::remove_all(entry.path(), ignored);
}

} // namespace

service_test::records records_of(const state_map &m)
{
    return {m.begin(), m.end()};
}

const std::vector<scenario> &scenarios()
{
    // Each after is written out by hand, not worked out from before and request, so it checks the
    // daemon independently. An empty value counts as a record: several_records sends REGION as ""
    // and expects it still there, empty.
    static const std::vector<scenario> all = {
        {"one_record",
         {{"HWID", "7d4.1"}, {"MODEL", "K8"}},
         {{"MODEL", "K9"}},
         false,
         {{"HWID", "7d4.1"}, {"MODEL", "K9"}}},
        {"several_records",
         {{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"REGION", "eu"}},
         {{"MODEL", "K9"}, {"SERIAL", "0042"}, {"REGION", ""}},
         false,
         {{"HWID", "7d4.1"}, {"MODEL", "K9"}, {"REGION", ""}, {"SERIAL", "0042"}}},
        {"key_file",
         {{"HWID", "7d4.1"}, {key_name, "old secret"}},
         {{key_name, "new secret"}},
         false,
         {{"HWID", "7d4.1"}, {key_name, "new secret"}}},
        {"clear_device",
         {{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY", "shared"}, {key_name, "secret"}},
         {},
         true,
         {{"HWID", "7d4.1"}}},
    };
    return all;
}

void PrintTo(const scenario &s, std::ostream *os)
{
    *os << s.name;
}

std::string case_name(const scenario &s)
{
    return s.name;
}

int send(const scenario &s)
{
    return s.clear ? service_test::clear() : service_test::set(s.request);
}

service_test::directory expected_files(const state_map &state)
{
    service_test::directory files;
    for (const auto &[name, value] : state) {
        if (name == key_name)
            files[name] = service_test::key_file(value, sandbox::keystore);
        else
            files[name] = service_test::public_file(value);
    }
    return files;
}

state_map stored_state()
{
    // Each call that takes this resets it, so the check below sees the copy's result alone.
    // Leftovers must go first: fs::copy does not overwrite an existing file and would report an
    // error.
    std::error_code ignored;
    fs::remove_all(store_copy, ignored);
    fs::copy(service_test::store_dir, store_copy, ignored);
    EXPECT_FALSE(ignored) << ignored.message();
    kestrovald::param_store st;
    kestrovald::param_set state;
    int r;
    {
        store_test::captured_stderr quiet; // the store's own log of what it found
        r = st.open(store_copy, state);
    }
    EXPECT_EQ(r, 0) << "the store does not open: " << std::strerror(-r);
    fs::remove_all(store_copy, ignored);
    return store_test::to_map(state);
}

// The report and its .images file go too, so that read_reports() cannot return lines of an earlier
// run.
void reset_device()
{
    empty_dir(service_test::store_dir);
    empty_dir(staging_dir);
    sandbox::reset_param_dir();
    ::unlink(report_path().c_str());
    ::unlink((report_path() + ".images").c_str());
}

std::vector<std::string> staged_files()
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a missing staging directory gives an empty list, the same as an empty
    // one.
    for (const auto &entry : fs::directory_iterator(staging_dir, ignored))
        names.push_back(entry.path().filename());
    return names;
}

std::string report_path()
{
    return "/run/kestroval-test-faults";
}

// Works through this process's environment, so it must be constructed before the daemon is
// started. For example (2, "cut", 0) gives the plan "2 cut 0".
faulty_daemon::faulty_daemon(long request, const char *action, long nth)
{
    daemon_command[daemon_program_at] = faulty_program;
    std::string plan = std::to_string(request) + " " + action + " " + std::to_string(nth);
    ::setenv(daemon_faults::plan_variable, plan.c_str(), 1);
    ::setenv(daemon_faults::report_variable, report_path().c_str(), 1);
    ::setenv(daemon_faults::store_variable, service_test::store_dir, 1);
}

// A daemon already running keeps the environment it was started with, so it may outlive this
// object and still write its report.
faulty_daemon::~faulty_daemon()
{
    daemon_command[daemon_program_at] = shipped_program;
    ::unsetenv(daemon_faults::plan_variable);
    ::unsetenv(daemon_faults::report_variable);
    ::unsetenv(daemon_faults::store_variable);
}

std::map<long, request_report> read_reports()
{
    std::map<long, request_report> reports;
    std::ifstream in(report_path());
    std::string line;
    // The label words are read only to step over them. A line cut short or with a malformed number
    // fails the stream and is skipped; of two lines for one request the later wins. Without a
    // report file the map is empty.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string after, heap, fds, reached, injected, live;
        request_report r;
        words >> after >> r.request >> heap >> r.heap >> fds >> r.fds >> reached >> r.reached >> injected >>
            r.injected >> live >> r.live;
        if (words)
            reports[r.request] = r;
    }
    return reports;
}

bool slowed()
{
#ifdef KESTROVAL_EMULATED
    return true;
#else
    // Valgrind preloads its own vgpreload libraries into the program it runs, which shows here.
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
#endif
}

long step()
{
    // A loop from 1 then tries calls 1, 6, 11 and so on when slowed.
    return slowed() ? 5 : 1;
}

pid_t service_pid()
{
    sd_bus *bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return -1;
    // Stays null when the name has no owner, which the unref below accepts; pid is then still -1.
    sd_bus_creds *creds = nullptr;
    pid_t pid = -1;
    if (sd_bus_get_name_creds(bus, "com.vurn.KestrovalParameters1", SD_BUS_CREDS_PID, &creds) >= 0)
        sd_bus_creds_get_pid(creds, &pid);
    sd_bus_creds_unref(creds);
    sd_bus_flush_close_unref(bus);
    return pid;
}

long resident_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

int open_descriptors(pid_t pid)
{
    // A process that is gone, or whose fd directory may not be read, counts as 0 rather than as an
    // error.
    std::error_code ignored;
    int n = 0;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored);
         it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

} // namespace robustness
