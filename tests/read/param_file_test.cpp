// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading one parameter file: the bytes exactly, and the error number of
// every way a read can fail, with no descriptor left behind.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/interpose.h"

namespace {

using ParamFile = SandboxTest;

// Multiplying by 7, which is odd, runs through all 256 byte values, and i / 251 shifts the pattern
// by one every 251 bytes: index 1 gives 7, index 251 gives 222 instead of 221. Without that shift
// the data would repeat every 256 bytes, and a block read twice or put in the wrong place could go
// unnoticed.
std::string every_byte_value(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST_F(ParamFile, KeepsTheBytesExactly)
{
    // The strings with a zero byte need their explicit length, because a plain literal would end
    // at the first zero.
    const std::string contents[] = {
        "",
        "7d4.1\n",
        "\n",
        std::string("a\0b", 3),
        std::string("\0", 1),
        "  spaces and\ttabs  \r\n",
        every_byte_value(1 << 20),
    };
    for (const std::string &content : contents) {
        SCOPED_TRACE("content of " + std::to_string(content.size()) + " bytes");
        sandbox::write_param("P", content);
        sandbox::isolated([&] {
            char *value = kestroval_get_single("P");
            ASSERT_NE(value, nullptr) << std::strerror(errno);
            // The buffer holds the whole file and one zero byte after it,
            // even past an embedded zero byte.
            EXPECT_EQ(std::string(value, content.size() + 1), content + '\0');
            std::free(value);
        });
    }
}

struct failure_case {
    const char *what;
    void (*prepare)();
    // Null means that the read runs without a change of user.
    const sandbox::user *as;
    int expected_errno;
};

void PrintTo(const failure_case &c, std::ostream *os)
{
    *os << c.what;
}

void make_nothing() {}
// clang-format off
void make_private_file() { sandbox::write_param("P", "secret", 0600); }
// Linux lets a directory be opened for reading, and the failure comes at the read itself. The case
// table expects EIO for it.
void make_directory() { ::mkdir(sandbox::param_path("P").c_str(), 0755); }
// Nothing creates the target, so the open follows the link to a missing file and gets ENOENT, just
// as for an absent one.
void make_dangling_link() { ::symlink("/run/libkestroval/elsewhere", sandbox::param_path("P").c_str()); }
void make_missing_dir() { sandbox::remove_param_dir(); }
// clang-format on
void make_unreadable_dir()
{
    // The file must be written before the directory is closed. The refusal then comes from the
    // directory's missing search permission.
    sandbox::write_param("P", "behind a closed directory");
    ::chmod(sandbox::param_dir, 0700);
}

class ReadFailure : public SandboxTest, public ::testing::WithParamInterface<failure_case> {};

TEST_P(ReadFailure, SetsItsErrorNumberAndClosesEverything)
{
    const failure_case &c = GetParam();
    if (c.as != nullptr && c.as->uid != 0)
        REQUIRE_USER_SWITCH();
    c.prepare();
    // The check is one closure so that both ways of running it below apply the same expectations.
    // The descriptor list is taken inside it, right before the call, so descriptors opened by the
    // setup do not count as leaks.
    auto check = [&] {
        std::vector<int> before = sandbox::open_fds();
        errno = 0;
        EXPECT_EQ(kestroval_get_single("P"), nullptr);
        EXPECT_EQ(errno, c.expected_errno) << std::strerror(errno);
        EXPECT_EQ(sandbox::open_fds(), before);
    };
    if (c.as != nullptr && c.as->uid != 0)
        sandbox::as_user(*c.as, check);
    else
        sandbox::isolated(check);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Failures, ReadFailure,
    ::testing::Values(
        failure_case{"absent file", make_nothing, nullptr, ENOENT},
        failure_case{"dangling symbolic link", make_dangling_link, nullptr, ENOENT},
        failure_case{"missing directory", make_missing_dir, nullptr, ENOENT},
        failure_case{"file of another user", make_private_file, &sandbox::nobody, EACCES},
        failure_case{"directory not searchable", make_unreadable_dir, &sandbox::nobody, EACCES},
        failure_case{"directory in place of a file", make_directory, nullptr, EIO}));
// clang-format on

// What a call gave: its text, or the error number.
std::string outcome(const char *value)
{
    // The quotes keep a value apart from an error, so a file that held the text "errno EIO" could
    // not match a failure. errno is looked at only for a null value.
    return value != nullptr ? std::string("\"") + value + "\"" : std::string("errno ") + strerrorname_np(errno);
}

// For kestroval_get_single, whose result belongs to the caller. Results of kestroval_get go
// straight to outcome(), because the cache keeps them.
std::string owned_outcome(char *value)
{
    std::string text = outcome(value);
    std::free(value);
    return text;
}

// kestroval_get_hwid has no null to return, so 0 is taken as failure and errno is cleared first to
// show what this call set. A success is printed in decimal: 0x7d401 becomes "513025".
std::string hwid_outcome()
{
    errno = 0;
    std::uint32_t hwid = kestroval_get_hwid();
    return hwid != 0 ? std::to_string(hwid) : outcome(nullptr);
}

struct fifo_case {
    const char *what;
    const char *fifo; // the name that is a FIFO
    // Kept as a callable so that it runs inside the sandbox, with the alarm already set, and not
    // while the table of cases is built.
    std::function<std::string()> call;
    std::string expected;
};

void PrintTo(const fifo_case &c, std::ostream *os)
{
    *os << c.what;
}

class FifoRead : public SandboxTest, public ::testing::WithParamInterface<fifo_case> {
protected:
    void populate() override
    {
        // HWID is left out when it is to be the FIFO itself, since mkfifo fails on an existing
        // name. In the other cases it is the plain file that an override read may fall back to.
        if (std::strcmp(GetParam().fifo, "HWID") != 0)
            sandbox::write_param("HWID", "7d4.1");
        ASSERT_EQ(::mkfifo(sandbox::param_path(GetParam().fifo).c_str(), 0644), 0);
    }
};

// A FIFO that no one writes: opening it for reading would wait for ever,
// and so would a read. The alarm ends a call that waits, and fails the case.
TEST_P(FifoRead, IsEIOAtOnce)
{
    const fifo_case &c = GetParam();
    sandbox::isolated([&] {
        ::alarm(20);
        EXPECT_EQ(c.call(), c.expected);
        ::alarm(0);
    });
}

// A list of records ended by a null pair. Its name is the FIFO's, so add meets the FIFO when it
// tests the existing record, and it hands back the error number as its result.
const kestroval_param add_request[] = {{"P", "v"}, {nullptr, nullptr}};

INSTANTIATE_TEST_SUITE_P(EveryReader, FifoRead,
    ::testing::Values(
        fifo_case{"get_single", "P", [] { return owned_outcome(kestroval_get_single("P")); }, "errno EIO"},
        fifo_case{"get", "P", [] { return outcome(kestroval_get("P")); }, "errno EIO"},
        fifo_case{"get_hwid of HWID", "HWID", hwid_outcome, "errno EIO"},
        // A failed override only means the plain file answers...
        fifo_case{"get_hwid beside HWID-fixed", "HWID-fixed", hwid_outcome, std::to_string(0x7d401)},
        fifo_case{"get_single of HWID beside HWID-fixed", "HWID-fixed",
                  [] { return owned_outcome(kestroval_get_single("HWID")); }, "\"7d4.1\""},
        // ...except through the cache.
        fifo_case{"get of HWID beside HWID-fixed", "HWID-fixed", [] { return outcome(kestroval_get("HWID")); },
                  "errno EIO"},
        // The test of add's record: nothing is sent, so no bus is needed.
        fifo_case{"add", "P", [] { return std::string("result ") + strerrorname_np(kestroval_add(add_request)); },
                  "result EIO"}),
    [](const ::testing::TestParamInfo<fifo_case> &param) {
        std::string name = param.param.what;
        // GoogleTest accepts only letters, digits and underscores here, so "get_hwid beside
        // HWID-fixed" becomes "get_hwid_beside_HWID_fixed". The cast matters because isalnum is
        // undefined for negative char values.
        std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST_F(ParamFile, SuccessLeavesNoDescriptor)
{
    sandbox::write_param("P", "v");
    sandbox::isolated([] {
        std::vector<int> before = sandbox::open_fds();
        // Repeated so that even a leak on some of the calls would show in the list.
        for (int i = 0; i < 100; i++)
            std::free(kestroval_get_single("P"));
        EXPECT_EQ(sandbox::open_fds(), before);
    });
}

TEST_F(ParamFile, OpensReadOnlyAndCloseOnExec)
{
    sandbox::write_param("P", "v");
    sandbox::write_param("HWID", "1.2");
    sandbox::write_param("HWID-fixed", "3.4");
    sandbox::write_param("VURNNSKEY", "k");
    sandbox::isolated([] {
        int opens = 0;
        interpose::on_open([&](const char *path, int flags) {
            // The prefix is 18 characters long, final slash included. Opens elsewhere, such as
            // those of the C library, are neither checked nor counted.
            if (std::strncmp(path, "/run/libkestroval/", 18) != 0)
                return;
            opens++;
            // O_RDONLY is 0 on Linux, so it cannot be tested as a bit. The access mode has to be
            // masked out and compared.
            EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << path;
            EXPECT_NE(flags & O_CLOEXEC, 0) << path;
            // Without this flag, opening a FIFO that has no writer would block, which the FifoRead
            // cases rule out.
            EXPECT_NE(flags & O_NONBLOCK, 0) << path;
            EXPECT_EQ(flags & (O_CREAT | O_TRUNC | O_APPEND), 0) << path;
        });
        std::free(kestroval_get_single("P"));
        std::free(kestroval_get_single("VURNNSKEY"));
        std::free(kestroval_get_single("absent"));
        EXPECT_NE(kestroval_get_hwid(), 0u);
        // The hook refers to the local counter, so it is removed before that counter goes out of
        // scope.
        interpose::on_open(nullptr);
        // One open for each of the four calls. The absent file counts although its open fails, and
        // kestroval_get_hwid stops at HWID-fixed without opening HWID.
        EXPECT_EQ(opens, 4);
    });
}

#if SIZE_MAX <= UINT32_MAX
// A file whose size + 1 does not fit size_t must not be read into a wrapped
// buffer: no allocation, no read, ENOMEM. Only a 32-bit size_t meets one.
TEST_F(ParamFile, FileTooLargeForMemoryIsENOMEM)
{
    // Cut to 32 bits, 2^32 becomes 0 and 5 * 2^30 becomes 2^30, a believable size. 2^32 - 1 still
    // fits, but adding one for the closing zero byte wraps it to 0.
    constexpr std::uint64_t sizes[] = {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) - 1,
                                       std::uint64_t{5} << 30};
    for (std::uint64_t size : sizes) {
        SCOPED_TRACE("sparse file of " + std::to_string(size) + " bytes");
        int fd = ::open(sandbox::param_path("BIG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so files of several gigabytes take almost no disk
        // space.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        sandbox::isolated([] {
            errno = 0;
            EXPECT_EQ(kestroval_get_single("BIG"), nullptr);
            EXPECT_EQ(errno, ENOMEM);
        });
    }
}
#endif

} // namespace
