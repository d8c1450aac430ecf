// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/child.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sandbox {

// Starts, watches and ends the helper processes of the tests. A forked helper ties its life to the
// test with end_with_parent, the test can wait for it to stop, and end_child kills and reaps it.
// run_captured covers a program that ends by itself: it lends the child two memfds, waits, and
// reads both back with read_from_start.
std::vector<std::string> command_line(const char *const *command, const std::vector<std::string> &args)
{
    std::vector<std::string> argv;
    for (const char *const *p = command; *p != nullptr; p++)
        argv.emplace_back(*p);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void end_with_parent()
{
    // Taken before the request, so that a parent that dies in between shows as a changed parent
    // pid.
    pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the request took effect.
    if (::getppid() != parent)
        std::_Exit(1);
}

bool await_stop(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    // Each round sleeps 1 ms, so 60000 rounds last a minute at the least.
    for (int i = 0; i < 60000; i++) {
        char stat[512];
        ssize_t n = -1;
        if (FILE *f = std::fopen(path.c_str(), "re")) {
            // Leaves one byte of the buffer for the NUL that strrchr needs.
            n = static_cast<ssize_t>(std::fread(stat, 1, sizeof stat - 1, f));
            std::fclose(f);
        }
        if (n > 0) {
            stat[n] = '\0';
            // The state follows the name, which may itself hold ") ".
            const char *after_name = std::strrchr(stat, ')');
            // In "12 (a) T) S 1" the last ")" leads to the state S, where the first would give a
            // false T.
            if (after_name != nullptr && after_name[1] == ' ' && after_name[2] == 'T')
                return true;
        }
        ::usleep(1000);
    }
    return false;
}

// A child writes through the same open file as its parent, so the offset stands at the end of the
// output; without the seek the first read would find nothing.
std::string read_from_start(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

void end_child(pid_t pid)
{
    ::kill(pid, SIGKILL);
    // Reaps the killed child, so no zombie stays behind; a signal only restarts the wait.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace sandbox

namespace sandbox {

captured run_captured(const std::function<void(int out_fd, int err_fd)> &exec)
{
    captured result;
    int out = ::memfd_create("stdout", MFD_CLOEXEC);
    int err = ::memfd_create("stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        result.failure = std::string("memfd_create: ") + std::strerror(errno);
        return result;
    }
    // Otherwise the child would inherit buffered text and could write it a second time.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        exec(out, err);
        // Reached when exec returns; without it the child would go on as a second copy of the
        // test.
        std::_Exit(127);
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0)
        result.failure = std::string("fork: ") + std::strerror(errno);
    else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else
        result.signal = WTERMSIG(status);
    result.out = read_from_start(out);
    result.err = read_from_start(err);
    ::close(out);
    ::close(err);
    return result;
}

} // namespace sandbox
