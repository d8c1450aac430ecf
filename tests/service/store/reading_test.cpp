// SPDX-License-Identifier: LGPL-2.1-or-later
// What the store and the defaults read with: a file read whole up to the
// bound its caller gives, and the walk through a folder, where a readdir
// that fails is an error, not the end of the folder.
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "shared/dir_entries.h"
#include "shared/read_to_end.h"
#include "shared/unique_fd.h"
#include "store_dir.h"
#include "support/interpose.h"
#include "whole_file.h"

namespace {

using kestrovald::byte_buffer;
using kestrovald::file_kind;
using kestrovald::read_whole_file;
using store_test::store_dir;

struct bound_case {
    const char *name;
    std::size_t size;
    std::size_t bound;
    int expected;
};

// By its name: gtest would print the bytes of the record, padding included.
void PrintTo(const bound_case &c, std::ostream *os)
{
    *os << c.name;
}

class BoundTest : public ::testing::TestWithParam<bound_case> {};

// A regular file, where fstat gives the size, and a pipe, which is read
// until its end: each stops at the bound alike.
TEST_P(BoundTest, AFileLongerThanTheBoundIsEFBIG)
{
    const bound_case &c = GetParam();
    const std::string bytes(c.size, 'x');

    store_dir dir;
    dir.write("f", bytes);
    kestroval::unique_fd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    file_kind kind = file_kind::absent;
    byte_buffer out;
    ASSERT_EQ(read_whole_file(fd.get(), "f", c.bound, &kind, out), c.expected);
    if (c.expected == 0) {
        EXPECT_EQ(kind, file_kind::regular);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data.get()), out.size), bytes);
    }

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    kestroval::unique_fd reader(ends[0]), writer(ends[1]);
    // Written from another thread: more than a pipe holds at once. A
    // reader that stops at the bound leaves it EPIPE, and the SIGPIPE that
    // comes with it, blocked in this thread, is taken here.
    std::thread feed([&] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(writer.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                const timespec now{};
                ::sigtimedwait(&pipe_signal, nullptr, &now);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        writer.reset();
    });
    kestroval::growing_array<unsigned char> piped;
    // Room for one byte at first: the array grows many times.
    int r = kestroval::read_to_end(reader.get(), 1, c.bound, piped);
    // The writer may be left blocked by a reader that stopped at the bound.
    reader.reset();
    feed.join();
    ASSERT_EQ(r, c.expected);
    if (r == 0) {
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(piped.data()), piped.size()), bytes);
        // Room after the bytes, for the zero a parser writes there.
        EXPECT_GT(piped.room(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoundTest,
                         ::testing::Values(bound_case{"empty", 0, 0, 0},
                                           bound_case{"one_byte_past_nothing", 1, 0, -EFBIG},
                                           bound_case{"just_below", 99999, 100000, 0},
                                           bound_case{"exactly_the_bound", 100000, 100000, 0},
                                           bound_case{"one_byte_past", 100001, 100000, -EFBIG},
                                           bound_case{"far_past", 300000, 100000, -EFBIG},
                                           bound_case{"no_bound", 300000, kestroval::no_size_bound, 0}),
                         [](const auto &row) { return std::string(row.param.name); });

// list --all and the service's walks count on this: a readdir that fails
// after some entries is an error, and the entries before it were seen.
TEST(DirEntriesTest, AFailedReadIsAnErrorNotTheEnd)
{
    store_dir dir;
    for (const char *name : {"a", "b", "c", "d"})
        dir.write(name, name);
    kestroval::unique_fd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);

    std::set<std::string> all;
    ASSERT_EQ(kestroval::for_each_entry(fd.get(), [&](const struct dirent &e) {
                  all.insert(e.d_name);
                  return 0;
              }),
              0);
    EXPECT_EQ(all, (std::set<std::string>{"a", "b", "c", "d"}));

    int given = 0;
    interpose::on_readdir([&](const char *name) {
        if (name == nullptr || name[0] == '.')
            return 0;
        return ++given > 2 ? EIO : 0;
    });
    std::set<std::string> seen;
    int r = kestroval::for_each_entry(fd.get(), [&](const struct dirent &e) {
        seen.insert(e.d_name);
        return 0;
    });
    interpose::on_readdir(nullptr);
    EXPECT_EQ(r, -EIO);
    EXPECT_EQ(seen.size(), 2u);

    // An error of the caller's is kept while the walk goes on to the end.
    seen.clear();
    r = kestroval::for_each_entry(fd.get(), [&](const struct dirent &e) {
        seen.insert(e.d_name);
        return std::strcmp(e.d_name, "b") == 0 ? -EACCES : 0;
    });
    EXPECT_EQ(r, -EACCES);
    EXPECT_EQ(seen, all);
}

} // namespace
