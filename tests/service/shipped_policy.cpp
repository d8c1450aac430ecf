// SPDX-License-Identifier: LGPL-2.1-or-later
#include "service/shipped_policy.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service_test {
namespace {

constexpr char policy_dir[] = "/run/kestroval-test-policy";

// Takes errno as the failing call left it, so nothing that may change it belongs between that call
// and this one.
std::string failed(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// The mount covers the target without altering what lies beneath. The target must exist and be of
// the source's kind, directory or file.
std::string bind(const std::string &source, const char *target)
{
    if (::mount(source.c_str(), target, "none", MS_BIND, nullptr) != 0)
        return failed(std::string("bind mount over ") + target);
    return {};
}

std::string put_in_place()
{
    std::string shipped_dir = std::string(policy_dir) + "/system.d";
    std::string empty_dir = std::string(policy_dir) + "/empty";
    // The parent comes first, as mkdir() makes one level only.
    for (const std::string &dir : {std::string(policy_dir), shipped_dir, empty_dir})
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return failed(dir);
    std::ifstream in(KESTROVAL_SHIPPED_POLICY);
    std::stringstream policy;
    policy << in.rdbuf();
    if (!in)
        return failed(KESTROVAL_SHIPPED_POLICY);
    // The path must contain a slash; "/a/b.conf" would give "b.conf".
    std::string name = std::strrchr(KESTROVAL_SHIPPED_POLICY, '/') + 1;
    std::ofstream out(shipped_dir + "/" + name);
    out << policy.str();
    // Closing writes out what is buffered, so the check below also catches a late write error.
    out.close();
    if (!out)
        return failed(shipped_dir + "/" + name);
    std::string error = bind(shipped_dir, "/usr/share/dbus-1/system.d");
    // The administrator's folder and local file of this machine stay out.
    if (error.empty() && ::access("/etc/dbus-1/system.d", F_OK) == 0)
        error = bind(empty_dir, "/etc/dbus-1/system.d");
    // A file has to cover a file here, so an empty configuration takes the place of the empty
    // folder used above.
    if (error.empty() && ::access("/etc/dbus-1/system-local.conf", F_OK) == 0) {
        std::string local = std::string(policy_dir) + "/system-local.conf";
        std::ofstream(local) << "<busconfig/>\n";
        error = bind(local, "/etc/dbus-1/system-local.conf");
    }
    return error;
}

} // namespace

// The first outcome is kept, so after a failure every later call returns the same text without
// trying again.
std::string use_shipped_policy()
{
    // Once: a program run whole (as memcheck runs it) sets up every case in
    // one process.
    static const std::string error = put_in_place();
    return error;
}

} // namespace service_test
