// SPDX-License-Identifier: LGPL-2.1-or-later
#include "support/sandbox.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/reachable_tree.h"

namespace sandbox {
namespace {

// Doubles as the sandbox's state: it stays non-empty until enter() has succeeded, and inside()
// refuses to touch the parameter directory or the user database while it is.
std::string reason = "the sandbox was not entered";
bool switch_users = false;

// Lies under /run, so enter() must mount its tmpfs there before making this folder.
constexpr char etc_dir[] = "/run/kestroval-sandbox";

// clang-format off
constexpr char passwd_text[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
    "keystore:x:901:901:key store:/nonexistent:/usr/sbin/nologin\n"
    "stclient:x:902:902:st client:/nonexistent:/usr/sbin/nologin\n"
    "kwriter:x:903:903:parameter writer:/nonexistent:/usr/sbin/nologin\n"
    "messagebus:x:100:101::/nonexistent:/usr/sbin/nologin\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
constexpr char group_text[] =
    "root:x:0:\n"
    "daemon:x:1:\n"
    "keystore:x:901:\n"
    "stclient:x:902:\n"
    "kwriter:x:903:\n"
    "messagebus:x:101:\n"
    "kestroval:x:950:kwriter\n"
    "nogroup:x:65534:\n";
// Only the files above: no lookup may reach the machine's own services.
constexpr char nsswitch_text[] =
    "passwd: files\n"
    "group: files\n"
    "shadow: files\n";
// clang-format on

bool write_file(const std::string &path, std::string_view bytes, mode_t mode)
{
    // O_TRUNC rewrites an existing file in place and keeps its inode. The bind mounts on
    // /etc/passwd and the others depend on that: they show new contents at once, where a file
    // renamed into place would leave them on the old one.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The mode given to open is cut by the umask and ignored for a file that exists, so it is set
    // again here. The call comes before "&& ok" so that it runs after a failed write too.
    ok = ::fchmod(fd, mode) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

std::string failed(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes one of the kernel's files of this process, which takes no mode.
bool write_proc_file(const char *path, const std::string &bytes)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

// Maps the caller's uid to root in a new user namespace, so that an
// unprivileged run can still own a mount namespace.
bool enter_user_namespace()
{
    // Both ids are read before unshare: in the new namespace they read as the overflow id until
    // the maps are written.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    // With both flags in one call, the new mount namespace belongs to the new user namespace,
    // which is what lets the caller mount in it.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // The order matters: without privilege the kernel refuses gid_map until setgroups is denied.
    // For uid 1000 the map is "0 1000 1", one id long, with 0 inside standing for 1000 outside.
    return write_proc_file("/proc/self/setgroups", "deny") &&
           write_proc_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_proc_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Writes the text to a file in etc_dir, then mounts that file over the one of the same name in
// /etc. The machine's file is only covered, and etc_dir must exist already.
std::string bind_over(const char *name, std::string_view text)
{
    std::string source = std::string(etc_dir) + "/" + name;
    std::string target = std::string("/etc/") + name;
    if (!write_file(source, text, 0644))
        return failed(source.c_str());
    // A bind mount needs an existing target.
    if (::access(target.c_str(), F_OK) != 0)
        return target + " is missing";
    if (::mount(source.c_str(), target.c_str(), "none", MS_BIND, nullptr) != 0)
        return failed(("bind mount over " + target).c_str());
    return {};
}

// Called by nftw for each entry, contents before their folder (FTW_DEPTH), so that a folder is
// empty when its turn comes. A non-zero return ends the walk.
int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return ::remove(path);
}

} // namespace

// Each step relies on those before it, and the first that fails leaves its text in reason, so the
// sandbox then counts as unavailable.
std::string enter()
{
    // Taken before any namespace is entered: once enter_user_namespace() has mapped the caller to
    // 0, geteuid() would say root for an unprivileged run too.
    bool as_root = ::geteuid() == 0;
    if (as_root) {
        if (::unshare(CLONE_NEWNS) != 0)
            return reason = failed("unshare(CLONE_NEWNS)");
    } else if (!enter_user_namespace()) {
        return reason = failed("no root and no user namespace");
    }
    // Nothing mounted here may reach the machine's own namespace.
    if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0)
        return reason = failed("making mounts private");
    // Only a run as root lets cases switch users, so only then must other users reach the running
    // program's folder.
    if (as_root) {
        std::string error = open_to_other_users("/proc/self/exe");
        if (!error.empty())
            return reason = "opening the build tree to other users: " + error;
    }
    if (::mount("kestroval-sandbox", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
        return reason = failed("mounting a tmpfs on /run");
    if (::mkdir(etc_dir, 0755) != 0)
        return reason = failed(etc_dir);
    for (auto [name, text] : {std::pair{"passwd", passwd_text}, {"group", group_text},
                              {"nsswitch.conf", nsswitch_text}}) {
        std::string error = bind_over(name, text);
        if (!error.empty())
            return reason = error;
    }
    // Must come before reset_param_dir(), which does nothing but record a failure while reason
    // holds a text.
    reason.clear();
    // In a user namespace only the caller's own uid is mapped.
    switch_users = as_root;
    reset_param_dir();
    return {};
}

namespace {

// Mounts the files that enter() wrote without writing them again, so lines a case has added to
// them stay in force.
std::string bind_user_database()
{
    for (auto [name, text] : {std::pair{"passwd", passwd_text}, {"group", group_text},
                              {"nsswitch.conf", nsswitch_text}}) {
        std::string source = std::string(etc_dir) + "/" + name;
        std::string target = std::string("/etc/") + name;
        if (::mount(source.c_str(), target.c_str(), "none", MS_BIND, nullptr) != 0)
            return failed(("bind mount over " + target).c_str());
    }
    return {};
}

} // namespace

writable_overlay::writable_overlay(const char *dir) : dir_(dir)
{
    // In the sandbox's own /run: /usr/lib's in /run/kestroval-overlay-usr-lib.
    std::string name = dir_;
    for (char &c : name)
        if (c == '/')
            c = '-';
    std::string base = "/run/kestroval-overlay" + name;
    // overlayfs needs its work folder on the same file system as the upper one, so both lie under
    // base.
    std::string upper = base + "/upper", work = base + "/work";
    // Each overlay starts from the machine's folder as it is.
    std::string command = "rm -rf '" + base + "' && mkdir -p '" + upper + "' '" + work + "'";
    if (std::system(command.c_str()) != 0) {
        failure_ = "cannot make " + base;
        return;
    }
    std::string options = "lowerdir=" + dir_ + ",upperdir=" + upper + ",workdir=" + work;
    if (::mount("kestroval-overlay", dir, "overlay", 0, options.c_str()) != 0) {
        failure_ = failed(("an overlay over " + dir_).c_str());
        return;
    }
    // Set before the user database is bound, so that the destructor removes the overlay even when
    // a bind fails and failure() is not empty.
    mounted_ = true;
    // The overlay shows the machine's own files below it, not the mounts on
    // them.
    if (dir_ == "/etc")
        failure_ = bind_user_database();
}

writable_overlay::~writable_overlay()
{
    if (!mounted_)
        return;
    // The binds lie on top of the overlay and go first. With the overlay gone too, the binds that
    // enter() made on /etc show again.
    if (dir_ == "/etc")
        for (const char *name : {"passwd", "group", "nsswitch.conf"})
            ::umount2((std::string("/etc/") + name).c_str(), MNT_DETACH);
    ::umount2(dir_.c_str(), MNT_DETACH);
}

// The bind's source rather than /etc/passwd itself. What is written into it in place shows at both
// paths.
std::string passwd_path()
{
    return std::string(etc_dir) + "/passwd";
}

std::string group_path()
{
    return std::string(etc_dir) + "/group";
}

const std::string &unavailable_reason()
{
    return reason;
}

// False until enter() has succeeded as root.
bool can_switch_users()
{
    return switch_users;
}

std::string param_path(std::string_view name)
{
    return std::string(param_dir) + "/" + std::string(name);
}

// Refuses to touch the machine's own /run when the sandbox is not in use.
static bool inside()
{
    // The failure recorded below does not end the case, so callers must return on false.
    if (reason.empty())
        return true;
    ADD_FAILURE() << "outside the sandbox: " << reason;
    return false;
}

// FTW_PHYS keeps the walk from following symbolic links, so a link in the directory is removed and
// its target left alone. A missing directory is no error, as the result is not looked at.
void remove_param_dir()
{
    if (!inside())
        return;
    ::nftw(param_dir, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Rebuilds the database from passwd_text, replacing the one line that starts with the login. A
// login that is not in passwd_text changes nothing.
long_user_entry::long_user_entry(const user &who, std::size_t size)
{
    std::string text;
    std::string_view rest = passwd_text;
    // The colon makes the whole login match, not just the beginning of a longer one.
    std::string prefix = std::string(who.login) + ":";
    while (!rest.empty()) {
        // The line keeps its newline. passwd_text must end in one: without it npos + 1 wraps to 0,
        // the line is empty and the loop never advances.
        std::string_view line = rest.substr(0, rest.find('\n') + 1);
        rest.remove_prefix(line.size());
        if (line.substr(0, prefix.size()) != prefix) {
            text += line;
            continue;
        }
        // For nobody and size 3 this gives
        // "nobody:x:65534:65534:ggg:/nonexistent:/usr/sbin/nologin". Home and shell are fixed, so
        // root's differ from its usual ones meanwhile.
        text += prefix + "x:" + std::to_string(who.uid) + ":" + std::to_string(who.gid) + ":" +
                std::string(size, 'g') + ":/nonexistent:/usr/sbin/nologin\n";
    }
    if (inside() && !write_file(std::string(etc_dir) + "/passwd", text, 0644))
        ADD_FAILURE() << "cannot write the user database: " << std::strerror(errno);
}

// Restores the constant text, not what the file held before, so lines a case added through
// passwd_path() are lost as well.
long_user_entry::~long_user_entry()
{
    if (inside() && !write_file(std::string(etc_dir) + "/passwd", passwd_text, 0644))
        ADD_FAILURE() << "cannot restore the user database: " << std::strerror(errno);
}

void reset_param_dir()
{
    remove_param_dir();
    ::mkdir(param_dir, 0755);
}

// The file ends up with exactly this mode whatever the umask, since write_file() sets it after
// opening.
void write_param(std::string_view name, std::string_view bytes, mode_t mode)
{
    if (!inside())
        return;
    std::string path = param_path(name);
    if (!write_file(path, bytes, mode))
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
}

} // namespace sandbox
