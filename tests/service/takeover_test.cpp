// SPDX-License-Identifier: LGPL-2.1-or-later
// At its start the service takes its folders and the store's files over:
// whatever a stale copy, a restored backup or another user left there, the
// run-time directory is root's 0755, the staging folder root's 0700, the
// store root's 0700 and its slots and the files set aside root's 0600. It
// never follows a symbolic link: one in a folder's place stops the start.
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr char elsewhere[] = "/run/kestroval-test-elsewhere";

enum class kind { folder, link, file };

// What stands at a folder's place before the start.
struct folder_case {
    const char *name;
    const char *path;
    kind what;
    uid_t uid;
    mode_t mode;
    mode_t wanted; // the mode the service gives it
};

void PrintTo(const folder_case &c, std::ostream *os)
{
    *os << c.name;
}

struct stat status_of(const char *path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path, &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// Puts what the case says at path, in place of what is there.
void make(const folder_case &c)
{
    std::string command = std::string("rm -rf '") + c.path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    switch (c.what) {
    case kind::folder:
        ASSERT_EQ(::mkdir(c.path, 0700), 0) << c.path << ": " << std::strerror(errno);
        break;
    case kind::link:
        ASSERT_EQ(::mkdir(elsewhere, 0700), 0);
        ASSERT_EQ(::symlink(elsewhere, c.path), 0);
        return;
    case kind::file:
        ASSERT_EQ(::close(::open(c.path, O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
        break;
    }
    ASSERT_EQ(::chown(c.path, c.uid, c.uid), 0);
    ASSERT_EQ(::chmod(c.path, c.mode), 0);
}

class FolderTakeover : public ServiceTest, public ::testing::WithParamInterface<folder_case> {
protected:
    bool start_service() const override { return false; }
};

TEST_P(FolderTakeover, MakesItTheServicesOrStopsAtALink)
{
    const folder_case &c = GetParam();
    // A device that served before: a store and its files in /run.
    ASSERT_TRUE(service.start(service_args()));
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    directory published_before = published();
    ::rmdir(elsewhere);
    make(c);
    if (HasFatalFailure())
        return;
    // An ordinary user's files, planted while the folder was open to it.
    if (std::string(c.path) == sandbox::param_dir && c.what == kind::folder)
        sandbox::write_param("VURNNSKEY-keystore", "planted", 0644);

    if (c.what != kind::folder) {
        exit_result r = run_to_exit({"--store", store_dir, "--keep", "HWID"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(std::string(c.path) + " is not a folder"), std::string::npos) << r.err;
        // Nothing behind a link was followed.
        if (c.what == kind::link) {
            struct stat st = status_of(elsewhere);
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(std::system((std::string("test -z \"$(ls -A ") + elsewhere + ")\"").c_str()), 0);
        }
        return;
    }
    ASSERT_TRUE(service.start(service_args()));
    struct stat st = status_of(c.path);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, c.wanted);
    if (c.uid != 0 || c.mode != c.wanted) {
        EXPECT_NE(service_log().find(std::string("took over ") + c.path), std::string::npos) << service_log();
    }
    // What it publishes is the store's, and only that.
    if (std::string(c.path) != store_dir) {
        EXPECT_EQ(published(), published_before);
    }
    EXPECT_EQ(set({{"MODEL", "K9"}}), 0);
    EXPECT_EQ(published_values()["MODEL"], "K9");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderTakeover,
    ::testing::Values(
        folder_case{"run_dir_of_a_user", "/run/libkestroval", kind::folder, sandbox::stclient.uid, 0775, 0755},
        folder_case{"run_dir_open_to_all", "/run/libkestroval", kind::folder, 0, 0777, 0755},
        folder_case{"run_dir_closed_to_root", "/run/libkestroval", kind::folder, sandbox::stclient.uid, 0700, 0755},
        folder_case{"run_dir_without_any_mode", "/run/libkestroval", kind::folder, 0, 0000, 0755},
        folder_case{"run_dir_a_link", "/run/libkestroval", kind::link, 0, 0, 0},
        folder_case{"run_dir_a_file", "/run/libkestroval", kind::file, 0, 0644, 0},
        folder_case{"staging_of_a_user", "/run/libkestroval/.staging", kind::folder, sandbox::stclient.uid, 0700, 0700},
        folder_case{"staging_open_to_all", "/run/libkestroval/.staging", kind::folder, 0, 0777, 0700},
        folder_case{"staging_a_link", "/run/libkestroval/.staging", kind::link, 0, 0, 0},
        folder_case{"store_of_a_user", "/run/kestroval-test-store", kind::folder, sandbox::stclient.uid, 0755, 0700},
        folder_case{"store_open_to_all", "/run/kestroval-test-store", kind::folder, 0, 0777, 0700},
        folder_case{"store_a_link", "/run/kestroval-test-store", kind::link, 0, 0, 0}),
    [](const auto &row) { return std::string(row.param.name); });

// The store's files hold the key parameters in the clear: a backup restored
// with cp, or a slot someone changed, is root's 0600 again after the start,
// the files set aside as damaged included.
struct file_case {
    const char *name;
    uid_t uid;
    mode_t mode;
};

void PrintTo(const file_case &c, std::ostream *os)
{
    *os << c.name;
}

class StoreFileTakeover : public ServiceTest, public ::testing::WithParamInterface<file_case> {};

TEST_P(StoreFileTakeover, MakesEveryFileRootsAlone)
{
    const file_case &c = GetParam();
    ASSERT_EQ(set({{"VURNNSKEY", "secret"}}), 0);
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    // Both slots, and a file set aside at an earlier start.
    const std::string damaged = std::string(store_dir) + "/state.0.damaged-1";
    ASSERT_EQ(::close(::open(damaged.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
    for (const char *name : {"state.0", "state.1", "state.0.damaged-1"}) {
        std::string path = std::string(store_dir) + "/" + name;
        ASSERT_EQ(::chown(path.c_str(), c.uid, c.uid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    ASSERT_TRUE(service.start(service_args()));
    for (const char *name : {"state.0", "state.1", "state.0.damaged-1"}) {
        std::string path = std::string(store_dir) + "/" + name;
        struct stat st = status_of(path.c_str());
        EXPECT_EQ(st.st_uid, 0u) << name;
        EXPECT_EQ(st.st_gid, 0u) << name;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_NE(service_log().find(std::string("took over ") + path), std::string::npos) << service_log();
    }
    EXPECT_EQ(published_values()["MODEL"], "K8");
}

INSTANTIATE_TEST_SUITE_P(Files, StoreFileTakeover,
                         ::testing::Values(file_case{"readable_by_all", 0, 0644},
                                           file_case{"of_a_user", sandbox::stclient.uid, 0600},
                                           file_case{"of_a_user_readable_by_all", sandbox::stclient.uid, 0644}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
