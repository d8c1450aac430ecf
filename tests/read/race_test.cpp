// SPDX-License-Identifier: LGPL-2.1-or-later
// Files and directories that change while the library reads them.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kestroval.h"
#include "support/fixture.h"
#include "support/interpose.h"
#include "support/observe.h"

namespace {

std::string path_of(int fd)
{
    char link[PATH_MAX] = {};
    ssize_t len = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    return len > 0 ? std::string(link, static_cast<std::size_t>(len)) : std::string();
}

struct change {
    const char *what;
    void (*apply)(const std::string &path);
};

void PrintTo(const change &c, std::ostream *os)
{
    *os << c.what;
}

void grow(const std::string &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
}

void shrink(const std::string &path)
{
    ASSERT_EQ(::truncate(path.c_str(), 3), 0);
}

void empty(const std::string &path)
{
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
}

class SizeRace : public SandboxTest, public ::testing::WithParamInterface<change> {};

// Between the size query and the read: the value read would be torn, so
// the read is an error, and nothing of it stays.
TEST_P(SizeRace, FileChangingSizeBeforeTheReadIsEIO)
{
    sandbox::write_param("P", "original value");
    sandbox::isolated([&] {
        std::vector<int> fds = sandbox::open_fds();
        std::size_t heap = sandbox::heap_in_use();
        interpose::on_fstat([&](int fd) {
            if (path_of(fd) == sandbox::param_path("P"))
                GetParam().apply(sandbox::param_path("P"));
        });
        errno = 0;
        EXPECT_EQ(kestroval_get_single("P"), nullptr);
        EXPECT_EQ(errno, EIO);
        sandbox::write_param("P", "original value");
        errno = 0;
        EXPECT_EQ(kestroval_get("P"), nullptr);
        EXPECT_EQ(errno, EIO);
        interpose::on_fstat(nullptr);
        EXPECT_EQ(sandbox::open_fds(), fds);

        // The next read sees the file as it now is.
        const char *now = kestroval_get("P");
        ASSERT_NE(now, nullptr);
        char *fresh = kestroval_get_single("P");
        EXPECT_STREQ(fresh, now);
        std::free(fresh);
        kestroval_free();
        if (sandbox::heap_checkable()) {
            EXPECT_EQ(sandbox::heap_in_use(), heap);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Changes, SizeRace,
    ::testing::Values(change{"grows", grow}, change{"shrinks", shrink}, change{"is emptied", empty}));

TEST_F(SandboxTest, DirectoryReplacedDuringAListing)
{
    for (const char *name : {"A", "B", "C"})
        sandbox::write_param(name, name);
    sandbox::isolated([] {
        std::vector<int> fds = sandbox::open_fds();
        bool replaced = false;
        interpose::on_readdir([&](const char *name) {
            if (replaced || name == nullptr || name[0] == '.')
                return 0;
            // The listing goes on in the old directory; its files are now
            // looked for in the new one, which has none of them.
            replaced = true;
            EXPECT_EQ(::rename(sandbox::param_dir, "/run/libkestroval.old"), 0);
            EXPECT_EQ(::mkdir(sandbox::param_dir, 0755), 0);
            sandbox::write_param("NEW", "new");
            return 0;
        });
        errno = 0;
        EXPECT_EQ(kestroval_get_all(), nullptr);
        EXPECT_EQ(errno, ENOENT);
        interpose::on_readdir(nullptr);
        EXPECT_TRUE(replaced);
        EXPECT_EQ(sandbox::open_fds(), fds);

        auto table = sandbox::table_records(kestroval_get_all());
        EXPECT_EQ(table, (decltype(table){{"NEW", "new"}}));
    });
}

} // namespace
