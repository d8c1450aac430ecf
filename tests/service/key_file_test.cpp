// SPDX-License-Identifier: LGPL-2.1-or-later
// A key file is its user's to read and never to change: root's, mode 0440,
// with an access ACL that lets its user read it. She can neither write it,
// make it writable, truncate it, change its ACL nor lease it, so no reader
// sees a value the store does not hold and no publish waits on her. A lease
// that root takes is met as a change, never waited on. Where the file
// system takes no ACLs (ramfs), the file stays its user's with mode 0400,
// and the service says so once.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "service/declared_fixture.h"
#include "service/service_fixture.h"
#include "support/isolate.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr char key_name[] = "VURNNSKEY-stclient";

std::string key_path()
{
    return sandbox::param_path(key_name);
}

// 0, or the errno of the call that failed.
int errno_of(int result)
{
    return result < 0 ? errno : 0;
}

int open_key(int flags)
{
    int fd = ::open(key_path().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return fd < 0 ? errno : errno_of(::close(fd));
}

int lease_key(int type)
{
    int fd = ::open(key_path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int r = errno_of(::fcntl(fd, F_SETLEASE, type));
    ::close(fd);
    return r;
}

struct attempt {
    const char *what;
    int (*run)(); // 0, or the errno
    int expected;
};

// What the key file's user might try, and what stops her.
const attempt attempts[] = {
    {"chmod 0600", [] { return errno_of(::chmod(key_path().c_str(), 0600)); }, EPERM},
    {"chown to herself",
     [] { return errno_of(::chown(key_path().c_str(), sandbox::stclient.uid, sandbox::stclient.gid)); }, EPERM},
    {"open for writing", [] { return open_key(O_WRONLY); }, EACCES},
    {"open for reading and writing", [] { return open_key(O_RDWR); }, EACCES},
    {"truncate", [] { return errno_of(::truncate(key_path().c_str(), 0)); }, EACCES},
    {"a read lease", [] { return lease_key(F_RDLCK); }, EACCES},
    {"a write lease", [] { return lease_key(F_WRLCK); }, EACCES},
    {"an ACL that lets her write",
     [] {
         std::string acl = user_acl_bytes(sandbox::stclient.uid, 6);
         return errno_of(::setxattr(key_path().c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0));
     },
     EPERM},
    {"the ACL removed", [] { return errno_of(::removexattr(key_path().c_str(), "system.posix_acl_access")); }, EPERM},
};

using KeyFileUser = ServiceTest;

TEST_F(KeyFileUser, ReadsItAndCannotChangeIt)
{
    ASSERT_EQ(set({{key_name, "own key"}, {"MODEL", "K8"}}), 0);
    directory before = published();
    ASSERT_EQ(before[key_name], key_file("own key", sandbox::stclient));
    // All tried before any is judged: a child of a case that failed
    // already reports a failure whatever it found.
    std::vector<int> got;
    for (const attempt &a : attempts)
        got.push_back(as_logged_in(sandbox::stclient, a.run));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], attempts[i].expected) << attempts[i].what << ": " << std::strerror(got[i]);
    // Nothing changed: nothing was put back, and the next request finds
    // the directory as it left it.
    ASSERT_EQ(set({{"REGION", "eu"}}), 0) << service_log();
    before["REGION"] = public_file("eu");
    EXPECT_EQ(published(), before);
    EXPECT_EQ(count_of(service_log(), "put back"), 0u) << service_log();
    // She reads her key through the library, which redirects the key
    // parameter to her file; another user reads it not.
    sandbox::as_user(sandbox::stclient, [] {
        char *value = kestroval_get_single("VURNNSKEY");
        ASSERT_NE(value, nullptr) << std::strerror(errno);
        EXPECT_STREQ(value, "own key");
        std::free(value);
    });
    sandbox::as_user(sandbox::keystore, [] {
        errno = 0;
        EXPECT_EQ(kestroval_get_single(key_name), nullptr);
        EXPECT_EQ(errno, EACCES);
    });
}

// A key file as releases up to 2.4.0 published it, its user's with 0400
// and no ACL, is published anew at the start; a descriptor opened before
// still reaches the old file, which no name holds any more.
TEST_F(KeyFileUser, GetsTheFormAtTheNextStart)
{
    ASSERT_EQ(set({{key_name, "own key"}}), 0);
    ASSERT_EQ(service.stop(), 0);
    ASSERT_EQ(::removexattr(key_path().c_str(), "system.posix_acl_access"), 0) << std::strerror(errno);
    ASSERT_EQ(::chown(key_path().c_str(), sandbox::stclient.uid, sandbox::stclient.gid), 0);
    ASSERT_EQ(::chmod(key_path().c_str(), 0400), 0);
    ASSERT_EQ(published()[key_name], (published_file{"own key", sandbox::stclient.uid, sandbox::stclient.gid, 0400}));
    int old = ::open(key_path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0) << std::strerror(errno);
    ASSERT_TRUE(service.start(service_args()));
    EXPECT_EQ(published()[key_name], key_file("own key", sandbox::stclient));
    struct stat st {};
    EXPECT_EQ(::fstat(old, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    ::close(old);
}

// At a clear under declarations every file is published again, each
// compared with its stored bytes, and so opened: a kept key file is opened
// while root holds a write lease on it.
class KeyFileLease : public Declared {
protected:
    std::vector<std::string> service_args() const override { return {"--keep", "HWID", "--keep", key_name}; }
};

TEST_F(KeyFileLease, AClearAnswersWhileRootHoldsALease)
{
    start_with("MODEL text\n");
    ASSERT_EQ(set({{key_name, "own key"}, {"MODEL", "K8"}}), 0);
    int ready[2], done[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    // The holder exits 0 when its lease is still held after the clear
    // answered: the break the service's open began is not waited out.
    pid_t holder = sandbox::start_child(nullptr, [&] {
        // The break's signal would end it.
        ::signal(SIGIO, SIG_IGN);
        int fd = ::open(key_path().c_str(), O_RDONLY | O_CLOEXEC);
        char taken = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1 || taken != 'y')
            return 2;
        char word;
        if (::read(done[0], &word, 1) != 1)
            return 3;
        return ::fcntl(fd, F_GETLEASE) != F_UNLCK ? 0 : 4;
    });
    ASSERT_GT(holder, 0);
    char taken = 'n';
    EXPECT_EQ(::read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y') << std::strerror(errno);
    int cleared = clear();
    EXPECT_EQ(::write(done[1], "x", 1), 1);
    EXPECT_EQ(sandbox::wait_child(holder), 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
    EXPECT_EQ(cleared, 0) << std::strerror(cleared) << "\n" << service_log();
    EXPECT_EQ(published()[key_name], key_file("own key", sandbox::stclient)) << service_log();
}

// ramfs takes no extended attributes at all: the fallback's own file
// system, mounted in the sandbox's namespace alone.
class KeyFileWithoutAcls : public ServiceTest {
protected:
    void prepare() override
    {
        ASSERT_EQ(::mount("none", sandbox::param_dir, "ramfs", 0, "mode=0755"), 0) << std::strerror(errno);
        mounted_ = true;
    }

    void TearDown() override
    {
        ServiceTest::TearDown();
        if (mounted_)
            ::umount2(sandbox::param_dir, MNT_DETACH);
    }

    bool mounted_ = false;
};

TEST_F(KeyFileWithoutAcls, StaysItsUsersAndTheServiceSaysSoOnce)
{
    constexpr char warning[] = "/run/libkestroval is on ramfs, which takes no ACLs: key files there stay their "
                               "users' to change";
    ASSERT_EQ(set({{"MODEL", "K8"}}), 0);
    // Only a key file meets it.
    EXPECT_EQ(count_of(service_log(), "takes no ACLs"), 0u) << service_log();
    ASSERT_EQ(set({{key_name, "own key"}, {"VURNNSKEY-keystore", "key"}}), 0) << service_log();
    ASSERT_EQ(set({{"VURNNSKEY-daemon", "daemon's"}}), 0) << service_log();
    const directory expected = {
        {"MODEL", public_file("K8")},
        {key_name, {"own key", sandbox::stclient.uid, sandbox::stclient.gid, 0400}},
        {"VURNNSKEY-keystore", {"key", sandbox::keystore.uid, sandbox::keystore.gid, 0400}},
        {"VURNNSKEY-daemon", {"daemon's", sandbox::daemon.uid, sandbox::daemon.gid, 0400}},
    };
    EXPECT_EQ(published(), expected);
    EXPECT_EQ(count_of(service_log(), warning), 1u) << service_log();
    sandbox::as_user(sandbox::stclient, [] {
        char *value = kestroval_get_single("VURNNSKEY");
        ASSERT_NE(value, nullptr) << std::strerror(errno);
        EXPECT_STREQ(value, "own key");
        std::free(value);
    });
    // Hers to change, and put back when she does.
    int changed = as_logged_in(sandbox::stclient, [] {
        if (::chmod(key_path().c_str(), 0600) != 0)
            return errno;
        int fd = ::open(key_path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        int r = fd < 0 || ::write(fd, "hers", 4) != 4 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return r;
    });
    EXPECT_EQ(changed, 0) << std::strerror(changed);
    EXPECT_TRUE(eventually([&] { return published() == expected; })) << service_log();
    // The start's publish meets it first.
    ASSERT_TRUE(restart());
    EXPECT_EQ(published(), expected);
    EXPECT_EQ(count_of(service_log(), warning), 2u) << service_log();
}

} // namespace
