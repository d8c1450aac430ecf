// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tools/tool_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <linux/securebits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child.h"
#include "tool_command.h"

namespace tool_test {
namespace {

[[noreturn]] void exec_child(char *const *argv, int out, int err, const char *stdout_path, const sandbox::user *as)
{
    int in = ::open("/dev/null", O_RDONLY);
    if (stdout_path != nullptr)
        out = ::open(stdout_path, O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        std::_Exit(126);
    // The groups a login gives the user: the bus daemon takes a caller's
    // groups from its socket.
    if (as != nullptr && (::initgroups(as->login, as->gid) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
        std::fprintf(stderr, "cannot become %s: %s\n", as->login, std::strerror(errno));
        std::_Exit(126);
    }
    // The timer survives the exec.
    ::alarm(run_deadline);
    // Root keeps its uid but gets no capabilities from exec, so a file
    // that its mode keeps from its owner is unreadable (EACCES), while the
    // build tree, wherever it lies, stays reachable. Asked for as root, it
    // is root as a device's administrator is, capabilities and all.
    if (as != &sandbox::root && ::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED) != 0 &&
        ::geteuid() == 0) {
        std::fprintf(stderr, "cannot drop root's capabilities: %s\n", std::strerror(errno));
        std::_Exit(126);
    }
    // A sanitizer's allocator would stop the tool at an allocation it cannot
    // make; the C library's returns null, which the library reports.
    for (const char *variable : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char *options = std::getenv(variable);
        std::string value = std::string(options != nullptr ? options : "") + ":allocator_may_return_null=1";
        ::setenv(variable, value.c_str(), 1);
    }
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    std::_Exit(127);
}

std::vector<std::string> tool_argv(const std::vector<std::string> &args)
{
    return sandbox::command_line(tool_command, args);
}

// AddressSanitizer tells of each allocation it lets fail; the tool's own
// messages are what the cases compare.
std::string without_sanitizer_notes(const std::string &err)
{
    static const std::regex sanitizer_note("==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
    return std::regex_replace(err, sanitizer_note, "");
}

} // namespace

run_result run(const std::vector<std::string> &args, const char *stdout_path, const sandbox::user *as)
{
    run_result result;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    sandbox::captured done = sandbox::run_captured(
        [&](int out, int err) { exec_child(argv.data(), out, err, stdout_path, as); });
    if (!done.failure.empty())
        ADD_FAILURE() << done.failure;
    else if (done.status < 0)
        ADD_FAILURE() << args[0] << " died of signal " << done.signal;
    result.status = done.status;
    result.out = std::move(done.out);
    result.err = std::move(done.err);
    return result;
}

run_result run_tool(const std::vector<std::string> &args, const char *stdout_path, const sandbox::user *as)
{
    run_result result = run(tool_argv(args), stdout_path, as);
    result.err = without_sanitizer_notes(result.err);
    return result;
}

running_tool::running_tool(const std::vector<std::string> &args, int stdout_fd, const sandbox::user *as)
{
    if (stdout_fd < 0)
        out_ = ::memfd_create("stdout", MFD_CLOEXEC);
    err_ = ::memfd_create("stderr", MFD_CLOEXEC);
    if ((stdout_fd < 0 && out_ < 0) || err_ < 0) {
        ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> words = tool_argv(args);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0)
        exec_child(argv.data(), stdout_fd >= 0 ? stdout_fd : out_, err_, nullptr, as);
    if (pid_ < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
}

running_tool::~running_tool()
{
    if (pid_ > 0 && !ended_)
        sandbox::end_child(pid_);
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
}

bool running_tool::running()
{
    if (pid_ <= 0 || ended_)
        return false;
    pid_t got;
    while ((got = ::waitpid(pid_, &status_, WNOHANG)) < 0 && errno == EINTR) {
    }
    ended_ = got == pid_;
    return !ended_;
}

std::string running_tool::output() const
{
    // pread: the tool writes through the same open file, whose offset a
    // seek would move under it.
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (out_ >= 0 && (n = ::pread(out_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::vector<std::string> split_records(const std::string &text, char end)
{
    std::vector<std::string> records;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = text.find(end, at);
        if (next == std::string::npos) {
            records.push_back(text.substr(at));
            break;
        }
        records.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    return records;
}

std::vector<std::string> running_tool::records_when(
    const std::function<bool(const std::vector<std::string> &)> &done, char end, const std::string &what)
{
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        std::string text = output();
        std::vector<std::string> records = split_records(text, end);
        // Only what is ended counts.
        if (!text.empty() && text.back() != end)
            records.pop_back();
        if (done(records))
            return records;
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= static_cast<time_t>(run_deadline) || !running()) {
            // What came last, once it has ended.
            records = split_records(output(), end);
            if (!done(records))
                ADD_FAILURE() << "waited for " << what << ", got " << records.size() << " records";
            return records;
        }
        ::usleep(5000);
    }
}

std::vector<std::string> running_tool::records(std::size_t count, char end)
{
    return records_when([count](const std::vector<std::string> &r) { return r.size() >= count; }, end,
                        std::to_string(count) + " records");
}

std::vector<std::string> running_tool::records_until(const std::string &last, char end)
{
    return records_when([&last](const std::vector<std::string> &r) { return !r.empty() && r.back() == last; }, end,
                        "a last record '" + last + "'");
}

run_result running_tool::finish(int signal)
{
    run_result result;
    if (pid_ <= 0)
        return result;
    if (!ended_) {
        if (signal != 0)
            ::kill(pid_, signal);
        while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
    }
    if (WIFEXITED(status_))
        result.status = WEXITSTATUS(status_);
    else
        ADD_FAILURE() << "the tool died of signal " << WTERMSIG(status_);
    result.out = output();
    result.err = without_sanitizer_notes(sandbox::read_from_start(err_));
    return result;
}

} // namespace tool_test
