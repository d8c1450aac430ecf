// SPDX-License-Identifier: LGPL-2.1-or-later
#include "tools/inotify_probe.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tool_test {
namespace {

// Tells from /proc when a running tool has set its inotify watch and when it is blocked on it, so
// that a test can hold back its changes until then. watching_fd() looks for the path's inode among
// the watches in the process's fdinfo, and await() polls such a condition. await_idle() builds on
// await_watch(): once the watch exists, it compares its descriptor with the first argument of the
// current system call.
std::string to_hex(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(n));
    return text;
}

} // namespace

// Gives the descriptor's number, or -1 when the path or the process's fdinfo cannot be read or no
// watch matches.
int watching_fd(pid_t pid, const char *path)
{
    struct stat target;
    if (::stat(path, &target) != 0)
        return -1;
    std::string fdinfo = "/proc/" + std::to_string(pid) + "/fdinfo";
    DIR *dir = ::opendir(fdinfo.c_str());
    if (dir == nullptr)
        return -1;
    int found = -1;
    while (const struct dirent *d = ::readdir(dir)) {
        if (d->d_name[0] == '.')
            continue;
        // A descriptor may be closed between readdir() and this open; it is then passed over.
        FILE *f = std::fopen((fdinfo + "/" + d->d_name).c_str(), "re");
        if (f == nullptr)
            continue;
        // "inotify wd:1 ino:2a sdev:31 mask:..." for each watch.
        char line[512];
        while (found < 0 && std::fgets(line, sizeof line, f) != nullptr) {
            const char *ino = std::strstr(line, " ino:");
            std::uintmax_t inode = 0;
            // The inode is printed in hexadecimal: "ino:2a" is read as 42 and compared with
            // st_ino.
            if (std::strncmp(line, "inotify ", 8) == 0 && ino != nullptr &&
                std::sscanf(ino, " ino:%jx", &inode) == 1 && inode == target.st_ino)
                found = std::atoi(d->d_name);
        }
        std::fclose(f);
        if (found >= 0)
            break;
    }
    ::closedir(dir);
    return found;
}

namespace {

// Waits for `ready` while the tool runs, at most run_deadline.
template <typename F>
bool await(running_tool &tool, F ready)
{
    timespec start, now;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    // The condition is tested before the tool's state and the time, so it is tried at least once,
    // then about every 2 ms.
    do {
        if (ready())
            return true;
        ::usleep(2000);
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (tool.running() && now.tv_sec - start.tv_sec < static_cast<time_t>(run_deadline));
    return false;
}

// Whether the process is in a system call whose first argument is fd:
// "NR 0xFD ..." in /proc/PID/syscall ("running" while it runs).
bool in_call_on(pid_t pid, int fd)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, first;
    in >> number >> first;
    // Descriptor 10 has to appear as "0xa". If the file cannot be read, both strings stay empty
    // and the result is false.
    return number != "running" && first == "0x" + to_hex(fd);
}

} // namespace

bool await_watch(running_tool &tool, const char *path)
{
    if (await(tool, [&] { return watching_fd(tool.pid(), path) >= 0; }))
        return true;
    ADD_FAILURE() << "the tool never watched " << path;
    return false;
}

bool await_idle(running_tool &tool, const char *path)
{
    if (!await_watch(tool, path))
        return false;
    // Looked up again because await_watch() reports only success, not the descriptor.
    int fd = watching_fd(tool.pid(), path);
    if (await(tool, [&] { return in_call_on(tool.pid(), fd); }))
        return true;
    ADD_FAILURE() << "the tool never blocked reading its inotify descriptor " << fd;
    return false;
}

} // namespace tool_test
