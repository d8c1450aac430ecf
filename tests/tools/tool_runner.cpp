// SPDX-License-Identifier: LGPL-2.1-or-later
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
#include <sys/prctl.h>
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
    if (as != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) {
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
