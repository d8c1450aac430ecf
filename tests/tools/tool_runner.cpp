#include "tools/tool_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

#include "tool_command.h"

namespace tool_test {
namespace {

std::string contents(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    ::lseek(fd, 0, SEEK_SET);
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

[[noreturn]] void exec_child(char *const *argv, int out, int err, const char *stdout_path, const sandbox::user *as)
{
    int in = ::open("/dev/null", O_RDONLY);
    if (stdout_path != nullptr)
        out = ::open(stdout_path, O_WRONLY);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        std::_Exit(126);
    if (as != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
        std::fprintf(stderr, "cannot become %s: %s\n", as->login, std::strerror(errno));
        std::_Exit(126);
    }
    // The timer survives the exec.
    ::alarm(run_deadline);
    // Root keeps its uid but gets no capabilities from exec, so a file
    // that its mode keeps from its owner is unreadable (EACCES), while the
    // build tree, wherever it lies, stays reachable.
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED) != 0 && ::geteuid() == 0) {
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

} // namespace

run_result run(const std::vector<std::string> &args, const char *stdout_path, const sandbox::user *as)
{
    run_result result;
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    int out = ::memfd_create("stdout", MFD_CLOEXEC);
    int err = ::memfd_create("stderr", MFD_CLOEXEC);
    if (out < 0 || err < 0) {
        ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
        return result;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0)
        exec_child(argv.data(), out, err, stdout_path, as);
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else
        ADD_FAILURE() << args[0] << " died of signal " << WTERMSIG(status);
    result.out = contents(out);
    result.err = contents(err);
    return result;
}

run_result run_tool(const std::vector<std::string> &args, const char *stdout_path, const sandbox::user *as)
{
    std::vector<std::string> argv;
    for (const char *const *p = tool_command; *p != nullptr; p++)
        argv.emplace_back(*p);
    argv.insert(argv.end(), args.begin(), args.end());
    run_result result = run(argv, stdout_path, as);
    // AddressSanitizer tells of each allocation it lets fail; the tool's
    // own messages are what the cases compare.
    static const std::regex sanitizer_note("==[0-9]+==WARNING: AddressSanitizer failed to allocate 0x[0-9a-f]+ bytes\n");
    result.err = std::regex_replace(result.err, sanitizer_note, "");
    return result;
}

} // namespace tool_test
