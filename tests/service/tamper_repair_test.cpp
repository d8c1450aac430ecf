// SPDX-License-Identifier: LGPL-2.1-or-later
// While the service runs, each file of the run-time directory stays what it
// published: whoever changes one (root by hand, a key file's ACL
// included), it is put back with the stored value, owner, mode and ACL; a
// file the store does not hold goes, one missing comes back. Its own
// publishing puts nothing back, a flood of changes is put right in few
// passes while requests are still answered, and the log holds a few lines
// a name, then how many it left out.
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/child.h"
#include "support/sandbox.h"

namespace {

using namespace service_test;

constexpr char put_back_line[] = "was not what the service published: put back as stored";
constexpr char removed_line[] = "is no parameter of the store: removed";

std::string path_of(const char *name)
{
    return std::string(sandbox::param_dir) + "/" + name;
}

// Writes bytes over what the file holds, in place, as an editor that keeps
// the inode does. 0, or an errno.
int write_in_place(const char *name, const char *bytes)
{
    int fd = ::open(path_of(name).c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ssize_t n = ::write(fd, bytes, std::strlen(bytes));
    int error = n < 0 ? errno : 0;
    return ::close(fd) != 0 ? errno : error;
}

int errno_unless(bool ok)
{
    return ok ? 0 : errno;
}

constexpr char key_name[] = "VURNNSKEY-stclient";

// Each returns 0, or the errno of the step that failed.
struct tampering {
    const char *name;
    int (*tamper)();
    // What the log names: the file put back, or removed.
    const char *file;
    const char *line;
};

void PrintTo(const tampering &t, std::ostream *os)
{
    *os << t.name;
}

const tampering tamperings[] = {
    // The key file's own user can change nothing of it (key_file_test.cpp):
    // root can, by hand. The change time tells each, though owner, mode and
    // size may be as before.
    {"RootGivesTheKeyFileToAnotherReader",
     [] {
         std::string acl = user_acl_bytes(sandbox::keystore.uid, 4);
         return errno_unless(
             ::setxattr(path_of(key_name).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0);
     },
     key_name, put_back_line},
    {"RootTakesTheKeyFilesAclAway",
     [] { return errno_unless(::removexattr(path_of(key_name).c_str(), "system.posix_acl_access") == 0); }, key_name,
     put_back_line},
    {"RootOpensTheKeyFileToAll", [] { return errno_unless(::chmod(path_of(key_name).c_str(), 0444) == 0); }, key_name,
     put_back_line},
    {"RootEditsInPlace", [] { return write_in_place("MODEL", "K9"); }, "MODEL", put_back_line},
    {"RootEditsAndRenames",
     [] {
         sandbox::write_param(".MODEL.swp", "K9");
         return errno_unless(::rename(path_of(".MODEL.swp").c_str(), path_of("MODEL").c_str()) == 0);
     },
     "MODEL", put_back_line},
    {"RootGivesAFileAway", [] { return errno_unless(::chown(path_of("HWID").c_str(), sandbox::stclient.uid, 0) == 0); },
     "HWID", put_back_line},
    {"FileRemoved", [] { return errno_unless(::unlink(path_of("MODEL").c_str()) == 0); }, "MODEL", put_back_line},
    {"ForeignFileAdded",
     [] {
         sandbox::write_param("EXTRA", "x");
         return 0;
     },
     "EXTRA", removed_line},
    {"ReplacedByALink",
     [] {
         int r = errno_unless(::unlink(path_of("MODEL").c_str()) == 0);
         return r == 0 ? errno_unless(::symlink("/etc/passwd", path_of("MODEL").c_str()) == 0) : r;
     },
     "MODEL", put_back_line},
    {"ReplacedByAFolder",
     [] {
         int r = errno_unless(::unlink(path_of("MODEL").c_str()) == 0);
         if (r == 0)
             r = errno_unless(::mkdir(path_of("MODEL").c_str(), 0755) == 0);
         if (r == 0)
             sandbox::write_param("MODEL/inside", "K9");
         return r;
     },
     "MODEL", put_back_line},
};

class Tampered : public ServiceTest, public ::testing::WithParamInterface<tampering> {};

TEST_P(Tampered, IsPutBackAsStored)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {key_name, "own key"}}), 0);
    directory before = published();
    ASSERT_EQ(before[key_name], key_file("own key", sandbox::stclient));
    auto start = std::chrono::steady_clock::now();
    // Some tamperings take several steps (a link replaces a removed file).
    // Held while they run, the service meets them as one change; woken
    // between two, it would rightly put back twice.
    ASSERT_EQ(::kill(service.pid(), SIGSTOP), 0);
    bool held = sandbox::await_stop(service.pid());
    int tampered = GetParam().tamper();
    ASSERT_EQ(::kill(service.pid(), SIGCONT), 0);
    ASSERT_TRUE(held);
    ASSERT_EQ(tampered, 0) << std::strerror(tampered);
    EXPECT_TRUE(eventually([&] { return published() == before; })) << service_log();
    RecordProperty("put_back_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::steady_clock::now() - start)
                                                       .count()));
    // One line for the file, which names it and shows no value.
    std::string line = std::string("\"") + GetParam().file + "\" in " + sandbox::param_dir + " " + GetParam().line;
    EXPECT_TRUE(eventually([&] { return count_of(service_log(), line) == 1; })) << service_log();
    for (const char *value : {"tampered", "K9", "own key", "K8"})
        EXPECT_EQ(service_log().find(value), std::string::npos) << service_log();
    // The next request finds the directory as it left it.
    ASSERT_EQ(set({{"REGION", "eu"}}), 0) << service_log();
    before["REGION"] = public_file("eu");
    EXPECT_EQ(published(), before);
}

INSTANTIATE_TEST_SUITE_P(How, Tampered, ::testing::ValuesIn(tamperings),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

using OwnPublish = ServiceTest;

TEST_F(OwnPublish, PutsNothingBack)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}, {key_name, "own key"}}), 0);
    ASSERT_EQ(set({{"MODEL", "K9"}, {key_name, "new key"}, {"REGION", "eu"}}), 0);
    ASSERT_EQ(add({{"ADDED", "1"}}), 0);
    ASSERT_EQ(clear(), 0);
    ASSERT_EQ(set({{"MODEL", "K8"}, {key_name, "own key"}}), 0);
    // A change of the case's own, after the service's: once it is put
    // back, every event before it was looked at.
    ASSERT_EQ(::chmod(path_of("MODEL").c_str(), 0600), 0);
    ASSERT_TRUE(eventually([] { return count_of(service_log(), put_back_line) >= 1; })) << service_log();
    std::string log = service_log();
    EXPECT_EQ(count_of(log, put_back_line), 1u) << log;
    EXPECT_EQ(count_of(log, "\"MODEL\" in /run/libkestroval " + std::string(put_back_line)), 1u) << log;
    EXPECT_EQ(count_of(log, removed_line), 0u) << log;
}

using TamperFlood = ServiceTest;

TEST_F(TamperFlood, IsPutRightInFewPassesWhileRequestsAreAnswered)
{
    records state;
    for (int i = 0; i < 50; ++i)
        state.emplace_back("P" + std::to_string(i), "value " + std::to_string(i));
    state.emplace_back(key_name, "own key");
    ASSERT_EQ(set(state), 0);
    directory expected = published();
    // Each file changed and changed back, again and again, in one burst
    // with a request in its midst.
    int changes = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 50; ++i) {
            std::string path = path_of(("P" + std::to_string(i)).c_str());
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
            changes += 2;
        }
        if (round == 10) {
            ASSERT_EQ(set({{"REQUEST", "1"}}), 0) << service_log();
        }
    }
    // More names than a pass keeps: it looks at every name instead.
    for (int i = 0; i < 1100; ++i)
        sandbox::write_param("F" + std::to_string(i), "x");
    ASSERT_EQ(set({{"REQUEST", "2"}}), 0) << service_log();
    expected["REQUEST"] = public_file("2");
    EXPECT_TRUE(eventually([&] { return published() == expected; })) << service_log();
    // Each file is put back once a pass, not once a change.
    std::string log = service_log();
    std::size_t put_back = count_of(log, put_back_line);
    RecordProperty("put_back_lines", static_cast<int>(put_back));
    EXPECT_GE(put_back, 50u) << log;
    EXPECT_LT(put_back * 4, static_cast<std::size_t>(changes)) << log;
    // Each foreign file removed is told: by a line of its own while the
    // log's limit counts by name, then with the other names, whose count
    // the end of the interval (here the stop) gives.
    ASSERT_EQ(service.stop(), 0);
    log = service_log();
    const std::string others = " repairs of other names in /run/libkestroval not logged";
    std::size_t at = log.find(others);
    ASSERT_NE(at, std::string::npos) << log;
    std::size_t line = log.rfind(' ', at - 1) + 1;
    std::size_t not_logged = std::stoul(log.substr(line, at - line));
    EXPECT_EQ(count_of(log, removed_line) + not_logged, 1100u) << log;
}

using RepairLog = ServiceTest;

// Root changes MODEL twelve times and HWID three, each change once the last
// is put back: one repair each. The log holds five lines of MODEL's in the
// ten seconds that follow the first, all three of HWID's, then one line
// for the seven of MODEL's it left out; a repair after that is logged
// again.
TEST_F(RepairLog, HoldsFiveLinesANameInTenSecondsThenHowManyItLeftOut)
{
    ASSERT_EQ(set({{"HWID", "7d4.1"}, {"MODEL", "K8"}}), 0);
    const directory expected = published();
    auto change = [&](const char *name, int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(::chmod(path_of(name).c_str(), 0600), 0);
            ASSERT_TRUE(eventually([&] { return published() == expected; })) << service_log();
        }
    };
    ASSERT_NO_FATAL_FAILURE(change("MODEL", 12));
    ASSERT_NO_FATAL_FAILURE(change("HWID", 3));
    const std::string model_line = std::string("\"MODEL\" in /run/libkestroval ") + put_back_line;
    const std::string hwid_line = std::string("\"HWID\" in /run/libkestroval ") + put_back_line;
    const std::string summary = "7 repairs of \"MODEL\" in /run/libkestroval not logged: at most 5 lines a name "
                                "every 10 s";
    // Not a measure of speed: long enough for the interval to end.
    std::string log = service_log();
    for (int waited_ms = 0; count_of(log, "not logged") == 0 && waited_ms < 60000; waited_ms += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = service_log();
    }
    EXPECT_EQ(count_of(log, model_line), 5u) << log;
    EXPECT_EQ(count_of(log, hwid_line), 3u) << log;
    EXPECT_EQ(count_of(log, summary), 1u) << log;
    EXPECT_EQ(count_of(log, "not logged"), 1u) << log;
    ASSERT_NO_FATAL_FAILURE(change("MODEL", 1));
    EXPECT_TRUE(eventually([&] { return count_of(service_log(), model_line) == 6; })) << service_log();
}

} // namespace
