// SPDX-License-Identifier: LGPL-2.1-or-later
#include "shared/conf_folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shared/dir_entries.h"
#include "shared/growing_array.h"
#include "shared/unique_fd.h"
#include "shared/whole_file.h"

namespace kestroval {
namespace {

// As the kernel's own bound on the links of one path.
constexpr std::size_t most_link_hops = 40;
constexpr std::size_t longest_path = 4096;
// A link's text that masks the image's file of the same name: judged by
// the text alone, so an image's tree needs no /dev/null of its own.
constexpr char mask_text[] = "/dev/null";

// The *.conf files of the two folders, each once: an administrator's file
// stands in for the image's of the same name.
struct listed_file {
    char name[256];
    bool admin;
};

bool is_conf(const char *name) noexcept
{
    std::size_t length = std::strlen(name);
    return length > 5 && std::strcmp(name + length - 5, ".conf") == 0 && name[0] != '.';
}

// The rule of every file, every folder on the way to one and every link's
// target: root's (where owners are checked), and written by no one else.
const char *refusal_of(const struct stat &st, bool owners_checked) noexcept
{
    if (owners_checked && st.st_uid != 0)
        return "not owned by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by others than root";
    return nullptr;
}

bool same_file(const struct stat &a, const struct stat &b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path below the root as a refusal tells it: the root's own text, then
// the path, "/" for an empty one.
struct joined {
    joined(const char *root, const char *path, const char *name = "") noexcept
    {
        std::snprintf(text, sizeof text, "%s%s%s%s", root, path, name[0] != '\0' ? "/" : "", name);
        if (text[0] == '\0')
            std::strcpy(text, "/");
    }
    char text[longest_path + 256];
};

// Where a walk stands or ends: a folder's descriptor (O_PATH) and the
// path below the root, "" for the root itself.
struct place {
    unique_fd fd;
    char path[longest_path] = "";
};

// What a walk to a name found: the folder that holds it, judged, and the
// name's own status (not yet judged); for a name missing on the way, the
// folder and the name that is missing, and whether a link led there.
struct found {
    place folder;
    char name[256] = "";
    struct stat st {};
    bool through_link = false;
};

enum class walked { found, masked, absent };

// How a refusal on a walk is told: of a folder with every file below it,
// or of the target of a link.
struct walk_context {
    bool below;
    const char *link_of;
};

class reader {
public:
    reader(const conf_folders &pair, conf_refusal_fn tell, conf_file_fn take, void *context) noexcept
        : pair_(pair), tell_(tell), take_(take), context_(context)
    {
        std::snprintf(vendor_dir_, sizeof vendor_dir_, "%s/%s", vendor_conf_dir, pair.folder);
        std::snprintf(admin_dir_, sizeof admin_dir_, "%s/%s", admin_conf_dir, pair.folder);
    }

    int run() noexcept
    {
        if (int r = open_root(); r < 0)
            return r;
        // Every refusal is told, not only the first.
        growing_array<listed_file> list;
        std::size_t beyond = 0;
        bool good = list_folder(vendor_dir_, vendor_, false, list, beyond) == 0;
        good = list_folder(admin_dir_, admin_, true, list, beyond) == 0 && good;
        if (beyond > 0) {
            joined vendor(pair_.root, vendor_dir_), admin(pair_.root, admin_dir_);
            conf_refusal refusal{conf_problem::too_many};
            refusal.path = vendor.text;
            refusal.other = admin.text;
            refusal.count = list.size() + beyond;
            refusal.limit = pair_.most_files;
            tell(refusal);
            good = false;
        }
        if (!good)
            return -EINVAL;
        // In the byte order of the names.
        if (list.size() > 0)
            std::qsort(list.data(), list.size(), sizeof list[0], [](const void *a, const void *b) {
                return std::strcmp(static_cast<const listed_file *>(a)->name,
                                   static_cast<const listed_file *>(b)->name);
            });
        for (const listed_file &file : list)
            good = read_file(file) == 0 && good;
        return good ? 0 : -EINVAL;
    }

private:
    void tell(const conf_refusal &refusal) noexcept { tell_(context_, refusal); }

    void tell_refused(const char *path, const char *why, walk_context how) noexcept
    {
        conf_refusal refusal{conf_problem::refused};
        refusal.path = path;
        refusal.why = why;
        refusal.below = how.below;
        refusal.link_of = how.link_of;
        tell(refusal);
    }

    void tell_error(conf_problem problem, const char *path, int error) noexcept
    {
        conf_refusal refusal{problem};
        refusal.path = path;
        refusal.error = error;
        tell(refusal);
    }

    void tell_path(conf_problem problem, const char *path) noexcept
    {
        conf_refusal refusal{problem};
        refusal.path = path;
        tell(refusal);
    }

    int open_root() noexcept
    {
        const char *path = pair_.root[0] != '\0' ? pair_.root : "/";
        joined shown(path, "");
        root_.fd.reset(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!root_.fd || ::fstat(root_.fd.get(), &st) != 0) {
            int r = -errno;
            tell_error(conf_problem::root_unopened, shown.text, r);
            return r;
        }
        root_st_ = st;
        if (const char *why = refusal_of(st, pair_.owners_checked)) {
            tell_refused(shown.text, why, {true, nullptr});
            return -EINVAL;
        }
        return 0;
    }

    static int again(const place &from, place &to) noexcept
    {
        to.fd.reset(::fcntl(from.fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!to.fd)
            return -errno;
        std::strcpy(to.path, from.path);
        return 0;
    }

    // Walks path from the folder `from`, inside the root: an absolute link
    // starts again at the root, and ".." stops there, so nothing outside
    // the root is reached. Every folder on the way is judged, and so is
    // every folder a link leads through; the last name is found, not
    // judged. With masks, a first name that is a link to mask_text is a
    // mask. 0 with out set (walked::found or walked::masked, or
    // walked::absent for a name missing on the way), or a negative errno
    // once it is told (-EINVAL for a refusal).
    int walk(const place &from, const char *path, bool masks, walk_context how, found &out,
             walked &result) noexcept
    {
        char pending[2 * longest_path];
        if (std::snprintf(pending, sizeof pending, "%s", path) >= static_cast<int>(sizeof pending))
            return fail(-ENAMETOOLONG, from, path);
        place at;
        if (int r = again(from, at); r < 0)
            return fail(r, from, path);
        std::size_t hops = 0;
        for (char *rest = pending;;) {
            while (*rest == '/')
                rest++;
            char *end = std::strchr(rest, '/');
            std::size_t length = end != nullptr ? static_cast<std::size_t>(end - rest) : std::strlen(rest);
            char name[256];
            if (length == 0 || length >= sizeof name)
                return fail(length == 0 ? -EISDIR : -ENAMETOOLONG, at, rest);
            std::memcpy(name, rest, length);
            name[length] = '\0';
            rest += length;
            bool last = rest[std::strspn(rest, "/")] == '\0';
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
                if (last)
                    return fail(-EISDIR, at, name);
                if (name[1] == '.') {
                    if (int r = up(at, how); r < 0)
                        return r;
                }
                continue;
            }
            unique_fd fd(::openat(at.fd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st;
            if (!fd) {
                if (errno != ENOENT)
                    return fail(-errno, at, name);
                out.folder.fd.reset(at.fd.release());
                std::strcpy(out.folder.path, at.path);
                std::strcpy(out.name, name);
                out.through_link = hops > 0;
                result = walked::absent;
                return 0;
            }
            if (::fstat(fd.get(), &st) != 0)
                return fail(-errno, at, name);
            if (S_ISLNK(st.st_mode)) {
                char target[longest_path];
                ssize_t n = ::readlinkat(fd.get(), "", target, sizeof target);
                if (n < 0)
                    return fail(-errno, at, name);
                if (static_cast<std::size_t>(n) >= sizeof target)
                    return fail(-ENAMETOOLONG, at, name);
                target[n] = '\0';
                if (masks && hops == 0 && std::strcmp(target, mask_text) == 0) {
                    result = walked::masked;
                    return 0;
                }
                if (++hops > most_link_hops)
                    return fail(-ELOOP, at, name);
                // The link's text takes the place of its name.
                char spliced[sizeof pending];
                if (std::snprintf(spliced, sizeof spliced, "%s/%s", target, rest) >= static_cast<int>(sizeof spliced))
                    return fail(-ENAMETOOLONG, at, name);
                std::strcpy(pending, spliced);
                rest = pending;
                if (target[0] == '/') {
                    if (int r = again(root_, at); r < 0)
                        return fail(r, at, name);
                }
                continue;
            }
            if (last) {
                out.folder.fd.reset(at.fd.release());
                std::strcpy(out.folder.path, at.path);
                std::strcpy(out.name, name);
                out.st = st;
                result = walked::found;
                return 0;
            }
            if (!S_ISDIR(st.st_mode))
                return fail(-ENOTDIR, at, name);
            if (const char *why = refusal_of(st, pair_.owners_checked)) {
                tell_refused(joined(pair_.root, at.path, name).text, why, how);
                return -EINVAL;
            }
            if (std::strlen(at.path) + 1 + length >= sizeof at.path)
                return fail(-ENAMETOOLONG, at, name);
            std::strcat(std::strcat(at.path, "/"), name);
            at.fd.reset(fd.release());
        }
    }

    // ".." from at: the folder above, judged, or the root again at the root.
    int up(place &at, walk_context how) noexcept
    {
        struct stat st;
        if (::fstat(at.fd.get(), &st) != 0)
            return fail(-errno, at, "");
        if (same_file(st, root_st_))
            return 0;
        unique_fd fd(::openat(at.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return fail(-errno, at, "..");
        if (char *slash = std::strrchr(at.path, '/'))
            *slash = '\0';
        at.fd.reset(fd.release());
        if (const char *why = refusal_of(st, pair_.owners_checked)) {
            tell_refused(joined(pair_.root, at.path).text, why, how);
            return -EINVAL;
        }
        return 0;
    }

    int fail(int r, const place &at, const char *name) noexcept
    {
        tell_error(conf_problem::unreadable, joined(pair_.root, at.path, name).text, r);
        return r;
    }

    // Each of the functions below returns 0, or a negative errno once it
    // has told what breaks a rule (-EINVAL) or what failed.
    int list_folder(const char *dir, unique_fd &kept, bool admin, growing_array<listed_file> &list,
                    std::size_t &beyond) noexcept
    {
        found f;
        walked result;
        if (int r = walk(root_, dir, false, {true, nullptr}, f, result); r < 0)
            return r;
        if (result == walked::absent)
            return 0;
        joined path(pair_.root, f.folder.path, f.name);
        if (!S_ISDIR(f.st.st_mode))
            return fail(-ENOTDIR, f.folder, f.name);
        if (const char *why = refusal_of(f.st, pair_.owners_checked)) {
            tell_refused(path.text, why, {true, nullptr});
            return -EINVAL;
        }
        kept.reset(::openat(f.folder.fd.get(), f.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!kept || ::fstat(kept.get(), &st) != 0)
            return fail(-errno, f.folder, f.name);
        // Only root could have put another folder there since the walk.
        if (!same_file(st, f.st))
            return fail(-EAGAIN, f.folder, f.name);
        bool ok = true;
        int r = for_each_entry(kept.get(), [&](const struct dirent &entry) {
            if (!is_conf(entry.d_name))
                return 0;
            for (listed_file &file : list) {
                if (std::strcmp(file.name, entry.d_name) == 0) {
                    file.admin = admin;
                    return 0;
                }
            }
            if (list.size() == pair_.most_files) {
                beyond++;
                return 0;
            }
            // Past NAME_MAX bytes: only where a file system does not keep
            // to it (names stored as UTF-16 units, FUSE).
            listed_file file{};
            if (std::strlen(entry.d_name) >= sizeof file.name) {
                conf_refusal refusal{conf_problem::long_name};
                refusal.path = path.text;
                refusal.limit = sizeof file.name - 1;
                tell(refusal);
                ok = false;
                return 0;
            }
            std::strcpy(file.name, entry.d_name);
            file.admin = admin;
            return list.push(file);
        });
        if (r < 0) {
            tell_error(conf_problem::unlisted, path.text, r);
            return r;
        }
        return ok ? 0 : -EINVAL;
    }

    int read_file(const listed_file &file) noexcept
    {
        const char *dir = file.admin ? admin_dir_ : vendor_dir_;
        joined entry(pair_.root, dir, file.name);
        place folder;
        folder.fd.reset(::fcntl((file.admin ? admin_ : vendor_).get(), F_DUPFD_CLOEXEC, 0));
        if (!folder.fd)
            return fail(-errno, root_, dir);
        std::snprintf(folder.path, sizeof folder.path, "%s", dir);
        // A link's target is told with the file it stands for.
        walk_context how{false, entry.text};
        found f;
        walked result;
        if (int r = walk(folder, file.name, true, how, f, result); r < 0)
            return r;
        if (result == walked::masked)
            return 0;
        if (result == walked::absent) {
            // Listed, yet not there: a link to nothing, or a file gone since.
            if (f.through_link) {
                joined missing(pair_.root, f.folder.path, f.name);
                conf_refusal refusal{conf_problem::dangling};
                refusal.path = entry.text;
                refusal.other = missing.text;
                tell(refusal);
            } else {
                tell_path(conf_problem::removed, entry.text);
            }
            return -ENOENT;
        }
        bool linked = std::strcmp(f.folder.path, dir) != 0 || std::strcmp(f.name, file.name) != 0;
        joined target(pair_.root, f.folder.path, f.name);
        walk_context context{false, linked ? entry.text : nullptr};
        if (!S_ISREG(f.st.st_mode)) {
            conf_refusal refusal{conf_problem::not_regular};
            refusal.path = target.text;
            refusal.mode = f.st.st_mode;
            refusal.link_of = context.link_of;
            tell(refusal);
            return -EINVAL;
        }
        if (const char *why = refusal_of(f.st, pair_.owners_checked)) {
            tell_refused(target.text, why, context);
            return -EINVAL;
        }
        file_kind kind;
        growing_array<unsigned char> bytes;
        struct stat st {};
        int r = read_whole_file(f.folder.fd.get(), f.name, pair_.bound, &kind, bytes, links::refused, &st);
        if (r == -EFBIG) {
            conf_refusal refusal{conf_problem::too_big};
            refusal.path = target.text;
            refusal.limit = pair_.bound;
            tell(refusal);
            return -EINVAL;
        }
        if (r < 0) {
            tell_error(conf_problem::read_failed, target.text, r);
            return r;
        }
        if (kind == file_kind::absent) {
            tell_path(conf_problem::removed, target.text);
            return -ENOENT;
        }
        // Only root could have put another file there since the walk.
        if (kind != file_kind::regular || !same_file(st, f.st)) {
            tell_path(conf_problem::replaced, target.text);
            return -EAGAIN;
        }
        conf_file taken{file.name, entry.text, reinterpret_cast<char *>(bytes.data()), bytes.size(),
                         static_cast<mode_t>(st.st_mode & 07777), st.st_gid};
        return take_(context_, taken);
    }

    const conf_folders &pair_;
    conf_refusal_fn tell_;
    conf_file_fn take_;
    void *context_;
    char vendor_dir_[longest_path];
    char admin_dir_[longest_path];
    place root_;
    struct stat root_st_ {};
    // The two folders, each opened once it is judged: their files are
    // opened relative to them, never again by path.
    unique_fd vendor_, admin_;
};

} // namespace

conf_secret conf_secret_kept(const conf_file &file, gid_t readers, bool owners_checked) noexcept
{
    if ((file.mode & S_IROTH) != 0)
        return conf_secret::others_read;
    if (owners_checked && (file.mode & S_IRGRP) != 0 && file.group != 0 && file.group != readers)
        return conf_secret::group_read;
    return conf_secret::kept;
}

int read_conf_folders(const conf_folders &pair, conf_refusal_fn tell, conf_file_fn take, void *context) noexcept
{
    return reader(pair, tell, take, context).run();
}

} // namespace kestroval
