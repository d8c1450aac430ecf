// SPDX-License-Identifier: LGPL-2.1-or-later
// While the service runs, the run-time directory stays what it published:
// removed, or removed and made again, it is made again and published whole,
// also by the request that finds it gone; where it cannot be made again
// (/run read-only, as the service manager leaves it), the service ends with
// a failure so that the service manager makes it anew.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

using values = std::map<std::string, std::string>;

constexpr char gone_line[] = "was removed or moved away";

struct gone_case {
    const char *name;
    void (*make_it_gone)();
};

void PrintTo(const gone_case &c, std::ostream *os)
{
    *os << c.name;
}

void remove_it()
{
    sandbox::remove_param_dir();
}

void remove_and_make_again()
{
    // The user's folder takes the place of the service's in one step, and
    // the service's is removed after: removed, then made again, the
    // service would make it first.
    constexpr char made[] = "/run/kestroval-test-made";
    ASSERT_EQ(std::system("rm -rf /run/kestroval-test-made"), 0);
    ASSERT_EQ(::mkdir(made, 0777), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(made, sandbox::stclient.uid, sandbox::stclient.gid), 0);
    ASSERT_EQ(::chmod(made, 0777), 0);
    ASSERT_EQ(::renameat2(AT_FDCWD, made, AT_FDCWD, sandbox::param_dir, RENAME_EXCHANGE), 0) << std::strerror(errno);
    ASSERT_EQ(std::system("rm -rf /run/kestroval-test-made"), 0);
}

void move_away()
{
    ASSERT_EQ(std::system("rm -rf /run/kestroval-test-moved"), 0);
    ASSERT_EQ(::rename(sandbox::param_dir, "/run/kestroval-test-moved"), 0) << std::strerror(errno);
}

class RunDirGone : public ServiceTest, public ::testing::WithParamInterface<gone_case> {};

const values before_state = {{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY-daemon", "own"}};

TEST_P(RunDirGone, TheNextRequestIsPublishedWithEverythingElse)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY-daemon", "own"}}), 0);
    directory before = published();
    ASSERT_NO_FATAL_FAILURE(GetParam().make_it_gone());
    // At once, before the service may have seen it go.
    EXPECT_EQ(set({{"REGION", "eu"}}), 0) << service_log();
    directory after = before;
    after["REGION"] = public_file("eu");
    EXPECT_EQ(published(), after);
    struct stat st {};
    ASSERT_EQ(::lstat(sandbox::param_dir, &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::lstat(staging_dir, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // One line, though the request and the watch both find it gone.
    ASSERT_TRUE(eventually([] { return count_of(service_log(), gone_line) >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(count_of(service_log(), gone_line), 1u) << service_log();
    // The new directory is watched as the old one was.
    ASSERT_NO_FATAL_FAILURE(GetParam().make_it_gone());
    EXPECT_TRUE(eventually([] { return published_values() == values{{"HWID", "7d4.1"}, {"MODEL", "K8"},
                                                                       {"REGION", "eu"}, {"VURNNSKEY-daemon", "own"}}; }))
        << service_log();
}

TEST_P(RunDirGone, IsMadeAgainWithoutARequest)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY-daemon", "own"}}), 0);
    directory before = published();
    ASSERT_NO_FATAL_FAILURE(GetParam().make_it_gone());
    EXPECT_TRUE(eventually([&] { return published() == before; })) << service_log();
}

INSTANTIATE_TEST_SUITE_P(How, RunDirGone,
                         ::testing::Values(gone_case{"Removed", remove_it},
                                           gone_case{"RemovedAndMadeAgainByAUser", remove_and_make_again},
                                           gone_case{"MovedAway", move_away}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using StagingGone = ServiceTest;

// An rm -rf that stopped at a file put back meanwhile leaves the directory
// without its staging folder: it is made again, without a request, and
// publishing goes on.
TEST_F(StagingGone, IsMadeAgainAndPublishingGoesOn)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    directory before = published();
    ASSERT_EQ(std::system("rm -rf /run/libkestroval/.staging"), 0);
    struct stat st {};
    EXPECT_TRUE(eventually([&] { return ::lstat(staging_dir, &st) == 0; })) << service_log();
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(published(), before);
    EXPECT_EQ(set({{"REGION", "eu"}}), 0) << service_log();
    directory after = before;
    after["REGION"] = public_file("eu");
    EXPECT_EQ(published(), after) << service_log();
    EXPECT_EQ(count_of(service_log(), ".staging was removed"), 1u) << service_log();
}

using RunDirGoneForGood = ServiceTest;

// As under the service manager: /run is read-only, and only the directory's
// own mount was writable.
TEST_F(RunDirGoneForGood, EndsTheServiceWithAFailure)
{
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_EQ(::mount("/run", "/run", "none", MS_BIND, nullptr), 0) << std::strerror(errno);
    sandbox::remove_param_dir();
    ASSERT_EQ(::mount("none", "/run", "none", MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    bool told = eventually([] { return service_log().find("cannot make /run/libkestroval again") != std::string::npos; });
    int status = service.stop();
    ::umount2("/run", MNT_DETACH);
    EXPECT_TRUE(told) << service_log();
    EXPECT_EQ(status, 1) << service_log();
    // The next start makes it and publishes.
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (values{{"MODEL", "K8"}}));
}

} // namespace
