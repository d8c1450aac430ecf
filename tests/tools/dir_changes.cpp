// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tools/dir_changes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace tool_test {

// Changes sandbox::param_dir with plain system calls, so that a tool waiting on it gets real
// directory events. publish() builds a file under staging_dir() and moves it in with a single
// rename, while unpublish() and rename_param() act on entries already there. Failed calls fail the
// current test; nothing is returned to the caller.
std::string staging_dir()
{
    return std::string(sandbox::param_dir) + "/.staging";
}

void publish(const std::string &name, const std::string &value, mode_t mode, uid_t uid)
{
    std::string staging = staging_dir();
    // From the second publish() on the folder is usually there, so EEXIST is fine.
    if (::mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST) {
        ADD_FAILURE() << staging << ": " << std::strerror(errno);
    }
    std::string staged = staging + "/" + name;
    // O_EXCL turns a leftover of the same name into a failure.
    int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << staged << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, value.data(), value.size()), static_cast<ssize_t>(value.size()));
    if (uid != static_cast<uid_t>(-1)) {
        EXPECT_EQ(::fchown(fd, uid, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
    }
    // Comes before the rename, so the final name never shows the temporary 0600; fchmod ignores
    // the umask.
    EXPECT_EQ(::fchmod(fd, mode), 0);
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(::rename(staged.c_str(), sandbox::param_path(name).c_str()), 0) << name << ": " << std::strerror(errno);
}

void unpublish(const std::string &name)
{
    EXPECT_EQ(::unlink(sandbox::param_path(name).c_str()), 0) << name << ": " << std::strerror(errno);
}

void rename_param(const std::string &from, const std::string &to)
{
    EXPECT_EQ(::rename(sandbox::param_path(from).c_str(), sandbox::param_path(to).c_str()), 0)
        << from << ": " << std::strerror(errno);
}

} // namespace tool_test
