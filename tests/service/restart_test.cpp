// SPDX-License-Identifier: LGPL-2.1-or-later
// The state outlives the service, and a run-time directory that a reboot
// emptied or someone changed is made to match the store again at start.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "service/service_fixture.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

using Restart = ServiceTest;

TEST_F(Restart, TheStateOutlivesTheService)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"EMPTY", ""}}), 0);
    directory before = published();
    ASSERT_TRUE(restart());
    EXPECT_EQ(published(), before);
    ASSERT_EQ(set({{"MODEL", "K9"}}), 0);
    ASSERT_TRUE(restart());
    EXPECT_EQ(published_values(),
              (std::map<std::string, std::string>{{"EMPTY", ""}, {"HWID", "7d4.1"}, {"MODEL", "K9"}}));
}

// One byte flipped in the current slot after its request was answered: the
// start serves the generation before it, and its warning says what it
// found, what it serves, that the slot stays for the next commit, and that
// the answered request is lost if the damage came after it.
TEST_F(Restart, ADamagedCurrentSlotIsToldAsAPossibleLoss)
{
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    ASSERT_EQ(set({{"SERIAL", "FIRST-0001"}}), 0);
    EXPECT_EQ(service.stop(), 0);
    // Generation 2, the answered SERIAL, is in state.1.
    const std::string current = std::string(store_dir) + "/state.1";
    std::string bytes = stored_files().at("state.1");
    std::size_t at = bytes.find("FIRST-0001");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x01;
    std::ofstream(current, std::ios::trunc | std::ios::binary) << bytes;
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"MODEL", "K8"}}));
    const std::string told = current + " is damaged (checksum mismatch) (its header names generation 2): either a "
                             "commit was cut short by a crash or a power cut and never answered, or the slot was "
                             "damaged after its commit was answered, and then a request answered after generation 1 "
                             "is lost. Serving generation 1 from state.0; state.1 stays, and the next commit writes "
                             "over it: see RECOVERY in kestrovald(8) before the next request";
    EXPECT_NE(service_log().find("<4>kestrovald: " + told), std::string::npos) << service_log();
    EXPECT_EQ(service_log().find("FIRST-"), std::string::npos) << service_log();
}

TEST_F(Restart, AnEmptiedRunDirectoryIsPublishedWhole)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"VURNNSKEY", "shared"}, {"VURNNSKEY-daemon", "own"}}), 0);
    directory before = published();
    EXPECT_EQ(service.stop(), 0);
    // A reboot: /run starts empty, without the directory itself.
    sandbox::remove_param_dir();
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published(), before);
}

TEST_F(Restart, StaleAndChangedFilesAreMadeToMatch)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {"REGION", "eu"}}), 0);
    directory before = published();
    EXPECT_EQ(service.stop(), 0);
    sandbox::write_param("STALE", "left over");
    sandbox::write_param("MODEL", "changed by hand");
    ASSERT_EQ(::chmod(sandbox::param_path("HWID").c_str(), 0600), 0);
    ASSERT_EQ(::unlink(sandbox::param_path("REGION").c_str()), 0);
    ASSERT_EQ(::mkdir(sandbox::param_path("REGION").c_str(), 0755), 0);
    sandbox::write_param("REGION/inside", "x");
    ASSERT_EQ(::mkdir(sandbox::param_path("stale-dir").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("MODEL", sandbox::param_path("LINK").c_str()), 0);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published(), before);
}

// A stale tree deeper than any fixed limit, where the start cleans up: a
// name that is no parameter's, a parameter's name, the staging folder. In
// each folder of it a file, and a link to a folder outside, which must be
// removed as a link and never followed.
struct deep_tree_case {
    const char *name;
    const char *top; // in /run/libkestroval
};

void PrintTo(const deep_tree_case &c, std::ostream *os)
{
    *os << c.name;
}

class DeepStaleTree : public ServiceTest, public ::testing::WithParamInterface<deep_tree_case> {};

constexpr char outside[] = "/run/kestroval-test-outside";
constexpr int tree_depth = 200;

// Makes top and tree_depth folders below it, by descriptors: the path of the
// deepest would be longer than a path may be.
void make_deep_tree(const std::string &top)
{
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0) << top << ": " << std::strerror(errno);
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0) << std::strerror(errno);
    for (int depth = 0; depth < tree_depth; ++depth) {
        int file = ::openat(dir, "file", O_WRONLY | O_CREAT | O_EXCL, 0644);
        EXPECT_GE(file, 0) << std::strerror(errno);
        ::close(file);
        EXPECT_EQ(::symlinkat(outside, dir, "link"), 0) << std::strerror(errno);
        EXPECT_EQ(::mkdirat(dir, "sub-folder-of-a-long-name", 0755), 0) << std::strerror(errno);
        int sub = ::openat(dir, "sub-folder-of-a-long-name", O_RDONLY | O_DIRECTORY);
        ::close(dir);
        dir = sub;
        ASSERT_GE(dir, 0) << std::strerror(errno);
    }
    ::close(dir);
}

TEST_P(DeepStaleTree, IsRemovedWhateverItsDepth)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    directory before = published();
    EXPECT_EQ(service.stop(), 0);
    ASSERT_TRUE(::mkdir(outside, 0755) == 0 || errno == EEXIST) << std::strerror(errno);
    const std::string kept = std::string(outside) + "/kept";
    std::ofstream(kept) << "outside the tree";
    if (std::strcmp(GetParam().top, "MODEL") == 0) {
        ASSERT_EQ(::unlink(sandbox::param_path("MODEL").c_str()), 0);
    }
    ASSERT_NO_FATAL_FAILURE(make_deep_tree(sandbox::param_path(GetParam().top)));

    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published(), before);
    EXPECT_EQ(set({{"REGION", "eu"}}), 0);
    struct stat st;
    EXPECT_EQ(::stat(kept.c_str(), &st), 0) << std::strerror(errno);
    std::string log = service_log_with("SetParameters \"REGION\": done");
    EXPECT_EQ(log.find("symbolic links"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Where, DeepStaleTree,
                         ::testing::Values(deep_tree_case{"AStaleName", "stale-tree"},
                                           deep_tree_case{"AParametersName", "MODEL"},
                                           deep_tree_case{"TheStagingFolder", ".staging/HWID"}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST_F(Restart, KeyFilesAreReadByTheirUsersAlone)
{
    ASSERT_EQ(set({{"VURNNSKEY", "shared"}, {"VURNNSKEY-daemon", "daemon's"},
                   {"VURNNSKEY-keystore", "keystore's"}, {"VURNNSKEY-nosuchuser", "nobody's yet"}}),
              0);
    const directory expected = {
        {"VURNNSKEY", public_file("shared")},
        {"VURNNSKEY-daemon", key_file("daemon's", sandbox::daemon)},
        {"VURNNSKEY-keystore", key_file("keystore's", sandbox::keystore)},
        // Root's alone while the user does not exist: no one else may read
        // it.
        {"VURNNSKEY-nosuchuser", {"nobody's yet", 0, 0, 0400}},
    };
    EXPECT_EQ(published(), expected);
    ASSERT_TRUE(restart());
    EXPECT_EQ(published(), expected);
    // Each user reads their own key through the library, and only that.
    sandbox::as_user(sandbox::daemon, [] {
        char *value = kestroval_get_single("VURNNSKEY");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "daemon's");
        std::free(value);
        errno = 0;
        EXPECT_EQ(kestroval_get_single("VURNNSKEY-keystore"), nullptr);
        EXPECT_EQ(errno, EACCES);
    });
    sandbox::as_user(sandbox::nobody, [] {
        char *value = kestroval_get_single("VURNNSKEY");
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "shared");
        std::free(value);
    });
}

TEST_F(Restart, AKeyFileGoesToItsUserOnceTheUserExistsAndFollowsHerUid)
{
    ASSERT_EQ(set({{"VURNNSKEY-latecomer", "k"}}), 0);
    EXPECT_EQ(published()["VURNNSKEY-latecomer"], (published_file{"k", 0, 0, 0400}));
    std::ifstream in(sandbox::passwd_path());
    const std::string passwd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(sandbox::passwd_path(), std::ios::app)
        << "latecomer:x:904:904:late:/nonexistent:/usr/sbin/nologin\n";
    // Any publish resolves the owners again, not only a change of the file.
    ASSERT_EQ(set({{"OTHER", "x"}}), 0);
    EXPECT_EQ(published()["VURNNSKEY-latecomer"], key_file("k", {"latecomer", 904, 904}));
    // Renumbered, she is the one its ACL names.
    std::ofstream(sandbox::passwd_path(), std::ios::trunc)
        << passwd << "latecomer:x:905:905:late:/nonexistent:/usr/sbin/nologin\n";
    ASSERT_EQ(set({{"OTHER", "y"}}), 0);
    EXPECT_EQ(published()["VURNNSKEY-latecomer"], key_file("k", {"latecomer", 905, 905}));
    std::ofstream(sandbox::passwd_path(), std::ios::trunc) << passwd;
}

TEST_F(Restart, SigintEndsTheServiceAsSigtermDoes)
{
    ASSERT_EQ(set({{"A", "a"}}), 0);
    EXPECT_EQ(service.stop(SIGINT), 0);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published_values(), (std::map<std::string, std::string>{{"A", "a"}}));
}

// A store from an earlier life of the device: the service starts on it.
class StartOnState : public ServiceTest {
protected:
    bool start_service() const override { return false; }
};

TEST_F(StartOnState, AStoreThatCannotBeReadStopsTheStartAndIsLeftAlone)
{
    std::ofstream(std::string(store_dir) + "/state.0") << "not a store";
    std::ofstream(std::string(store_dir) + "/state.1") << "nor this";
    std::map<std::string, std::string> before = stored_files();
    exit_result r = run_to_exit({"--store", store_dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no good generation"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kestrovald(8)"), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), before);
}

// As a service manager makes each folder it lets a hardened service write:
// the same file system, but a rename from the staging folder into the
// run-time directory fails. The start says so, rather than every request.
TEST_F(StartOnState, AStagingFolderThatIsAMountOfItsOwnStopsTheStart)
{
    const char *staging = service_test::staging_dir;
    ASSERT_TRUE(::mkdir(staging, 0700) == 0 || errno == EEXIST) << std::strerror(errno);
    ASSERT_EQ(::mount(staging, staging, "none", MS_BIND, nullptr), 0) << std::strerror(errno);
    // The service tells mounts apart by the ids the kernel gives them; where
    // they do not come through (qemu-user passes none on), it can only
    // compare file systems, and this setup goes unseen until a request.
    struct statx run_dir, staged;
    bool told_apart = ::statx(AT_FDCWD, "/run", 0, STATX_MNT_ID, &run_dir) == 0 &&
                      ::statx(AT_FDCWD, staging, 0, STATX_MNT_ID, &staged) == 0 &&
                      (run_dir.stx_mask & staged.stx_mask & STATX_MNT_ID) != 0 &&
                      run_dir.stx_mnt_id != staged.stx_mnt_id;
    if (!told_apart) {
        ::umount2(staging, MNT_DETACH);
        GTEST_SKIP() << "statx gives no mount ids that tell the two apart here";
    }
    exit_result r = run_to_exit({"--store", store_dir});
    ::umount2(staging, MNT_DETACH);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("two mounts"), std::string::npos) << r.err;
}

TEST_F(StartOnState, AStoreDirectoryThatIsAFileStopsTheStart)
{
    std::string file = std::string(store_dir) + "/file";
    std::ofstream(file) << "x";
    exit_result r = run_to_exit({"--store", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("<3>kestrovald: "), std::string::npos) << r.err;
    EXPECT_EQ(stored_files(), (std::map<std::string, std::string>{{"file", "x"}}));
}

} // namespace
