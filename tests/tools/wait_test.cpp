// SPDX-License-Identifier: LGPL-2.1-or-later
// kestroval wait while the names arrive: it is watching before anything
// changes, must not end while a name is still missing, and ends with 0
// once the last can be read, however it came.
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/isolate.h"
#include "support/sandbox.h"
#include "tools/dir_changes.h"
#include "tools/inotify_probe.h"
#include "tools/tool_fixture.h"
#include "tools/tool_runner.h"
#include "tool_command.h"

namespace {

using namespace tool_test;

struct arrival {
    const char *name;
    std::vector<std::string> names; // what wait waits for
    entries before = {};            // the directory when wait starts
    bool no_directory = false;      // no run-time directory then
    const sandbox::user *as = nullptr;
    // What happens once wait watches; it may check that wait still waits.
    std::function<void(running_tool &)> arrive = {};
};

void PrintTo(const arrival &a, std::ostream *os)
{
    *os << a.name;
}

// wait has not ended: after a pause long enough for it to have read
// whatever the last change gave it.
void still_waiting(running_tool &wait)
{
    ::usleep(100000);
    EXPECT_TRUE(wait.running()) << "wait ended before its last name arrived";
}

void make_run_dir()
{
    ASSERT_EQ(::mkdir(sandbox::param_dir, 0755), 0);
}

std::vector<arrival> arrivals()
{
    // clang-format off
    return {
        {.name = "renamed_into_place", .names = {"MODEL"}, .arrive = [](running_tool &) { publish("MODEL", "K7"); }},
        // Created, written, its mode set, closed: in place at the close.
        {.name = "written_in_place", .names = {"MODEL"},
         .arrive = [](running_tool &) { sandbox::write_param("MODEL", "K7"); }},
        {.name = "made_readable", .names = {"MODEL"}, .before = {unreadable("MODEL")},
         .arrive = [](running_tool &) { EXPECT_EQ(::chmod(sandbox::param_path("MODEL").c_str(), 0644), 0); }},
        {.name = "several_in_order", .names = {"A", "B", "C"},
         .arrive =
             [](running_tool &wait) {
                 publish("A", "1");
                 still_waiting(wait);
                 publish("B", "2");
                 still_waiting(wait);
                 publish("C", "3");
             }},
        {.name = "several_in_another_order", .names = {"A", "B", "C"},
         .arrive =
             [](running_tool &wait) {
                 publish("C", "3");
                 still_waiting(wait);
                 sandbox::write_param("A", "1");
                 still_waiting(wait);
                 publish("B", "2");
             }},
        // Every name at once: one that goes again counts no more.
        {.name = "one_gone_again_before_the_last", .names = {"A", "B"}, .before = {file("A", "1")},
         .arrive =
             [](running_tool &wait) {
                 // Its first look, which found A, is over.
                 still_waiting(wait);
                 unpublish("A");
                 publish("B", "2");
                 still_waiting(wait);
                 publish("A", "1");
             }},
        // The directory itself comes later: made, or renamed into place
        // already holding the name.
        {.name = "directory_made_later", .names = {"MODEL"}, .no_directory = true,
         .arrive =
             [](running_tool &wait) {
                 make_run_dir();
                 still_waiting(wait);
                 publish("MODEL", "K7");
             }},
        {.name = "directory_renamed_into_place", .names = {"MODEL"}, .no_directory = true,
         .arrive =
             [](running_tool &) {
                 ASSERT_EQ(::mkdir("/run/new-params", 0755), 0);
                 EXPECT_EQ(::symlink("K7", "/run/new-params/unrelated"), 0);
                 write_text("/run/new-params/MODEL", "K7");
                 EXPECT_EQ(::rename("/run/new-params", sandbox::param_dir), 0);
             }},
        // It goes away (a reboot empties /run) and comes back.
        {.name = "directory_gone_and_back", .names = {"MODEL"}, .before = {file("OTHER", "x")},
         .arrive =
             [](running_tool &wait) {
                 sandbox::remove_param_dir();
                 still_waiting(wait);
                 make_run_dir();
                 publish("MODEL", "K7");
             }},
        {.name = "hwid_through_its_override", .names = {"HWID"}, .before = {unreadable("HWID")},
         .arrive = [](running_tool &) { publish("HWID-fixed", "1.2"); }},
        {.name = "as_an_ordinary_user", .names = {"MODEL"}, .as = &sandbox::nobody,
         .arrive = [](running_tool &) { publish("MODEL", "K7"); }},
        // daemon reads the key parameter from a file of its own, which
        // only it may read: the shared one is no answer.
        {.name = "key_file_of_its_own", .names = {"VURNNSKEY"}, .as = &sandbox::daemon,
         .arrive =
             [](running_tool &wait) {
                 publish("VURNNSKEY", "shared");
                 still_waiting(wait);
                 publish("VURNNSKEY-daemon", "own", 0400, sandbox::daemon.uid);
             }},
    // clang-format on
    };
}

class WaitUntil : public ToolTest, public ::testing::WithParamInterface<arrival> {};

TEST_P(WaitUntil, ItArrives)
{
    const arrival &a = GetParam();
    if (a.as != nullptr)
        REQUIRE_USER_SWITCH();
    start(a.before, false);
    if (a.no_directory)
        sandbox::remove_param_dir();
    std::vector<std::string> args = {"wait"};
    args.insert(args.end(), a.names.begin(), a.names.end());
    running_tool wait(args, -1, a.as);
    ASSERT_TRUE(await_idle(wait, a.no_directory ? "/run" : sandbox::param_dir));
    EXPECT_TRUE(wait.running()) << "wait ended before anything arrived";
    a.arrive(wait);
    run_result result = wait.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Table, WaitUntil, ::testing::ValuesIn(arrivals()),
                         [](const ::testing::TestParamInfo<arrival> &param) { return std::string(param.param.name); });

// Past a per-user inotify limit, wait and watch name the sysctl to raise,
// not "Too many open files": in a user namespace of its own, whose limits
// stack under the system's, the tool gets no instance, or no watch.
TEST_F(ToolTest, NamesTheInotifyLimitThatRanOut)
{
    start({}, false);
    std::string tool;
    for (const char *const *word = tool_command; *word != nullptr; word++)
        tool += std::string("'") + *word + "' ";
    const std::string instances = "the user's inotify instances are used up (sysctl fs.inotify.max_user_instances)\n";
    const std::string watches = "the user's inotify watches are used up (sysctl fs.inotify.max_user_watches)\n";
    struct limit_case {
        const char *limit; // of /proc/sys/user, set to 0
        const char *command;
        std::string err;
    };
    const limit_case cases[] = {
        {"max_inotify_instances", "wait --timeout 1 MODEL", "kestroval: wait: cannot watch /run/libkestroval: " + instances},
        {"max_inotify_instances", "watch", "kestroval: watch: cannot watch /run/libkestroval: " + instances},
        {"max_inotify_watches", "wait --timeout 1 MODEL", "kestroval: wait: cannot watch /run/libkestroval: " + watches},
        {"max_inotify_watches", "watch", "kestroval: watch: cannot watch /run/libkestroval: " + watches},
    };
    for (const limit_case &c : cases) {
        std::string inner = std::string("echo 0 > /proc/sys/user/") + c.limit + " && exec " + tool + c.command;
        // Root with its capabilities, to make the namespace.
        run_result result = run({"unshare", "--user", "--map-root-user", "/bin/sh", "-c", inner}, nullptr, &sandbox::root);
        if (result.err.rfind("unshare", 0) == 0)
            GTEST_SKIP() << "no user namespace of its own: " << result.err;
        EXPECT_EQ(result.err, c.err) << c.command;
        EXPECT_EQ(result.status, 1) << c.command;
    }
}

} // namespace
