// SPDX-License-Identifier: LGPL-2.1-or-later
#include "service/daemon.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "daemon_command.h"
#include "support/child.h"
#include "support/journal_stream.h"

namespace service_test {
namespace {

// Runs the real daemon as a child process and follows it through start, readiness and exit. A
// start binds a datagram socket, forks, and polls for READY=1 while watching for an early exit; a
// run to exit captures the output instead. Both go through exec_service, which sets up descriptors
// and privileges in the child. pid_ is above zero only while a child is still to be reaped, and
// the log file gathers the output of successive starts.
constexpr char notify_path[] = "/run/kestroval-test-notify.sock";
// Generous: under valgrind or qemu a start takes seconds.
constexpr int ready_timeout_s = 120;

std::vector<std::string> command(const std::vector<std::string> &args)
{
    return sandbox::command_line(daemon_command, args);
}

// In the child: what the service manager would do with the shipped unit,
// then exec. Only the bounding set limits root: every capability but
// CAP_CHOWN goes, as CapabilityBoundingSet=CAP_CHOWN has it.
[[noreturn]] void exec_service(const std::vector<std::string> &args, int out, int err)
{
    // The pointers refer to the strings in args, which must stay alive until the exec; execvp
    // needs the closing null pointer.
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive the exec while the log's own
    // descriptor does not. Status 126 means the setup failed, 127 that the exec did.
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        std::_Exit(126);
    // Standard error is the journal's stream, as the unit has it.
    if (!sandbox::name_journal_stream(2))
        std::_Exit(126);
    // The kernel answers EINVAL for a number past its last capability, which ends the loop well
    // before 64 on kernels that know fewer.
    for (int cap = 0; cap < 64; cap++)
        if (cap != CAP_CHOWN && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno == EINVAL)
            break;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        std::_Exit(126);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
}

int exit_status(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool daemon::start(const std::vector<std::string> &args)
{
    int exited = -1;
    bool ready = start_or_exit(args, &exited);
    // When exited is still -1, start_or_exit has already reported the failure; only an early exit
    // is left to report here.
    if (!ready && exited != -1) {
        ADD_FAILURE() << "the service exited with status " << exited << " before it was ready; its log:\n"
                      << service_log();
    }
    return ready;
}

bool daemon::start_or_exit(const std::vector<std::string> &args, int *exited)
{
    *exited = -1;
    EXPECT_FALSE(running()) << "the service runs already";
    std::vector<std::string> all = {"--store", store_dir};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> argv = command(all);

    ::unlink(notify_path);
    int notify = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, notify_path);
    // The socket is bound before the fork, so the service cannot report readiness before there is
    // somewhere to send it.
    if (notify < 0 || ::bind(notify, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "notify socket: " << std::strerror(errno);
        return false;
    }
    int log = ::open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        ADD_FAILURE() << log_path << ": " << std::strerror(errno);
        ::close(notify);
        return false;
    }
    // Output still buffered would otherwise be copied into the child along with the rest of its
    // memory.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        sandbox::end_with_parent();
        ::setenv("NOTIFY_SOCKET", notify_path, 1);
        exec_service(argv, log, log);
    }
    ::close(log);
    if (pid < 0) {
        ::close(notify);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return false;
    }
    pid_ = pid;

    bool ready = false;
    std::time_t deadline = std::time(nullptr) + ready_timeout_s;
    while (!ready && std::time(nullptr) < deadline) {
        struct pollfd wait = {notify, POLLIN, 0};
        if (::poll(&wait, 1, 100) > 0) {
            char message[4096];
            ssize_t n = ::recv(notify, message, sizeof message - 1, 0);
            if (n > 0) {
                message[n] = '\0';
                ready = std::strstr(message, "READY=1") != nullptr;
            }
            // Waiting messages are read before the child's exit is looked at, so a READY=1 sent
            // just before it ended still counts as ready.
            continue;
        }
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its pid may be reused and must not be signalled again. Death
            // by signal 9 is reported as 137.
            pid_ = -1;
            *exited = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
    }
    ::close(notify);
    // This is the timeout case: the child is still running, and *exited stays -1.
    if (!ready && pid_ > 0) {
        ADD_FAILURE() << "the service did not get ready in " << ready_timeout_s << " s; its log:\n"
                      << service_log();
        sandbox::end_child(pid_);
        pid_ = -1;
    }
    return ready;
}

int daemon::stop(int signal)
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    int status = 0;
    int result = -1;
    for (int waited_ms = 0; waited_ms < ready_timeout_s * 1000; waited_ms += 10) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            result = exit_status(status);
            break;
        }
        ::usleep(10000);
    }
    // A child that died of a signal is already reaped and needs no killing. After a timeout,
    // status still holds its initial 0, which does not count as signalled, so the child is ended
    // here.
    if (result < 0 && !WIFSIGNALED(status))
        sandbox::end_child(pid_);
    pid_ = -1;
    return result;
}

daemon::~daemon()
{
    // Returns at once when nothing runs, since pid_ is then -1.
    stop();
}

exit_result run_to_exit(const std::vector<std::string> &args, const char *bus_address, void (*in_child)())
{
    exit_result result;
    std::vector<std::string> argv = command(args);
    sandbox::captured done = sandbox::run_captured([&](int out, int err) {
        sandbox::end_with_parent();
        if (bus_address != nullptr)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_address, 1);
        // What should end at once but serves instead fails the case, not
        // the whole run: the timer survives the exec.
        ::alarm(run_to_exit_deadline);
        // This has to come before exec_service, which drops the capabilities the hook may need.
        if (in_child != nullptr)
            in_child();
        exec_service(argv, out, err);
    });
    if (!done.failure.empty())
        ADD_FAILURE() << done.failure;
    result.status = done.status;
    result.out = std::move(done.out);
    result.err = std::move(done.err);
    return result;
}

std::string service_log()
{
    // Before the first start there may be no log file; that reads as an empty log.
    int fd = ::open(log_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text = sandbox::read_from_start(fd);
    ::close(fd);
    return text;
}

std::string service_log_with(const std::string &text)
{
    std::string log = service_log();
    // Looks again every 5 ms, for about 5 s of pauses. The log is returned even if text never
    // came, so the caller must still search it.
    for (int waited_ms = 0; log.find(text) == std::string::npos && waited_ms < 5000; waited_ms += 5) {
        const timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
        log = service_log();
    }
    return log;
}

} // namespace service_test
