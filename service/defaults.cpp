// SPDX-License-Identifier: LGPL-2.1-or-later
#include "defaults.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "request.h"
#include "shared/dir_entries.h"
#include "shared/file_type.h"
#include "shared/param_name.h"
#include "shared/read_to_end.h"
#include "shared/record_text.h"
#include "shared/unique_fd.h"
#include "shared/utf8.h"
#include "whole_file.h"

namespace kestrovald {
namespace {

constexpr std::size_t most_files = 128;
// As the kernel's own bound on the links of one path.
constexpr std::size_t most_link_hops = 40;
constexpr std::size_t longest_path = 4096;
// A link's text that masks the image's file of the same name: judged by
// the text alone, so an image's tree needs no /dev/null of its own.
constexpr char mask_text[] = "/dev/null";

// The names of the *.conf files of the two folders, each once: an
// administrator's file stands in for the image's of the same name.
struct file_list {
    struct file {
        char name[256];
        bool admin;
    };
    file files[most_files];
    std::size_t count = 0;
    // Files past most_files, counted so that one line tells them all.
    std::size_t beyond = 0;
};

bool is_conf(const char *name) noexcept
{
    std::size_t length = std::strlen(name);
    return length > 5 && std::strcmp(name + length - 5, ".conf") == 0 && name[0] != '.';
}

// The rule of every defaults file, every folder on the way to one and
// every link's target, at the start, at a clear and for --check-defaults
// alike: root's (where owners are checked), and written by no one else.
const char *refusal(const struct stat &st, owner_check owners) noexcept
{
    if (owners == owner_check::root && st.st_uid != 0)
        return "not owned by root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by others than root";
    return nullptr;
}

bool same_file(const struct stat &a, const struct stat &b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The most bytes a defaults file may hold: every parameter the limits
// allow at its longest, one a line, and room for comments besides. Past
// it, a file cannot be one the service takes, and it is not read on.
std::size_t size_bound(const request_limits &limits) noexcept
{
    constexpr std::size_t comments = std::size_t{64} << 10;
    std::size_t records = 0, line = 0, bytes = 0, bound = 0;
    if (__builtin_add_overflow(limits.max_parameters, limits.max_unlisted, &records) ||
        __builtin_add_overflow(kestroval::max_name_length + 2, limits.max_value_bytes, &line) ||
        __builtin_mul_overflow(records, line, &bytes) || __builtin_add_overflow(bytes, comments, &bound))
        return kestroval::no_size_bound;
    return bound;
}

// Where a walk stands or ends: a folder's descriptor (O_PATH) and the
// path below the root, "" for the root itself.
struct place {
    kestroval::unique_fd fd;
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

class loader {
public:
    loader(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
           param_set &out, char *first_refusal, std::size_t size) noexcept
        : root_text_(root), limits_(limits), keep_(keep), owners_(owners), out_(out), first_(first_refusal),
          first_size_(size), bound_(size_bound(limits))
    {
        if (first_ != nullptr && first_size_ > 0)
            first_[0] = '\0';
    }

    int run() noexcept
    {
        if (int r = open_root(); r < 0)
            return r;
        // Every refusal is told, not only the first.
        file_list list;
        bool good = list_folder(vendor_defaults_dir, vendor_, false, list) == 0;
        good = list_folder(admin_defaults_dir, admin_, true, list) == 0 && good;
        if (list.beyond > 0) {
            report("%s%s and %s%s hold %zu defaults files, more than the %zu the service reads", root_text_,
                   vendor_defaults_dir, root_text_, admin_defaults_dir, list.count + list.beyond, most_files);
            good = false;
        }
        if (!good)
            return -EINVAL;
        // In the byte order of the names.
        std::qsort(list.files, list.count, sizeof list.files[0],
                   [](const void *a, const void *b) {
                       return std::strcmp(static_cast<const file_list::file *>(a)->name,
                                          static_cast<const file_list::file *>(b)->name);
                   });
        for (std::size_t i = 0; i < list.count; i++)
            good = read_file(list.files[i]) == 0 && good;
        if (!good)
            return -EINVAL;
        // Both counts, over what every file leaves together, with the names
        // a clear keeps beside them.
        if (keep_ != nullptr) {
            char why[512];
            if (!clear_fits(out_, *keep_, nullptr, limits_, why, sizeof why)) {
                report("%s", why);
                return -EINVAL;
            }
        }
        return 0;
    }

private:
    // Logs one refusal or failure, and keeps the first for the caller.
    __attribute__((format(printf, 2, 3))) void report(const char *format, ...) noexcept
    {
        char line[2 * longest_path];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        log_line(SD_ERR, "%s", line);
        if (first_ != nullptr && first_size_ > 0 && first_[0] == '\0')
            std::snprintf(first_, first_size_, "%s", line);
    }

    // A path below the root as the log shows it: the root's own text, then
    // the path escaped, as every text from outside is.
    struct shown {
        shown(const char *root, const char *path, const char *name = "") noexcept
        {
            char joined[longest_path + 256];
            std::snprintf(joined, sizeof joined, "%s%s%s%s", root, path, name[0] != '\0' ? "/" : "", name);
            if (joined[0] == '\0')
                std::strcpy(joined, "/");
            log_escape(joined, text, sizeof text);
        }
        char text[4 * (longest_path + 256)];
    };

    int open_root() noexcept
    {
        const char *path = root_text_[0] != '\0' ? root_text_ : "/";
        root_.fd.reset(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!root_.fd || ::fstat(root_.fd.get(), &st) != 0) {
            int r = -errno;
            report("%s: cannot open the root of the defaults: %s", shown(path, "").text, std::strerror(-r));
            return r;
        }
        root_st_ = st;
        if (const char *why = refusal(st, owners_)) {
            report("%s: %s: refused, with every defaults file below it", shown(path, "").text, why);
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
    // mask. `what` ends a refusal's message. 0 with out set (walked::found
    // or walked::masked, or walked::absent for a name missing on the way),
    // or a negative errno once it is logged (-EINVAL for a refusal).
    int walk(const place &from, const char *path, bool masks, const char *what, found &out,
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
                    if (int r = up(at, what); r < 0)
                        return r;
                }
                continue;
            }
            kestroval::unique_fd fd(::openat(at.fd.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
            if (const char *why = refusal(st, owners_)) {
                report("%s: %s: refused%s", shown(root_text_, at.path, name).text, why, what);
                return -EINVAL;
            }
            if (std::strlen(at.path) + 1 + length >= sizeof at.path)
                return fail(-ENAMETOOLONG, at, name);
            std::strcat(std::strcat(at.path, "/"), name);
            at.fd.reset(fd.release());
        }
    }

    // ".." from at: the folder above, judged, or the root again at the root.
    int up(place &at, const char *what) noexcept
    {
        struct stat st;
        if (::fstat(at.fd.get(), &st) != 0)
            return fail(-errno, at, "");
        if (same_file(st, root_st_))
            return 0;
        kestroval::unique_fd fd(::openat(at.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd || ::fstat(fd.get(), &st) != 0)
            return fail(-errno, at, "..");
        if (char *slash = std::strrchr(at.path, '/'))
            *slash = '\0';
        at.fd.reset(fd.release());
        if (const char *why = refusal(st, owners_)) {
            report("%s: %s: refused%s", shown(root_text_, at.path).text, why, what);
            return -EINVAL;
        }
        return 0;
    }

    int fail(int r, const place &at, const char *name) noexcept
    {
        report("%s: cannot read the defaults: %s", shown(root_text_, at.path, name).text, std::strerror(-r));
        return r;
    }

    // Each of the functions below returns 0, or a negative errno once it
    // has logged what breaks a rule (-EINVAL) or what failed.
    int list_folder(const char *dir, kestroval::unique_fd &kept, bool admin, file_list &list) noexcept
    {
        constexpr char below[] = ", with every defaults file below it";
        found f;
        walked result;
        if (int r = walk(root_, dir, false, below, f, result); r < 0)
            return r;
        if (result == walked::absent)
            return 0;
        shown path(root_text_, f.folder.path, f.name);
        if (!S_ISDIR(f.st.st_mode))
            return fail(-ENOTDIR, f.folder, f.name);
        if (const char *why = refusal(f.st, owners_)) {
            report("%s: %s: refused%s", path.text, why, below);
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
        int r = kestroval::for_each_entry(kept.get(), [&](const struct dirent &entry) {
            if (!is_conf(entry.d_name))
                return 0;
            for (std::size_t i = 0; i < list.count; i++) {
                if (std::strcmp(list.files[i].name, entry.d_name) == 0) {
                    list.files[i].admin = admin;
                    return 0;
                }
            }
            if (list.count == most_files) {
                list.beyond++;
                return 0;
            }
            // Past NAME_MAX bytes: only where a file system does not keep
            // to it (names stored as UTF-16 units, FUSE).
            if (std::strlen(entry.d_name) >= sizeof list.files[0].name) {
                report("%s: a file name of more than %zu bytes", path.text, sizeof list.files[0].name - 1);
                ok = false;
                return 0;
            }
            std::strcpy(list.files[list.count].name, entry.d_name);
            list.files[list.count++].admin = admin;
            return 0;
        });
        if (r < 0) {
            report("%s: cannot list the defaults: %s", path.text, std::strerror(-r));
            return r;
        }
        return ok ? 0 : -EINVAL;
    }

    int read_file(const file_list::file &file) noexcept
    {
        const char *dir = file.admin ? admin_defaults_dir : vendor_defaults_dir;
        shown entry(root_text_, dir, file.name);
        place folder;
        folder.fd.reset(::fcntl((file.admin ? admin_ : vendor_).get(), F_DUPFD_CLOEXEC, 0));
        if (!folder.fd)
            return fail(-errno, root_, dir);
        std::snprintf(folder.path, sizeof folder.path, "%s", dir);
        // A link's target is told with the file it stands for.
        char what[sizeof entry.text + 32];
        std::snprintf(what, sizeof what, " (the target of %s)", entry.text);
        found f;
        walked result;
        if (int r = walk(folder, file.name, true, what, f, result); r < 0)
            return r;
        if (result == walked::masked)
            return 0;
        if (result == walked::absent) {
            // Listed, yet not there: a link to nothing, or a file gone since.
            if (f.through_link)
                report("%s: a dangling symbolic link: %s does not exist", entry.text,
                       shown(root_text_, f.folder.path, f.name).text);
            else
                report("%s: removed while it was read", entry.text);
            return -ENOENT;
        }
        bool linked = std::strcmp(f.folder.path, dir) != 0 || std::strcmp(f.name, file.name) != 0;
        shown target(root_text_, f.folder.path, f.name);
        const char *context = linked ? what : "";
        if (!S_ISREG(f.st.st_mode)) {
            report("%s: %s, not a regular file%s", target.text, kestroval::file_type_text(f.st.st_mode), context);
            return -EINVAL;
        }
        if (const char *why = refusal(f.st, owners_)) {
            report("%s: %s: refused%s", target.text, why, context);
            return -EINVAL;
        }
        file_kind kind;
        byte_buffer bytes;
        struct stat st {};
        int r = read_whole_file(f.folder.fd.get(), f.name, bound_, &kind, bytes, links::refused, &st);
        if (r == -EFBIG) {
            report("%s: more than %zu bytes, the most a defaults file may hold with these limits "
                   "(--max-parameters, --max-unlisted, --max-value-bytes)", target.text, bound_);
            return -EINVAL;
        }
        if (r < 0) {
            report("%s: cannot read it: %s", target.text, std::strerror(-r));
            return r;
        }
        if (kind == file_kind::absent) {
            report("%s: removed while it was read", target.text);
            return -ENOENT;
        }
        // Only root could have put another file there since the walk.
        if (kind != file_kind::regular || !same_file(st, f.st)) {
            report("%s: replaced while it was read", target.text);
            return -EAGAIN;
        }
        kestroval::record_error error;
        if (!kestroval::parse_records(reinterpret_cast<char *>(bytes.data.get()), bytes.size,
                                      kestroval::record_form::lines, take, this, &error)) {
            report("%s, line %zu: %s", entry.text, error.number, error.reason);
            return -EINVAL;
        }
        return 0;
    }

    static const char *take(void *context, std::size_t, const char *name, const char *value) noexcept
    {
        auto &self = *static_cast<loader *>(context);
        if (std::strlen(value) > self.limits_.max_value_bytes)
            return "the value is longer than --max-value-bytes";
        if (!kestroval::is_valid_utf8(name) || !kestroval::is_valid_utf8(value))
            return "not valid UTF-8, which no request can carry";
        return self.out_.set(name, value) < 0 ? std::strerror(ENOMEM) : nullptr;
    }

    const char *root_text_;
    const request_limits &limits_;
    const param_set *keep_;
    owner_check owners_;
    param_set &out_;
    char *first_;
    std::size_t first_size_;
    std::size_t bound_;
    place root_;
    struct stat root_st_ {};
    // The two folders, each opened once it is judged: their files are
    // opened relative to them, never again by path.
    kestroval::unique_fd vendor_, admin_;
};

} // namespace

int defaults_load(const char *root, const request_limits &limits, const param_set *keep, owner_check owners,
                  param_set &out, char *first_refusal, std::size_t size) noexcept
{
    param_set loaded;
    if (int r = loader(root, limits, keep, owners, loaded, first_refusal, size).run(); r < 0)
        return r;
    out.swap(loaded);
    return 0;
}

} // namespace kestrovald
