// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/system_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/bus_config.h"
#include "support/child.h"
#include "support/sandbox.h"

namespace sandbox {
namespace {

constexpr char config_path[] = "/run/dbus/kestroval-test-bus.conf";

// A daemon that has not listened after this long is taken as hung.
constexpr int start_timeout_ms = 20000;

bool write_config()
{
    // The folder may be left from an earlier bus in the same sandbox.
    if (::mkdir("/run/dbus", 0755) != 0 && errno != EEXIST)
        return false;
    FILE *file = std::fopen(config_path, "we");
    if (file == nullptr)
        return false;
    bool ok = std::fputs(bus_config, file) >= 0;
    return std::fclose(file) == 0 && ok;
}

// Reads the first line the daemon prints on `fd`: its address.
std::string read_address(int fd)
{
    std::string line;
    char ch;
    // Reads byte by byte up to the newline. The time-out starts anew for each byte.
    while (line.empty() || line.back() != '\n') {
        struct pollfd ready = {fd, POLLIN, 0};
        int n = ::poll(&ready, 1, start_timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        // A daemon that exits early closes the pipe, so read gives 0 and the failure shows at once
        // instead of after the time-out. This needs the parent's own copy of the write end closed
        // first.
        if (n <= 0 || ::read(fd, &ch, 1) != 1)
            return {};
        line += ch;
    }
    line.pop_back();
    return line;
}

} // namespace

// The work is in start() because the fatal assertions return from their function without a value,
// which a constructor does not allow.
system_bus::system_bus(const char *config_file, const char *socket) : socket_(socket)
{
    start(config_file);
}

void system_bus::start(const char *config_file)
{
    // Outside the sandbox the socket path is the machine's own system bus.
    ASSERT_TRUE(unavailable_reason().empty()) << "no system bus outside the sandbox";
    ASSERT_TRUE(write_config()) << config_path << ": " << std::strerror(errno);
    if (config_file == nullptr)
        config_file = config_path;
    // Both ends close on exec. The child lifts that for the write end alone, whose number stays
    // the same across fork and exec: descriptor 7 is passed as "--print-address=7".
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0) << std::strerror(errno);
    // Everything the child needs is made before fork: it only execs.
    std::string print_address = "--print-address=" + std::to_string(pipe_fds[1]);
    std::string config = std::string("--config-file=") + config_file;
    const char *argv[] = {"dbus-daemon", "--nofork", "--nopidfile", config.c_str(),
                          print_address.c_str(), nullptr};

    // Empties the stdio buffers, so that the child starts without a copy of pending output.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        end_with_parent();
        ::fcntl(pipe_fds[1], F_SETFD, 0);
        ::execvp(argv[0], const_cast<char **>(argv));
        std::fprintf(stderr, "cannot run dbus-daemon: %s\n", std::strerror(errno));
        // Leaves without running the exit handlers and static destructors copied from the test
        // program.
        std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        FAIL() << "fork: " << std::strerror(errno);
    }
    // Stored before the address is awaited, so that stop() can end a daemon that never prints one.
    pid_ = pid;
    address_ = read_address(pipe_fds[0]);
    ::close(pipe_fds[0]);
    if (address_.empty()) {
        // Must precede FAIL, which returns from here.
        stop();
        FAIL() << "dbus-daemon did not start (its messages are above)";
    }
}

system_bus::~system_bus()
{
    stop();
}

// Does nothing when no daemon was started or it was stopped already, so the destructor may follow
// an earlier stop().
void system_bus::stop()
{
    if (pid_ <= 0)
        return;
    end_child(pid_);
    pid_ = -1;
    ::unlink(socket_.c_str());
}

} // namespace sandbox
