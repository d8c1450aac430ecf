// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval watch while the run-time directory changes: one record per
// file put in place or gone, in order, each once, whatever system calls
// made it; nothing for what is no parameter file; and after the kernel
// drops events, what changed meanwhile all the same.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shared/param_name.h"
#include "support/child.h"
#include "support/sandbox.h"
#include "tools/dir_changes.h"
#include "tools/inotify_probe.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"

namespace {

using namespace tool_test;

// A name that would break a line, or drive a terminal: a newline, ESC, a
// C1 control (CSI) as UTF-8 encodes it, and the same byte alone, which is
// no UTF-8. And how a line shows it.
const std::string odd_name = "N\nL\x1b\xc2\x9b|\x9b";
const std::string odd_name_shown = "N\\nL\\x1b\\xc2\\x9b|\\x9b";

struct record {
    const char *word;
    std::string name;
};

// A record as watch writes it: the name escaped in a line, exact before a
// NUL byte.
std::string written(const record &r, bool null)
{
    return std::string(r.word) + " " + (!null && r.name == odd_name ? odd_name_shown : r.name);
}

// The sequence, from the test's own process, and what watch must report
// for it. What the comments call nothing must give no record.
void change_in_sequence()
{
    publish("A", "1");
    // Created, written, its mode set, closed: one change.
    sandbox::write_param("B", "2");
    publish("A", "3");
    // Truncated, written, its mode set, closed: one change.
    sandbox::write_param("B", "4");
    // Nothing: a mode is no new version.
    EXPECT_EQ(::chmod(sandbox::param_path("B").c_str(), 0600), 0);
    // Nothing: a name that fails the name rule, and what is no file.
    sandbox::write_param(".hidden", "x");
    EXPECT_EQ(::mkdir(sandbox::param_path("D").c_str(), 0755), 0);
    EXPECT_EQ(::rmdir(sandbox::param_path("D").c_str()), 0);
    EXPECT_EQ(::mkfifo(sandbox::param_path("F").c_str(), 0644), 0);
    unpublish("F");
    rename_param("A", "C");
    unpublish("B");
    publish(odd_name, "odd");
    publish("END", "");
}

const std::vector<record> sequence_records = {
    {"changed", "A"}, {"changed", "B"}, {"changed", "A"},     {"changed", "B"},  {"removed", "A"},
    {"changed", "C"}, {"removed", "B"}, {"changed", odd_name}, {"changed", "END"},
};

struct sequence_case {
    const char *name;
    std::vector<std::string> args;
    bool null;
    std::set<std::string> selected; // every name when empty
};

void PrintTo(const sequence_case &c, std::ostream *os)
{
    *os << c.name;
}

class WatchSequence : public ToolTest, public ::testing::WithParamInterface<sequence_case> {};

TEST_P(WatchSequence, ReportsEachChangeOnceInOrder)
{
    const sequence_case &c = GetParam();
    start({}, false);
    running_tool watch(c.args);
    ASSERT_TRUE(await_idle(watch, sandbox::param_dir));
    change_in_sequence();
    char end = c.null ? '\0' : '\n';
    std::vector<std::string> expected;
    for (const record &r : sequence_records)
        if (c.selected.empty() || c.selected.count(r.name) != 0)
            expected.push_back(written(r, c.null));
    watch.records_until(expected.back(), end);
    run_result result = watch.finish(SIGTERM);
    EXPECT_EQ(split_records(result.out, end), expected);
    EXPECT_EQ(result.out.back(), end);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WatchSequence,
    ::testing::Values(sequence_case{"every_name_in_lines", {"watch"}, false, {}},
                      sequence_case{"every_name_ended_by_nul", {"watch", "--null"}, true, {}},
                      sequence_case{"the_names_given", {"watch", "B", "C", odd_name, "END"}, false, {"B", "C", odd_name, "END"}}),
    [](const ::testing::TestParamInfo<sequence_case> &param) { return std::string(param.param.name); });

using Watch = ToolTest;

// The records a step gives, in the order of the names (one step's order is
// the directory's).
std::vector<std::string> next_step(running_tool &watch, std::size_t &seen, std::size_t count)
{
    std::vector<std::string> all = watch.records(seen + count);
    std::vector<std::string> step(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    std::sort(step.begin(), step.end());
    return step;
}

TEST_F(Watch, FollowsTheDirectoryAwayAndBack)
{
    start({file("A", "1"), file("B", "2")}, false);
    running_tool watch({"watch"});
    ASSERT_TRUE(await_idle(watch, sandbox::param_dir));
    std::size_t seen = 0;
    // Emptied and removed, as a reboot leaves /run.
    sandbox::remove_param_dir();
    EXPECT_EQ(next_step(watch, seen, 2), (std::vector<std::string>{"removed A", "removed B"}));
    ASSERT_TRUE(await_watch(watch, "/run"));
    ASSERT_EQ(::mkdir(sandbox::param_dir, 0755), 0);
    publish("C", "3");
    EXPECT_EQ(next_step(watch, seen, 1), (std::vector<std::string>{"changed C"}));
    // Renamed away: its files are gone from where they are read.
    ASSERT_EQ(::rename(sandbox::param_dir, "/run/moved"), 0);
    EXPECT_EQ(next_step(watch, seen, 1), (std::vector<std::string>{"removed C"}));
    // Renamed back with one more: what it holds is new.
    write_text("/run/moved/D", "4");
    ASSERT_EQ(::rename("/run/moved", sandbox::param_dir), 0);
    EXPECT_EQ(next_step(watch, seen, 2), (std::vector<std::string>{"changed C", "changed D"}));
    publish("E", "5");
    EXPECT_EQ(next_step(watch, seen, 1), (std::vector<std::string>{"changed E"}));
    // Emptied, and replaced by another renamed over it while something
    // holds it open, so that it lives on unlinked.
    for (const char *name : {"C", "D", "E"})
        unpublish(name);
    EXPECT_EQ(next_step(watch, seen, 3), (std::vector<std::string>{"removed C", "removed D", "removed E"}));
    ASSERT_EQ(::rmdir(staging_dir().c_str()), 0);
    int held = ::open(sandbox::param_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::mkdir("/run/replacement", 0755), 0);
    write_text("/run/replacement/F", "6");
    ASSERT_EQ(::rename("/run/replacement", sandbox::param_dir), 0);
    EXPECT_EQ(next_step(watch, seen, 1), (std::vector<std::string>{"changed F"}));
    ::close(held);
    publish("G", "7");
    EXPECT_EQ(next_step(watch, seen, 1), (std::vector<std::string>{"changed G"}));
    run_result result = watch.finish(SIGINT);
    EXPECT_EQ(split_records(result.out).size(), seen) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(Watch, WaitsForTheDirectoryMissingAtFirst)
{
    start({}, false);
    sandbox::remove_param_dir();
    running_tool watch({"watch", "MODEL"});
    ASSERT_TRUE(await_idle(watch, "/run"));
    ASSERT_EQ(::mkdir(sandbox::param_dir, 0755), 0);
    publish("OTHER", "x");
    publish("MODEL", "K7");
    watch.records_until("changed MODEL");
    run_result result = watch.finish(SIGTERM);
    EXPECT_EQ(result.out, "changed MODEL\n");
    EXPECT_EQ(result.status, 0);
}

long max_queued_events()
{
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    long n = -1;
    in >> n;
    return n;
}

// The names that a replay of the records leaves, from `start`.
std::set<std::string> replayed(std::set<std::string> names, const std::vector<std::string> &records)
{
    for (const std::string &r : records) {
        if (r.rfind("changed ", 0) == 0)
            names.insert(r.substr(8));
        else if (r.rfind("removed ", 0) == 0)
            names.erase(r.substr(8));
        else
            ADD_FAILURE() << "not a record: " << r;
    }
    return names;
}

std::set<std::string> parameter_files()
{
    std::set<std::string> names;
    DIR *dir = ::opendir(sandbox::param_dir);
    if (dir == nullptr)
        return names;
    while (const struct dirent *d = ::readdir(dir))
        if (kestroval::param_name_is_valid(d->d_name) && d->d_type == DT_REG)
            names.insert(d->d_name);
    ::closedir(dir);
    return names;
}

// Stopped, the watch lets the kernel's queue fill up: everything after
// its overflow is dropped, the removals and new names at the end among it.
// What watch reports must still lead to the directory as it is.
TEST_F(Watch, ReportsWhatTheKernelDroppedWhenItsQueueOverflowed)
{
    long queue = max_queued_events();
    if (queue <= 0 || queue > 100000)
        GTEST_SKIP() << "fs.inotify.max_queued_events is " << queue << ": too many events to fill the queue";
    entries files;
    std::set<std::string> at_start;
    for (const char *name : {"R0", "R1", "R2", "R3", "R4", "P0", "P1"}) {
        files.push_back(file(name, "first"));
        at_start.insert(name);
    }
    start(files, false);
    running_tool watch({"watch"});
    ASSERT_TRUE(await_idle(watch, sandbox::param_dir));
    ASSERT_EQ(::kill(watch.pid(), SIGSTOP), 0);
    ASSERT_TRUE(sandbox::await_stop(watch.pid()));
    for (long i = 0; i < queue + 1000; i++)
        publish("P" + std::to_string(i % 50), std::to_string(i));
    for (const char *name : {"R0", "R1", "R2", "R3", "R4"})
        unpublish(name);
    for (const char *name : {"Q0", "Q1", "Q2", "Q3", "Q4"})
        publish(name, "new");
    ASSERT_EQ(::kill(watch.pid(), SIGCONT), 0);
    // While the queue is still full this change is dropped too, and the
    // rescan reports it; after the rescan the queue takes the next.
    publish("AFTER", "");
    watch.records_when(
        [](const std::vector<std::string> &r) { return std::find(r.begin(), r.end(), "changed AFTER") != r.end(); }, '\n',
        "changed AFTER");
    publish("END", "");
    std::vector<std::string> records = watch.records_until("changed END");
    run_result result = watch.finish(SIGTERM);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    // Fewer records than changes: the kernel did drop some.
    EXPECT_LT(static_cast<long>(records.size()), queue + 1000 + 5 + 5 + 2);
    EXPECT_EQ(replayed(at_start, records), parameter_files());
    for (const char *name : {"R0", "R1", "R2", "R3", "R4"})
        EXPECT_EQ(std::count(records.begin(), records.end(), std::string("removed ") + name), 1) << name;
    for (const char *name : {"Q0", "Q1", "Q2", "Q3", "Q4", "AFTER", "END"})
        EXPECT_EQ(std::count(records.begin(), records.end(), std::string("changed ") + name), 1) << name;
}

TEST_F(Watch, EndsQuietlyWhenItsOutputIsClosed)
{
    start({}, false);
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    running_tool watch({"watch"}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_TRUE(await_idle(watch, sandbox::param_dir));
    publish("A", "1");
    char line[16] = {};
    EXPECT_EQ(::read(pipe_fds[0], line, sizeof line), 10);
    EXPECT_STREQ(line, "changed A\n");
    // The reader goes; the next record finds no one.
    ::close(pipe_fds[0]);
    publish("B", "2");
    run_result result = watch.finish();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

TEST_F(Watch, FailsWhenItsOutputCannotBeWritten)
{
    start({}, false);
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    running_tool watch({"watch"}, full);
    ::close(full);
    ASSERT_TRUE(await_idle(watch, sandbox::param_dir));
    publish("A", "1");
    run_result result = watch.finish();
    EXPECT_EQ(result.err, "kestroval: standard output: No space left on device\n");
    EXPECT_EQ(result.status, 1);
}

} // namespace
